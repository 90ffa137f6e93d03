#include "App/UITest/UITestLaunch.h"

#include "AppShell/UITestHost/UITestOpenLog.h"
#include "AppShell/UITestHost/UITestStallProbe.h"
#include "Commands/CommandServices.h"
#include "PaneUI/Preview/PreviewTextView.h"
#include "PaneUI/Preview/PreviewView.h"
#include "PaneUI/Window/DualPaneViewController.h"

#include <QPointer>

#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace zorvik::app {

namespace {

constexpr std::string_view switchPrefix = "-ZorvikTest";

class RecordingOpener final : public commands::ItemOpener {
public:
    RecordingOpener(appshell::UITestOpenLog log, std::shared_ptr<commands::ItemOpener> inner)
        : log_(std::move(log)), inner_(std::move(inner)) {}

    void open(const filekitcore::FSPath& path, std::function<void(bool)> accepted) override {
        log_.record(appshell::UITestOpenLog::Kind::open, path);
        if (accepted) accepted(true);
    }
    void edit(const filekitcore::FSPath& path, std::function<void()> done) override {
        log_.record(appshell::UITestOpenLog::Kind::edit, path);
        if (done) done();
    }
    void quickLook(const std::vector<filekitcore::FSPath>& paths, std::function<void()> done) override {
        if (inner_) return inner_->quickLook(paths, std::move(done));
        if (done) done();
    }
    // The file manager (or, without one on the bus, the folder's default application) is another
    // program: nothing is shown.
    void reveal(const std::vector<filekitcore::FSPath>&) override {}
    std::vector<Application> applications(const filekitcore::FSPath& path) override {
        return inner_ ? inner_->applications(path) : std::vector<Application>();
    }
    void openWith(const filekitcore::FSPath& path, const Application&, std::function<void()> done) override {
        log_.record(appshell::UITestOpenLog::Kind::open, path);
        if (done) done();
    }
    // No chooser appears: the choice is taken as an opening, and nothing is chosen.
    void chooseApplication(const filekitcore::FSPath& path,
                           std::function<void(std::optional<Application>)> chosen) override {
        log_.record(appshell::UITestOpenLog::Kind::open, path);
        if (chosen) chosen(std::nullopt);
    }

private:
    appshell::UITestOpenLog log_;
    std::shared_ptr<commands::ItemOpener> inner_;
};

}  // namespace

bool UITestLaunch::requested(const std::vector<std::string>& arguments) {
    for (const auto& argument : arguments) {
        if (argument == appshell::UITestHome::homeSwitch || argument == appshell::UITestHome::tokenSwitch) return true;
    }
    return false;
}

std::vector<std::string> UITestLaunch::withoutSwitches(const std::vector<std::string>& arguments) {
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i].starts_with(switchPrefix)) {
            ++i;  // its value, when there is one
            continue;
        }
        kept.push_back(arguments[i]);
    }
    return kept;
}

UITestLaunch UITestLaunch::admit(const std::vector<std::string>& arguments) {
    using Host = appshell::UITestHost;
    auto home = Host::admit(arguments);
    return UITestLaunch{std::move(home),
                        Host::testAppearance(arguments),
                        Host::testConnectAlias(arguments),
                        Host::testListPaths(arguments),
                        Host::testWindowSize(arguments),
                        Host::testIncreaseContrast(arguments),
                        Host::testUpdaterFake(arguments)};
}

std::vector<std::pair<std::string, std::string>> UITestLaunch::environment() const {
    return {
        {"HOME", home.homeURL().string()},
        {"XDG_DATA_HOME", home.applicationSupport().string()},
        {"XDG_CONFIG_HOME", home.configDirectory().string()},
        {"XDG_CACHE_HOME", home.cachesDirectory().string()},
        {"XDG_STATE_HOME", (home.homeURL() / ".local/state").string()},
        {"XDG_RUNTIME_DIR", home.runtimeDirectory().string()},
    };
}

void UITestLaunch::enterEnvironment() const {
    if (const auto made = home.makeRuntimeDirectory(); !made) {
        appshell::UITestHost::emit("Zorvik UITest: Laufzeitordner nicht angelegt: " + home.runtimeDirectory().string() +
                                   " errno " + std::to_string(made.error()));
        ::_exit(appshell::UITestHost::refusedHomeStatus);
    }
    for (const auto& [key, value] : environment()) ::setenv(key.c_str(), value.c_str(), 1);
}

std::filesystem::path UITestLaunch::sharesRoot() const { return home.homeURL() / "shares"; }

std::shared_ptr<commands::ItemOpener> UITestLaunch::recordingOpener(const appshell::UITestHome& home,
                                                                    std::shared_ptr<commands::ItemOpener> inner) {
    return std::make_shared<RecordingOpener>(appshell::UITestOpenLog(home), std::move(inner));
}

void UITestLaunch::attachStallProbe(paneui::DualPaneViewController& content) const {
    QPointer<paneui::DualPaneViewController> weak(&content);
    auto probe = std::make_shared<appshell::UITestStallProbe>(
        appshell::UITestStallProbe::fileIn(home), [weak](const std::string& field) {
            if (!weak) return;
            const QString text = QString::fromStdString(field);
            for (const auto side : {commands::PaneSide::left, commands::PaneSide::right})
                weak->pane(side).previewView().textView().setAccessibleDescription(text);
        });
    probe->watchEventLoop();
    content.pane(commands::PaneSide::left).previewHighlightProbe = probe;
    content.pane(commands::PaneSide::right).previewHighlightProbe = probe;
}

}  // namespace zorvik::app
