// The running application and a second start of the built program sharing its runtime folder:
// the second process hands its paths over through the instance socket and ends.

#include "App/AppFixture.h"
#include "Support/BuildPaths.h"
#include "App/Lifecycle/AppDelegate.h"
#include "App/Lifecycle/AppLifecycle.h"
#include "AppShell/Lifecycle/SingleInstance.h"
#include "AppShell/Lifecycle/TerminationCoordinator.h"
#include "AppShell/Windows/MainWindow.h"
#include "Commands/Pane/PaneStore.h"
#include "Commands/Workspace/WorkspacePersistence.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "Platform/Log.h"
#include "Platform/UserDefaults.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace ZORVIK_UNITY_ID {

namespace fs = std::filesystem;
using zorvik::app::AppDelegate;
using zorvik::app::AppLifecycle;
using zorvik::appshell::SingleInstance;
using zorvik::filekitcore::FSPath;

class AppLifecycleTest : public zorvik::apptests::AppFixture {
protected:
    AppLifecycleTest() : AppFixture("zorvik-life", "life-test") {}
    void TearDown() override {
        endApp(std::chrono::seconds(20));
        fs::remove_all(root);
    }

    void start() {
        auto decided = SingleInstance::decide({}, env);
        ASSERT_TRUE(std::holds_alternative<SingleInstance::Holder>(decided));
        auto& holder = std::get<SingleInstance::Holder>(decided);
        ASSERT_TRUE(holder.election && holder.listener) << "the first process holds the lock and listens";
        lifecycle = std::make_unique<AppLifecycle>(std::move(holder), queue, workers, env);
        delegate = std::make_unique<AppDelegate>(AppDelegate::Options{env, &queue, &workers, {}, false, {}});
        delegate->applicationDidFinishLaunching();
        lifecycle->launched(*delegate);
    }

    // Starts a program with the test's desktop folders; its pid.
    pid_t spawn(std::vector<std::string> argv) {
        // No virtual file system daemons: nothing of the desktop but the entry and the handler.
        std::vector<std::string> environment{"PATH=/usr/bin:/bin", "LANG=C.UTF-8", "GIO_USE_VFS=local",
                                             "GVFS_DISABLE_FUSE=1"};
        for (const auto& [key, value] : variables) environment.push_back(key + "=" + value);
        std::vector<char*> args, envp;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_t pid = 0;
        EXPECT_EQ(::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), envp.data()), 0);
        return pid;
    }
    // Waits (bounded) for the process while the first instance keeps serving its event loop.
    std::optional<int> exitStatus(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(30)) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return std::nullopt;
    }
    static bool eventsUntil(const std::function<bool()>& done) {
        return zorvik::apptests::eventsUntil(done, std::chrono::seconds(20));
    }
    void settle() {
        if (delegate) zorvik::apptests::settleResolutions(*delegate, std::chrono::seconds(20));
    }
    static std::string program() { return (std::filesystem::path(ZORVIK_STAGE_BIN) / "zorvik").string(); }
    FSPath shownIn(zorvik::commands::PaneStore& pane) { return pane.pane().location.path; }

};

TEST_F(AppLifecycleTest, ASecondStartHandsItsFoldersToTheRunningInstanceAndEnds) {
    start();
    const auto folder = home / "Projekte";
    const auto other = home / "Andere";
    fs::create_directories(folder);
    fs::create_directories(other);
    std::ofstream(other / "notiz.txt") << "x";

    EXPECT_EQ(exitStatus(spawn({program(), folder.string()})), 0);
    ASSERT_TRUE(eventsUntil([&] { return shownIn(delegate->workspace()->source()) == FSPath::local(folder.string()); }));

    EXPECT_EQ(exitStatus(spawn({program(), home.string(), (other / "notiz.txt").string()})), 0);
    ASSERT_TRUE(eventsUntil([&] {
        return shownIn(delegate->workspace()->source()) == FSPath::local(home.string()) &&
               shownIn(delegate->workspace()->target()) == FSPath::local(other.string());
    }));
    // The cursor reaches the file once the folder's listing has come in.
    EXPECT_TRUE(eventsUntil([&] {
        const auto cursor = delegate->workspace()->target().cursorItem();
        return cursor && cursor->name == "notiz.txt";
    }));
}

TEST_F(AppLifecycleTest, AZorvikURLOpenedThroughTheDesktopEntryReachesTheRunningInstance) {
    ASSERT_EQ(::access("/usr/bin/gio", X_OK), 0) << "gio (libglib2.0-bin, which scripts/bootstrap installs) is missing";
    start();
    const auto applications = root / "data" / "applications";
    fs::create_directories(applications);
    std::ofstream(applications / "zorvik.desktop")
        << "[Desktop Entry]\nType=Application\nName=Zorvik\nExec=" << program()
        << " %U\nMimeType=x-scheme-handler/zorvik;inode/directory;\n";
    fs::create_directories(root / "config");
    std::ofstream(root / "config" / "mimeapps.list") << "[Default Applications]\nx-scheme-handler/zorvik=zorvik.desktop\n";
    const auto folder = home / "Über uns";
    fs::create_directories(folder);

    EXPECT_EQ(exitStatus(spawn({"/usr/bin/gio", "open", "zorvik://open?path=" + home.string() + "/%C3%9Cber%20uns"})),
              0);
    ASSERT_TRUE(eventsUntil([&] { return shownIn(delegate->workspace()->source()) == FSPath::local(folder.string()); }));
}

TEST_F(AppLifecycleTest, WithoutADisplayTheProgramSaysHowToRunItsOwnPathUnderXvfbRun) {
    int error[2];
    ASSERT_EQ(::pipe2(error, O_CLOEXEC), 0);
    std::vector<std::string> environment{"PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
    for (const auto& [key, value] : variables) {
        if (key != "DISPLAY" && key != "WAYLAND_DISPLAY" && key != "QT_QPA_PLATFORM") environment.push_back(key + "=" + value);
    }
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string path = program();
    char* args[] = {path.data(), nullptr};
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, error[1], STDERR_FILENO);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, args[0], &actions, nullptr, args, envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(error[1]);
    ASSERT_EQ(spawned, 0);
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = ::read(error[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
    ::close(error[0]);
    EXPECT_EQ(exitStatus(pid), 1);
    // The staged program is not on the PATH: the hint names it by its path.
    EXPECT_NE(said.find("xvfb-run -a " + fs::canonical(program()).string() + "\n"), std::string::npos) << said;
}

TEST_F(AppLifecycleTest, SIGTERMRunsTheQuitAndSavesTheWorkspace) {
    start();
    std::mutex mutex;
    std::vector<std::string> quitLines;
    zorvik::platform::LogCapture capture([&](const zorvik::platform::LogLine& line) {
        std::lock_guard lock(mutex);
        if (line.category == "quit") quitLines.push_back(line.message);
    });
    const auto folder = home / "Gesichert";
    fs::create_directories(folder);
    delegate->workspace()->source().navigate(FSPath::local(folder.string()));
    settle();

    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    ASSERT_TRUE(eventsUntil([&] { return !lifecycle->coordinator()->lastQuitSteps().empty(); }));
    EXPECT_EQ(lifecycle->coordinator()->lastQuitSteps().back(), "total");
    {
        std::lock_guard lock(mutex);
        ASSERT_FALSE(quitLines.empty());
        EXPECT_TRUE(quitLines.back().starts_with("quit: total ")) << quitLines.back();
    }
    auto defaults = zorvik::platform::UserDefaults::openStandard(env);
    ASSERT_TRUE(defaults);
    const auto saved = zorvik::commands::WorkspacePersistence::load(*defaults);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->left.tabs.front(), folder.string());
}

}  // namespace ZORVIK_UNITY_ID
