#pragma once
// The licence texts of the outside components this build links, one section per component in one
// scrolling page. The texts lie in licenses/ of the resources as LICENSE-<name>.txt, UTF-8; they
// are read once when the window is built. Main thread only.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::platform {
class UserDefaults;
}  // namespace zorvik::platform

namespace zorvik::appshell {

class TopicWindow;

enum class AppEdition { direct };

struct LicenseEntry {
    std::string title;
    std::string resourceName;  // the text's file name in licenses/, without ".txt"
    bool operator==(const LicenseEntry&) const = default;

    static std::vector<LicenseEntry> bundled(AppEdition edition);
    // The text from licenses/ of the resources; none when it is missing or not UTF-8.
    std::optional<std::string> text(const std::optional<std::string>& resources) const;
};

struct LicenseSection {
    std::string title;
    std::string text;  // empty when the text could not be read
    bool operator==(const LicenseSection&) const = default;
};

class LicensesWindowController {
public:
    using LoadText = std::function<std::optional<std::string>(const LicenseEntry&)>;

    LicensesWindowController(const std::vector<LicenseEntry>& licenses, const std::string& frameAutosaveName,
                             const LoadText& loadText, platform::UserDefaults* frames = nullptr);
    ~LicensesWindowController();
    LicensesWindowController(const LicensesWindowController&) = delete;
    LicensesWindowController& operator=(const LicensesWindowController&) = delete;

    void show();

    const std::vector<std::string>& titles() const { return titles_; }
    const std::vector<LicenseSection>& sections() const { return sections_; }
    TopicWindow* window() const { return window_; }

    std::function<void()> present;

private:
    std::vector<std::string> titles_;
    std::vector<LicenseSection> sections_;
    TopicWindow* window_ = nullptr;
};

}  // namespace zorvik::appshell
