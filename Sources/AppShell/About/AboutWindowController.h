#pragma once
// The About window: the application's icon, name, pronunciation, version and build, the rights
// notice and the button to the licence texts. Version, build and rights come from the constants
// the build recorded, read through a replaceable `info` function. One window per run, kept while
// closed. Main thread only.

#include <nlohmann/json_fwd.hpp>

#include <QPixmap>
#include <QUrl>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QLabel;
class QPushButton;

namespace zorvik::platform {
class UserDefaults;
}  // namespace zorvik::platform

namespace zorvik::appshell {

class TopicWindow;

namespace AboutView {

// The application's information by key ("shortVersion", "build", "copyright"); null when absent.
using Info = std::function<nlohmann::json(std::string_view key)>;
// What this build recorded.
Info defaultInfo();
// "Version 1.4.2 (317)"; empty unless both values are texts.
std::string versionText(const Info& info);
// The rights notice; empty unless it is a text.
std::string copyrightText(const Info& info);
// The provider's address the build was configured with; empty when none.
std::string providerURL();

}  // namespace AboutView

// The provider's logo, Branding/logo.svg and Branding/logo-dark.svg in the resources. A variant
// that was found is read from disk once per run; one that is missing is looked for again.
namespace BrandingAsset {

std::optional<QPixmap> logo(bool dark, const std::optional<std::string>& resources);
int diskReads();
void resetForTesting();

}  // namespace BrandingAsset

class AboutWindowController {
public:
    struct Options {
        AboutView::Info info = AboutView::defaultInfo();
        std::optional<std::string> resources;
        platform::UserDefaults* frames = nullptr;
    };

    AboutWindowController(std::function<void()> openLicenses, const std::string& frameAutosaveName,
                          std::function<void(const QUrl&)> openURL, Options options);
    ~AboutWindowController();
    AboutWindowController(const AboutWindowController&) = delete;
    AboutWindowController& operator=(const AboutWindowController&) = delete;

    // Repairs a collapsed frame, then brings the window up.
    void show();
    // A frame lower than 100 pixels becomes at least 400 × 380.
    void normalizeCollapsedFrame();

    TopicWindow* window() const { return window_; }
    QLabel* versionLabel() const { return version_; }
    QLabel* logoLabel() const { return logo_; }
    QPushButton* licensesButton() const { return licenses_; }

    std::function<void()> present;

private:
    void updateLogo();

    Options options_;
    std::function<void()> openLicenses_;
    std::function<void(const QUrl&)> openURL_;
    TopicWindow* window_ = nullptr;
    QLabel* version_ = nullptr;
    QLabel* logo_ = nullptr;
    QLabel* by_ = nullptr;
    bool hasLink_ = false;
    QPushButton* licenses_ = nullptr;
};

}  // namespace zorvik::appshell
