#pragma once
// What the settings window tests share: an updater that records what is read of it, a window
// that records what the settings do to it, and a fixture with real settings over a store in
// memory, a real key map storage whose Trash lies in the test's own data folder, a main queue
// drained by hand and a worker pool of the test's own.

#include "AppShell/Keymap/KeymapStorage.h"
#include "AppShell/Menu/AppUpdater.h"
#include "AppShell/Settings/AppSettings.h"
#include "AppShell/Settings/Window/SettingsWindowModel.h"
#include "AppShell/Settings/Window/UpdateSettingsModel.h"
#include "AppShell/Theme/TooltipSwitch.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "AppShell/Keymap/KeymapTesting.h"
#include "PaneUI/Window/WindowSettingsHost.h"
#include "Platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::appshell::settingswindowtesting {

// An updater whose values the test sets; it logs the getters in the order they are read.
class RecordingUpdater final : public AppUpdater {
public:
    bool available = false;
    bool checks = false;
    bool downloads = false;
    bool allows = false;
    bool canCheck = false;
    std::optional<std::chrono::system_clock::time_point> last;
    mutable std::vector<std::string> reads;

    bool isAvailable() const override { return log("isAvailable"), available; }
    QObject* menuTarget() const override { return nullptr; }
    const char* menuAction() const override { return nullptr; }
    bool automaticallyChecksForUpdates() const override { return log("automaticallyChecksForUpdates"), checks; }
    void setAutomaticallyChecksForUpdates(bool on) override { checks = on; }
    bool automaticallyDownloadsUpdates() const override { return log("automaticallyDownloadsUpdates"), downloads; }
    void setAutomaticallyDownloadsUpdates(bool on) override { downloads = on; }
    bool allowsAutomaticUpdates() const override { return log("allowsAutomaticUpdates"), allows; }
    bool canCheckForUpdates() const override { return log("canCheckForUpdates"), canCheck; }
    std::optional<std::chrono::system_clock::time_point> lastUpdateCheckDate() const override {
        return log("lastUpdateCheckDate"), last;
    }
    void checkForUpdates() override {}
    const std::function<void()>& onChange() const override { return onChange_; }
    void setOnChange(std::function<void()> handler) override { onChange_ = std::move(handler); }
    void changed() const {
        if (onChange_) onChange_();
    }

private:
    void log(const char* name) const { reads.emplace_back(name); }
    std::function<void()> onChange_;
};

// The main window as the settings pages reach it: records the calls.
class RecordingHost final : public paneui::WindowSettingsHost {
public:
    std::vector<std::string> calls;
    bool barVisible = true;

    void setFunctionBarVisible(bool visible) override {
        barVisible = visible;
        calls.push_back(visible ? "bar on" : "bar off");
    }
    void setPreviewWrapsLines(bool) override { calls.emplace_back("preview wraps"); }
    void setPreviewHighlightsSyntax(bool) override { calls.emplace_back("preview highlights"); }
    void setPreviewShowsDelimitedAsTable(bool) override { calls.emplace_back("preview table"); }
    void setTerminalHeight(double) override { calls.emplace_back("terminal height"); }
    void setTerminalVisible(bool) override { calls.emplace_back("terminal visible"); }
    void applyTerminalFontChange() override { calls.emplace_back("terminal font"); }
    void setTerminalLiveFollow(bool) override { calls.emplace_back("live follow"); }
    void setTerminalServerFollow(bool) override { calls.emplace_back("server follow"); }
    void setTerminalOptionKey(paneui::TerminalOptionKey) override { calls.emplace_back("option key"); }
    void resetColumnWidths() override { calls.emplace_back("reset columns"); }
    void reapplyAppearance() override { calls.emplace_back("appearance"); }
    void setOnFunctionBarVisibilityChange(std::function<void(bool)>) override {}
    void setOnTerminalVisibilityChange(std::function<void(bool)>) override {}
    void setOnTerminalHeightChange(std::function<void(double)>) override {}
};

class SettingsWindowFixture : public appshell::testing::KeymapStorageTest {
public:
    void SetUp() override {
        KeymapStorageTest::SetUp();
        settings = std::make_unique<AppSettings>(defaults);
        tooltipsWere = TooltipSwitch::shared().isEnabled();
    }
    void TearDown() override {
        TooltipSwitch::shared().setEnabled(tooltipsWere);
        model.reset();
        workers.reset();  // joins the worker threads
        queue->drain();
        settings.reset();
        KeymapStorageTest::TearDown();
    }

    // A model over the fixture's parts; the reset asks `confirm`, which confirms at once by default.
    std::shared_ptr<SettingsWindowModel> makeModel() {
        SettingsWindowModel::Parts parts;
        parts.settings = settings.get();
        parts.keymap = storage.get();
        parts.updates = UpdateSettingsModel::make(updater);
        parts.host = [this]() -> paneui::WindowSettingsHost* { return hostPresent ? &host : nullptr; };
        parts.keymapDidChange = [this] { ++keymapChanges; };
        parts.forgetVisits = [this] { ++forgets; };
        parts.openFile = [this](const std::filesystem::path& path) { opened.push_back(path); };
        parts.openKeymapEditor = [this] { ++editorOpenings; };
        parts.confirmKeymapReset = [this](std::function<void()> action) {
            ++confirmations;
            if (confirmAtOnce) action();
            else pendingConfirmation = std::move(action);
        };
        parts.fontFamilyLister = [] { return std::vector<std::string>{"Mono A"}; };
        parts.main = queue;
        parts.workers = workers.get();
        return SettingsWindowModel::make(std::move(parts));
    }

    // Runs what the workers posted back, waiting for it a bounded time.
    bool drainPosted(std::size_t atLeast = 1) {
        std::size_t ran = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (ran < atLeast && std::chrono::steady_clock::now() < deadline) {
            if (queue->waitForWork(std::chrono::milliseconds(100))) ran += queue->drain();
        }
        return ran >= atLeast;
    }

    platform::UserDefaults defaults = platform::UserDefaults::inMemory();
    std::unique_ptr<AppSettings> settings;
    std::shared_ptr<RecordingUpdater> updater = std::make_shared<RecordingUpdater>();
    std::shared_ptr<filekitcore::ManualMainQueue> queue = std::make_shared<filekitcore::ManualMainQueue>();
    std::unique_ptr<filekitcore::WorkerPool> workers = std::make_unique<filekitcore::WorkerPool>("settings-test", 2);
    RecordingHost host;
    bool hostPresent = true;
    int keymapChanges = 0;
    int forgets = 0;
    std::vector<std::filesystem::path> opened;
    int editorOpenings = 0;
    int confirmations = 0;
    bool confirmAtOnce = true;
    std::function<void()> pendingConfirmation;
    std::shared_ptr<SettingsWindowModel> model;
    bool tooltipsWere = true;
};

}  // namespace zorvik::appshell::settingswindowtesting
