// The end of the drawer's shells at quit in the real main window: real shells under real
// pseudo-terminals, the grace measured on a manual clock.

#include "PaneUI/TerminalCoupling/TerminalShellWindowFixture.h"

#include "FileKitCore/Concurrency/Clock.h"
#include "PaneUI/Terminal/TerminalDrawerView.h"
#include "PaneUI/Terminal/TerminalSession.h"
#include "PaneUI/TerminalCoupling/TerminalDrawerController.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using namespace zorvik::paneui::testing;
namespace fs = std::filesystem;

class TerminalShutdownTest : public TerminalShellWindowFixture {
protected:
    filekitcore::ManualClock clock;

    // A shell that ignores the hang-up: the ignored signal stays ignored across exec.
    std::string hangUpIgnoringShell() {
        const fs::path script = temp.path() / "stubborn";
        std::ofstream(script) << "#!/bin/sh\ntrap '' HUP\nexec sleep 1000\n";
        ::chmod(script.c_str(), 0755);
        return script.string();
    }
    static bool running(const std::shared_ptr<TerminalSession>& session) { return session->state().isRunning(); }
    std::vector<fs::path> sessionFolders() const {
        std::vector<fs::path> found;
        const fs::path root = temp.path() / "support";
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(root, error); it != fs::recursive_directory_iterator(); ++it)
            if (it.depth() == 3 && it->path().parent_path().parent_path().filename() == "terminal") found.push_back(it->path());
        return found;
    }
};

TEST_F(TerminalShutdownTest, WithoutTheDrawerNothingIsSignalledOrRemoved) {
    openWindow("/bin/bash");
    bool settled = false;
    drawer().terminateTerminal();
    drawer().awaitTerminalSettled([&] { settled = true; });
    EXPECT_TRUE(settled);
    EXPECT_FALSE(state().drawer);
}

TEST_F(TerminalShutdownTest, ShellsIgnoringTheHangUpAreKilledOneAfterAnotherTheCurrentLast) {
    openWindow(hangUpIgnoringShell());
    state().clock = &clock;
    drawer().setTerminalVisible(true);
    drawer().addLocalTerminalTab();
    drawer().addLocalTerminalTab();
    ASSERT_EQ(state().localOrder.size(), 3u);
    const auto sessions = drawer().terminalAllSessions();
    ASSERT_EQ(sessions.size(), 3u);
    ASSERT_TRUE(pumpUntil([&] { return running(sessions[0]) && running(sessions[1]) && running(sessions[2]); }));
    const auto current = state().local.session;
    ASSERT_EQ(current, sessions[2]);
    ASSERT_EQ(sessionFolders().size(), 3u);

    bool settled = false;
    drawer().terminateTerminal();
    drawer().awaitTerminalSettled([&] { settled = true; });
    // The hang-up is ignored: every shell is still there until its grace has passed.
    clock.advance(std::chrono::milliseconds(1990));
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    EXPECT_TRUE(running(sessions[0]) && running(sessions[1]) && running(current));
    // Each further grace kills the next one, in strip order, the current local shell last.
    for (std::size_t index = 0; index < 3; ++index) {
        clock.advance(std::chrono::seconds(2));
        ASSERT_TRUE(pumpUntil([&] { return !running(sessions[index]); })) << index;
        for (std::size_t later = index + 1; later < 3; ++later) EXPECT_TRUE(running(sessions[later])) << later;
        EXPECT_EQ(settled, index == 2) << index;
    }
    ASSERT_TRUE(pumpUntil([&] { return settled; }));
    EXPECT_TRUE(sessionFolders().empty());
    // The process's own folder went with its last session folder.
    EXPECT_FALSE(fs::exists(fs::path(state().local.spec->directory).parent_path()));
    EXPECT_FALSE(state().local.policy);
}

TEST_F(TerminalShutdownTest, AShellThatHearsTheHangUpGoesWithoutItsGrace) {
    openWindow("/bin/bash");
    state().clock = &clock;
    drawer().setTerminalVisible(true);
    const auto session = state().local.session;
    ASSERT_TRUE(pumpUntil([&] { return running(session) && state().local.integration == terminal::IntegrationState::active; }));
    bool settled = false;
    drawer().terminateTerminal();
    drawer().awaitTerminalSettled([&] { settled = true; });
    // The clock stands still: only the shell's own end settles the wait, at a poll.
    ASSERT_TRUE(pumpUntil([&] {
        if (!running(session)) clock.advance(std::chrono::milliseconds(10));
        return settled;
    }));
    EXPECT_FALSE(running(session));
    EXPECT_TRUE(sessionFolders().empty());
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
