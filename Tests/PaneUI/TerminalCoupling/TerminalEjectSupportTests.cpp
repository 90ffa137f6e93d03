// Ejecting a volume while a real shell stands in it: a tmpfs mounted in the test program's own
// mount namespace, the shell moved out when its prompt is idle, and the reasons when it cannot be.

#include "PaneUI/TerminalCoupling/TerminalShellWindowFixture.h"

#include "Commands/Pane/PaneStore.h"
#include "PaneUI/TerminalCoupling/TerminalEjectGuard.h"
#include "PaneUI/TerminalCoupling/TerminalEjectWaiter.h"
#include "Support/PrivateMountNamespace.h"

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <csignal>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using namespace zorvik::paneui::testing;
using commands::PaneSide;
using filekitcore::FSPath;
using Readiness = TerminalEjectGuard::Readiness;
namespace fs = std::filesystem;

class TerminalEjectTest : public TerminalShellWindowFixture {
protected:
    std::string volume;
    std::optional<ScopedEnvironmentValue> home;

    ~TerminalEjectTest() override {
        window.reset();
        queue.drain();
        if (!volume.empty()) ::umount2(volume.c_str(), MNT_DETACH);
    }
    // A tmpfs at vol/ with a folder inside, and the shell standing in it at an idle prompt.
    void openInVolume(const std::string& shellPath) {
        ASSERT_TRUE(zorvik::testsupport::testProgramMountsArePrivate);
        volume = fs::canonical(dir("vol")).string();
        ASSERT_EQ(::mount("ejecttest", volume.c_str(), "tmpfs", 0, "size=1m"), 0);
        fs::create_directory(volume + "/inner");
        openWindow(shellPath);
        showWithActiveHooks();
        store->left().navigate(FSPath::local(volume + "/inner"));
        ASSERT_TRUE(awaitShellIn(volume + "/inner")) << screenText(host());
    }
    // The shell stands there, and its hooks reported it at an idle prompt.
    bool awaitShellIn(const std::string& folder) {
        return pumpUntil([&] {
            const auto& policy = state().local.policy;
            return shellCwd() == folder && policy && policy->shellCwd() == FSPath::local(folder) && policy->followsNow();
        });
    }
    std::string shellCwd() {
        std::error_code ec;
        return fs::read_symlink("/proc/" + std::to_string(host().processId()) + "/cwd", ec).string();
    }
    std::optional<Readiness> prepare() {
        std::optional<Readiness> answer;
        int replies = 0;
        window->pane(PaneSide::left);
        const auto guard = drawer().makeTerminalEjectGuard();
        guard->prepare(FSPath::local(volume), [&](Readiness r) {
            answer = r;
            ++replies;
        });
        pumpUntil([&] { return answer.has_value(); });
        pump();
        EXPECT_LE(replies, 1);
        return answer;
    }
};

TEST_F(TerminalEjectTest, AnIdleShellMovesToTheOtherPanesFolderOrHome) {
    openInVolume("/usr/bin/zsh");
    const auto guard = drawer().makeTerminalEjectGuard();
    EXPECT_TRUE(guard->holdsVolume(FSPath::local(volume)));
    EXPECT_EQ(prepare(), Readiness::ready);
    EXPECT_EQ(shellCwd(), fs::canonical(temp.path() / "right").string());
    EXPECT_FALSE(guard->holdsVolume(FSPath::local(volume)));

    // With the other pane on the volume too, the shell goes home.
    home.emplace("HOME", fs::canonical(dir("home")).string());
    ASSERT_TRUE(awaitIdlePrompt());
    typeLine("cd " + volume + "/inner");
    ASSERT_TRUE(awaitShellIn(volume + "/inner")) << screenText(host());
    store->right().navigate(FSPath::local(volume));
    ASSERT_TRUE(pumpUntil([&] { return store->right().pane().location.path == FSPath::local(volume); }));
    ASSERT_TRUE(awaitIdlePrompt()) << screenText(host());
    EXPECT_EQ(prepare(), Readiness::ready);
    EXPECT_EQ(shellCwd(), fs::canonical(temp.path() / "home").string());
}

TEST_F(TerminalEjectTest, BashAtItsPromptCannotTellItsLine) {
    openInVolume("/usr/bin/bash");
    EXPECT_EQ(prepare(), Readiness::lineNotReported);
    EXPECT_EQ(shellCwd(), volume + "/inner");
}

TEST_F(TerminalEjectTest, ATypedLineARunningCommandOrAParkedShellKeepTheShellInside) {
    openInVolume("/usr/bin/zsh");
    type("echo unfinished");
    ASSERT_TRUE(pumpUntil([&] { return state().local.policy->typedLine() == terminal::TypedLineState::nonEmpty; }));
    EXPECT_EQ(prepare(), Readiness::unfinishedLine);
    QTest::keyClick(&host(), Qt::Key_Return);
    ASSERT_TRUE(awaitIdlePrompt()) << screenText(host());

    ASSERT_TRUE(startSleeping()) << screenText(host());
    EXPECT_EQ(prepare(), Readiness::busy);
    EXPECT_EQ(shellCwd(), volume + "/inner");
    ASSERT_TRUE(interrupt()) << screenText(host());

    // A parked tab's running shell on the volume cannot be moved at all.
    TerminalTabState parked = state().local;
    parked.id = TerminalTabID::local(filekitcore::Uuid::random());
    parked.policy.reset();
    parked.lastCwd = FSPath::local(volume + "/inner");
    state().parkedLocals.emplace(parked.id, parked);
    EXPECT_EQ(prepare(), Readiness::busy);
    EXPECT_TRUE(drawer().makeTerminalEjectGuard()->holdsVolume(FSPath::local(volume)));
    state().parkedLocals.clear();
    EXPECT_EQ(shellCwd(), volume + "/inner");
}

TEST_F(TerminalEjectTest, AWindowClosedWhileTheEjectWaitsLetsItGoAheadOnce) {
    openInVolume("/usr/bin/zsh");
    // The shell is stopped: it takes the folder change but cannot report leaving.
    ASSERT_EQ(::kill(host().processId(), SIGSTOP), 0);
    const pid_t shellPid = host().processId();
    std::vector<Readiness> answers;
    const auto guard = drawer().makeTerminalEjectGuard();
    guard->prepare(FSPath::local(volume), [&](Readiness r) { answers.push_back(r); });
    pump();
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(drawer().ejectWaiters.size(), 1u);
    window.reset();
    ::kill(shellPid, SIGCONT);
    EXPECT_EQ(answers, std::vector<Readiness>{Readiness::ready});
    // The guard outlives its window and answers for an empty terminal.
    std::optional<Readiness> late;
    guard->prepare(FSPath::local(volume), [&](Readiness r) { late = r; });
    EXPECT_EQ(late, Readiness::ready);
    EXPECT_FALSE(guard->holdsVolume(FSPath::local(volume)));
}

TEST_F(TerminalEjectTest, ALineTypedDuringTheWaitEndsItAtOnce) {
    openInVolume("/usr/bin/zsh");
    ASSERT_EQ(::kill(host().processId(), SIGSTOP), 0);
    std::vector<Readiness> answers;
    drawer().makeTerminalEjectGuard()->prepare(FSPath::local(volume), [&](Readiness r) { answers.push_back(r); });
    pump();
    ASSERT_TRUE(answers.empty());
    // What the hooks report of a line the user typed before the folder change arrived.
    state().local.policy->event(terminal::IntegrationEvent{terminal::IntegrationEvent::LineChanged{"ls"}});
    drawer().releaseTerminalEjectWaiters();
    EXPECT_EQ(answers, std::vector<Readiness>{Readiness::unfinishedLine});
    EXPECT_TRUE(drawer().ejectWaiters.empty());
    drawer().releaseTerminalEjectWaiters();
    ::kill(host().processId(), SIGCONT);
    pump();
    EXPECT_EQ(answers.size(), 1u);
}

// A waiter resumes exactly once: by finish(), by its deadline, or abandoned when it goes first.
TEST(TerminalEjectWaiterTest, ResumesExactlyOnce) {
    ManualTime time;
    std::vector<bool> resumed;
    {
        TerminalEjectWaiter waiter(FSPath::local("/v"));
        waiter.wait(time.clock, std::chrono::seconds(2), time.queue, [&](bool abandoned) { resumed.push_back(abandoned); });
        time.step(std::chrono::milliseconds(1999));
        EXPECT_TRUE(resumed.empty());
        waiter.finish();
        waiter.finish();
        time.step(std::chrono::seconds(5));
    }
    EXPECT_EQ(resumed, std::vector<bool>{false});
    {
        TerminalEjectWaiter waiter(FSPath::local("/v"));
        waiter.wait(time.clock, std::chrono::seconds(2), time.queue, [&](bool abandoned) { resumed.push_back(abandoned); });
        time.step(std::chrono::seconds(2));
        EXPECT_TRUE(waiter.finished());
    }
    EXPECT_EQ(resumed, (std::vector<bool>{false, false}));
    {
        TerminalEjectWaiter waiter(FSPath::local("/v"));
        waiter.wait(time.clock, std::chrono::seconds(2), time.queue, [&](bool abandoned) { resumed.push_back(abandoned); });
    }
    time.step(std::chrono::seconds(5));
    EXPECT_EQ(resumed, (std::vector<bool>{false, false, true}));
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
