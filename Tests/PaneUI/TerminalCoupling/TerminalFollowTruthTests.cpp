// What follows what, and what the head says of it, with real shells in the real window: a shell
// folder whose name is no UTF-8 moves the pane and gets plain names inserted, a shell without
// hooks that takes the terminal over is polled, and a pane that shows a comparison neither
// follows the shell nor sends it back afterwards.

#include "PaneUI/TerminalCoupling/TerminalShellWindowFixture.h"

#include "Commands/Compare/CompareStore.h"
#include "Commands/Pane/PaneStore.h"
#include "FileKitCore/Concurrency/MainQueueDelay.h"
#include "FileKitCore/Paths/FSPath.h"
#include "PaneUI/Compare/CompareListController.h"
#include "PaneUI/Compare/StorePaneComparison.h"
#include "PaneUI/Terminal/TerminalDrawerView.h"
#include "PaneUI/Terminal/TerminalHeadView.h"
#include "Terminal/Launch/TerminalLimits.h"

#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <fstream>
#include <string>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using namespace zorvik::paneui::testing;
using commands::PaneSide;
using terminal::IntegrationState;
namespace fs = std::filesystem;

class TerminalFollowTruthTest : public TerminalShellWindowFixture {
protected:
    const TerminalHeadView::LocalShell& head() { return state().drawer->head().localShell(); }
    std::string real(const std::string& relative) { return fs::canonical(temp.path() / relative).string(); }
    // The process that holds the terminal, its folder and its arguments.
    pid_t front() { return ::tcgetpgrp(host().ptyDescriptor()); }
    std::string cwdOf(pid_t pid) {
        std::error_code ec;
        return fs::read_symlink("/proc/" + std::to_string(pid) + "/cwd", ec).string();
    }
    // Its arguments (the system names the program before it has them, while it starts).
    std::string commandOf(pid_t pid) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // One poll interval on the drawer's clock, once the poll sleeps on it, and what it brings.
    bool poll(const std::function<bool()>& polled) {
        const auto interval = terminal::TerminalLimits::cwdPollInterval;
        if (!clock.waitForSleeperUntil(clock.now() + interval, std::chrono::seconds(5))) return false;
        clock.advance(interval);
        return filekitcore::MainQueueDelay::settle(clock, std::chrono::seconds(5)) && pumpUntil(polled);
    }

    void followsFoldersWhoseNamesAreNoUTF8(const char* shellPath) {
        openWindow(shellPath);
        const std::string odd = "x\xe9y";
        write(temp.path() / "left" / "plain" / "victim.txt", "plain");
        write(temp.path() / "left" / odd / "victim.txt", "odd");
        dir("left/b\xff");
        store->left().navigate(folder("left/plain"));
        showWithActiveHooks();
        ASSERT_TRUE(pumpUntil([&] { return cwdOf(host().processId()) == real("left/plain"); }));
        ASSERT_TRUE(awaitIdlePrompt());

        // The shell moves into the folder: the pane follows and the head names it.
        typeLine("cd ../$'x\\xe9y'");
        ASSERT_TRUE(pumpUntil([&] { return store->left().pane().location.path == folder("left/" + odd); }))
            << screenText(host());
        ASSERT_TRUE(awaitIdlePrompt());
        EXPECT_EQ(head().directory, folder("left/" + odd));
        EXPECT_EQ(head().localFollow, LocalFollowState::follows);

        // Names go in bare: the shell reads them where the pane lists them.
        ASSERT_TRUE(pumpUntil([&] {
            store->left().markAll();
            return store->left().pane().hasEffectiveSelection();
        }));
        std::optional<commands::CommandContext> context;
        store->context([&](commands::CommandContext c) { context = std::move(c); });
        ASSERT_TRUE(pumpUntil([&] { return context.has_value(); }));
        typed.clear();
        drawer().insertNamesIntoTerminal(*context);
        EXPECT_NE(typed.find("victim.txt "), std::string::npos) << typed;
        EXPECT_EQ(typed.find('/'), std::string::npos) << typed;
        QTest::keyClick(&host(), Qt::Key_U, Qt::ControlModifier);
        QTest::keyClick(&host(), Qt::Key_Return);
        ASSERT_TRUE(awaitIdlePrompt());

        // The pane moves the shell into another one.
        store->left().navigate(folder("left/b\xff"));
        ASSERT_TRUE(pumpUntil([&] { return cwdOf(host().processId()) == real("left/b\xff"); })) << screenText(host());
        ASSERT_TRUE(pumpUntil([&] { return state().local.policy->shellCwd() == folder("left/b\xff"); }));
        EXPECT_EQ(store->left().pane().location.path, folder("left/b\xff"));
    }

    // `command` starts a shell without hooks in the drawer: the head says that its folder is
    // polled, and it is; with `returns`, its exit gives the hooks back.
    void aShellWithoutHooksIsPolled(const char* shellPath, const char* command, bool returns) {
        openWindow(shellPath);
        dir("left/sub");
        state().clock = &clock;
        showWithActiveHooks();
        typeLine(command);
        // The hooks said the command started, and the shell it started holds the terminal.
        ASSERT_TRUE(pumpUntil([&] {
            return state().local.policy->wantsHookCheck() && state().probeTask.isPending() && front() > 0 &&
                   commandOf(front()) == std::string("sh", 3);
        })) << screenText(host());
        // Two looks in a row find it.
        ASSERT_TRUE(poll([&] { return state().hooklessChecks == 1; }));
        ASSERT_TRUE(poll([&] { return head().localFollow == LocalFollowState::polled; })) << screenText(host());
        EXPECT_EQ(head().integration, IntegrationState::fallback);

        typeLine("cd sub");
        ASSERT_TRUE(pumpUntil([&] { return cwdOf(front()) == real("left/sub"); })) << screenText(host());
        ASSERT_TRUE(poll([&] { return store->left().pane().location.path == folder("left/sub"); }));
        if (!returns) return;
        typeLine("exit");
        ASSERT_TRUE(pumpUntil([&] {
            return head().integration == IntegrationState::active && head().localFollow == LocalFollowState::follows;
        })) << screenText(host());
        // The hooked shell never left its folder: the pane goes back with it.
        ASSERT_TRUE(pumpUntil([&] { return store->left().pane().location.path == folder("left"); }));
    }
};

TEST_F(TerminalFollowTruthTest, BashFollowsFoldersWhoseNamesAreNoUTF8) { followsFoldersWhoseNamesAreNoUTF8("/usr/bin/bash"); }

TEST_F(TerminalFollowTruthTest, ZshFollowsFoldersWhoseNamesAreNoUTF8) { followsFoldersWhoseNamesAreNoUTF8("/usr/bin/zsh"); }

TEST_F(TerminalFollowTruthTest, AShellThatReplacedBashIsPolled) { aShellWithoutHooksIsPolled("/usr/bin/bash", "exec sh", false); }

TEST_F(TerminalFollowTruthTest, AShellStartedFromZshIsPolledUntilItEnds) {
    aShellWithoutHooksIsPolled("/usr/bin/zsh", "sh", true);
}

TEST_F(TerminalFollowTruthTest, APaneShowingAComparisonSaysSoAndFollowsTheShellAfterwards) {
    adjustCollaborators = [this](PaneViewController::Collaborators& c) {
        c.makeCompareList = [this](PaneSide side) -> std::unique_ptr<PaneCompareList> {
            return std::make_unique<CompareListController>(side, store->clock(), store->mainQueue());
        };
        c.comparison = [this] { return StorePaneComparison::current(store); };
    };
    openWindow("/usr/bin/bash");
    dir("left/sub");
    showWithActiveHooks();
    bool begun = false;
    store->beginCompare(commands::CompareOptions{}, [&](bool ok) { begun = ok; });
    ASSERT_TRUE(pumpUntil([&] { return begun && store->left().pane().isVirtual(); }));
    ASSERT_TRUE(pumpUntil([&] { return head().localFollow == LocalFollowState::paneShowsList; }));

    typeLine("cd sub");
    ASSERT_TRUE(pumpUntil([&] { return state().local.policy->shellCwd() == folder("left/sub"); })) << screenText(host());
    EXPECT_TRUE(store->left().pane().isVirtual());
    EXPECT_EQ(head().localFollow, LocalFollowState::paneShowsList);

    // Closing the comparison keeps the user's cd: the pane goes where the shell is.
    store->endCompare();
    ASSERT_TRUE(pumpUntil([&] { return store->left().pane().location.path == folder("left/sub"); }));
    ASSERT_TRUE(awaitIdlePrompt());
    EXPECT_EQ(cwdOf(host().processId()), real("left/sub"));
    EXPECT_EQ(head().localFollow, LocalFollowState::follows);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
