#pragma once
// The UI-test host mode as the application starts in it: entered only from the process's own
// launch arguments, before the single-instance decision and before any thread exists. Admission
// runs first (a refused home ends the process with 78); then the process environment points every
// user location at the test home, so the toolkit, GLib, fontconfig, ssh and every store of ours stay
// on the test volume and a test instance never meets the user's running one. The launch then
// carries the home and the test switches to the start-up.

#include "AppShell/UITestHost/UITestHome.h"
#include "AppShell/UITestHost/UITestHost.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zorvik::commands {
class ItemOpener;
}

namespace zorvik::paneui {
class DualPaneViewController;
}

namespace zorvik::app {

struct UITestLaunch {
    appshell::UITestHome home;
    std::optional<appshell::UITestHost::Appearance> appearance;
    std::optional<std::string> connectAlias;
    std::optional<std::vector<std::string>> listPaths;
    std::optional<appshell::UITestHost::WindowSize> windowSize;
    bool increaseContrast = false;
    bool updaterFake = false;

    // Whether the arguments ask for the mode (either switch of the test home appears).
    static bool requested(const std::vector<std::string>& arguments);
    // The arguments without the test switches and their values, for the paths to open.
    static std::vector<std::string> withoutSwitches(const std::vector<std::string>& arguments);
    // Admits the home (does not return when it is refused) and reads the switches; touches nothing.
    static UITestLaunch admit(const std::vector<std::string>& arguments);

    // The variables the mode sets: HOME and the XDG folders inside the home.
    std::vector<std::pair<std::string, std::string>> environment() const;
    // Makes the runtime folder and sets environment() in this process; single-threaded start-up
    // only. A runtime folder that cannot be made is reported and refuses the home (78).
    void enterEnvironment() const;

    // The folder below which the fake shares are made.
    std::filesystem::path sharesRoot() const;

    // An item opener that records "open" and "edit" lines in the home's open log and starts no
    // application (showing in the file manager does nothing); quick look and the application list
    // go to `inner`.
    static std::shared_ptr<commands::ItemOpener> recordingOpener(const appshell::UITestHome& home,
                                                                 std::shared_ptr<commands::ItemOpener> inner);

    // Gives both panes of the window one stall probe: it follows the main thread's event loop and
    // publishes the stall meter's line as the accessible description of both panes' preview text
    // and in "stall-meter.txt" in the home.
    void attachStallProbe(paneui::DualPaneViewController& content) const;
};

}  // namespace zorvik::app
