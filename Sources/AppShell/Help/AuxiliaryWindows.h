#pragma once
// The application's small windows beside the main one: help, About, licences and the first-run
// window. Each is built on its first request and kept; a help index that cannot be loaded is
// logged and the next request tries again. Main thread only.

#include "AppShell/Help/HelpTopic.h"
#include "Commands/Command.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QUrl;

namespace zorvik::commands {
struct Keymap;
}  // namespace zorvik::commands

namespace zorvik::platform {
class UserDefaults;
}  // namespace zorvik::platform

namespace zorvik::appshell {

class AboutWindowController;
class AppSettings;
class HelpKeyMonitor;
class HelpWindowController;
class LicensesWindowController;
class OnboardingWindowController;
namespace MainMenu {
struct Actions;
}  // namespace MainMenu

class AuxiliaryWindows {
public:
    struct Config {
        // The resource folder; found from the executable when unset.
        std::optional<std::string> resources;
        AppSettings* settings = nullptr;
        // Where window frames are kept; none keeps none.
        platform::UserDefaults* frames = nullptr;
        // Opens a web or mail address; the desktop's handler when unset.
        std::function<void(const QUrl&)> openURL;
    };

    explicit AuxiliaryWindows(Config config);
    ~AuxiliaryWindows();
    AuxiliaryWindows(const AuxiliaryWindows&) = delete;
    AuxiliaryWindows& operator=(const AuxiliaryWindows&) = delete;

    // Opens help at the topic's chapter, at `anchor` or else the topic's own.
    void showHelp(HelpTopic topic, std::optional<std::string> anchor = std::nullopt);
    void showAbout();
    void showLicenses();
    void showOnboarding();
    // Start-up: the first-run window, unless it was closed once before.
    void showOnboardingIfNeeded();

    // The menu's help, About and first-run items.
    void wire(MainMenu::Actions& actions);
    // The help command (F1) for the command registry.
    std::vector<commands::Command> helpCommands();
    // Catches the help key in the other windows of the application.
    void installHelpKey(std::function<const commands::Keymap*()> keymap);

    HelpWindowController* help() const { return help_.get(); }
    AboutWindowController* about() const { return about_.get(); }
    LicensesWindowController* licenses() const { return licenses_.get(); }
    OnboardingWindowController* onboarding() const { return onboarding_.get(); }

private:
    Config config_;
    std::unique_ptr<HelpWindowController> help_;
    std::unique_ptr<AboutWindowController> about_;
    std::unique_ptr<LicensesWindowController> licenses_;
    std::unique_ptr<OnboardingWindowController> onboarding_;
    std::unique_ptr<HelpKeyMonitor> helpKey_;
};

}  // namespace zorvik::appshell
