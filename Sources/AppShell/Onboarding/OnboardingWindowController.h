#pragma once
// The first-run window: what the file manager may read and write and what it remembers. It opens
// at start until the user has closed it once, in any way; the help menu shows it again at any
// time. Main thread only.

#include <array>
#include <functional>
#include <string>

class QPushButton;

namespace zorvik::platform {
class UserDefaults;
}  // namespace zorvik::platform

namespace zorvik::appshell {

class AppSettings;
class TopicWindow;

namespace OnboardingModel {

struct Section {
    std::string title;
    std::string text;
};
// The explanatory sections, in display order.
const std::array<Section, 3>& sections();

}  // namespace OnboardingModel

class OnboardingWindowController {
public:
    // `settings` must outlive the controller.
    OnboardingWindowController(AppSettings& settings, const std::string& frameAutosaveName,
                               platform::UserDefaults* frames = nullptr);
    ~OnboardingWindowController();
    OnboardingWindowController(const OnboardingWindowController&) = delete;
    OnboardingWindowController& operator=(const OnboardingWindowController&) = delete;

    // Shows the window unless it was closed once before.
    void showIfNeeded();
    void show();
    // A frame lower than 100 pixels becomes at least 520 × 480.
    void normalizeCollapsedFrame();

    TopicWindow* window() const { return window_; }
    QPushButton* laterButton() const { return later_; }
    QPushButton* startButton() const { return start_; }

    std::function<void()> present;

private:
    AppSettings& settings_;
    TopicWindow* window_ = nullptr;
    QPushButton* later_ = nullptr;
    QPushButton* start_ = nullptr;
};

}  // namespace zorvik::appshell
