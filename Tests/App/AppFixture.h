#pragma once
// The whole application over a temporary home, as the end-to-end tests start it: the single-instance
// election, the lifecycle with its quit and the delegate with its window, on the test's own main queue
// and workers. Each test adds its folders, settings and helpers.

#include "App/AppTestDesktop.h"
#include "App/Lifecycle/AppDelegate.h"
#include "App/Lifecycle/AppLifecycle.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "PaneUI/Concurrency/QtMainQueue.h"
#include "Platform/Environment.h"

#include <gtest/gtest.h>

#include <Qt>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zorvik::commands {
class WorkspaceStore;
}  // namespace zorvik::commands

namespace zorvik::apptests {

class AppFixture : public ::testing::Test {
protected:
    // `prefix` names the temporary home, `workerName` the test's pool.
    AppFixture(std::string prefix, const std::string& workerName);

    // Makes the temporary home; a test that overrides this calls it first.
    void SetUp() override;
    // Quits a running application, ends it and removes the home.
    void TearDown() override;

    // Marks the first-run window as seen, as a returning user has it.
    void markOnboardingShown();
    // Starts the application with `options`; its environment, queue, workers and quit (through the
    // lifecycle) are filled in where unset.
    void launch(app::AppDelegate::Options options = {});
    // Shows the window at a size for screenshots and waits until it is active.
    void showActive(int width = 1200, int height = 760);
    // Quits through the lifecycle as the menu does and waits (at most `limit`) for the quit's last
    // step; whether it ran.
    bool quitAndWait(std::chrono::seconds limit = std::chrono::seconds(60));
    // Lets the panes' folder resolutions settle, then ends the application; the home stays.
    void endApp(std::chrono::seconds settle = std::chrono::seconds(60));

    static bool eventsUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
        return apptests::eventsUntil(done, limit);
    }
    commands::WorkspaceStore& workspace() const { return *delegate->workspace(); }
    // Writes `text` to `path`, making its folders.
    static void write(const std::filesystem::path& path, const std::string& text);

    std::string prefix_;
    std::filesystem::path root, home;
    std::vector<std::pair<std::string, std::string>> variables;
    platform::EnvLookup env;
    paneui::QtMainQueue queue;
    filekitcore::WorkerPool workers;
    std::unique_ptr<app::AppLifecycle> lifecycle;
    std::unique_ptr<app::AppDelegate> delegate;
};

// The application as a returning user starts it: the first-run window seen, the main window shown
// at its screenshot size and active.
class ShownAppFixture : public AppFixture {
protected:
    using AppFixture::AppFixture;
    void SetUp() override {
        AppFixture::SetUp();
        markOnboardingShown();
    }
    void start() {
        launch();
        showActive();
    }
    // Types a chord where the keyboard focus is, as a user would; where nothing has it (a closed
    // sheet leaves no active window behind offscreen) the main window's active pane takes it.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
};

}  // namespace zorvik::apptests
