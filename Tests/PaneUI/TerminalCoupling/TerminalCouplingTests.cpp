// The current local shell coupled with the panes of the real main window over temp folders: real
// bash, zsh and fish under real pseudo-terminals with their hook scripts, keys typed into the
// host view, folders followed both ways, typing previews, the folder poll without hooks and the
// pane names file.

#include "PaneUI/TerminalCoupling/TerminalShellWindowFixture.h"
#include "Support/BuildPaths.h"
#include "PaneUI/Window/WindowFixture.h"

#include "Commands/Pane/PaneStore.h"
#include "FileKitCore/Paths/FSPath.h"
#include "PaneUI/Support/Screenshots.h"
#include "PaneUI/Terminal/TerminalDrawerView.h"
#include "PaneUI/Terminal/TerminalEmulatorSession.h"
#include "PaneUI/Terminal/TerminalHeadView.h"
#include "PaneUI/Terminal/TerminalHostView.h"
#include "PaneUI/Terminal/TerminalTesting.h"
#include "PaneUI/TerminalCoupling/TerminalDrawerController.h"
#include "Terminal/Follow/FollowPolicy.h"
#include "Terminal/Launch/ShellIntegration.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using namespace zorvik::paneui::testing;
using commands::LocationChange;
using commands::LocationChangeCause;
using commands::PaneSide;
using filekitcore::FSPath;
using terminal::IntegrationState;
using terminal::ShellState;
namespace fs = std::filesystem;

class TerminalCouplingTest : public WindowFixture {
protected:
    ScopedEnvironmentValue resources{"ZORVIK_RESOURCES", ZORVIK_SOURCE_RESOURCES};
    std::optional<ScopedEnvironmentValue> shell;
    std::optional<ScopedEnvironmentValue> zdotdir;
    std::vector<LocationChange> leftChanges;

    // Opens the window over left/ and right/ with the shell, before the drawer exists.
    void openWindow(const std::string& shellPath) {
        shell.emplace("SHELL", shellPath);
        const fs::path home = dir("home");
        // Neither zsh nor fish reads the user's own start files from the test home.
        zdotdir.emplace("ZDOTDIR", home.string());
        const fs::path support = dir("support");
        adjustCollaborators = [support, home](PaneViewController::Collaborators& c) {
            c.terminalApplicationSupport = support;
            c.terminalHome = home;
        };
        write(temp.path() / "left" / "a.txt", "a");
        dir("right");
        open(folder("left"), folder("right"), QSize(1100, 820));
        store->left().addLocationObserver([this](const LocationChange& change) { leftChanges.push_back(change); });
    }
    TerminalDrawerController& drawer() { return window->terminal(); }
    TerminalDrawerState& state() { return window->terminal().state(); }
    TerminalHostView& host() { return state().local.session->hostView(); }

    // Shows the drawer and waits until the shell's hooks said hello.
    void showWithActiveHooks() {
        drawer().setTerminalVisible(true);
        ASSERT_TRUE(state().local.policy);
        ASSERT_TRUE(pumpUntil([&] { return state().local.integration == IntegrationState::active; }))
            << screenText(host());
        ASSERT_TRUE(pumpUntil([&] { return state().local.policy->followsNow(); })) << screenText(host());
    }
    void type(const std::string& text) {
        QTest::keyClicks(&host(), QString::fromStdString(text));
    }
    void typeLine(const std::string& text) {
        type(text);
        QTest::keyClick(&host(), Qt::Key_Return);
    }
    std::string cwdOfShell() {
        const auto pid = host().processId();
        if (pid == 0) return {};
        std::error_code ec;
        return fs::read_symlink("/proc/" + std::to_string(pid) + "/cwd", ec).string();
    }
    std::string real(const std::string& relative) { return fs::canonical(temp.path() / relative).string(); }
    int terminalMoves() const {
        return static_cast<int>(std::count_if(leftChanges.begin(), leftChanges.end(), [](const auto& change) {
            return change.cause == LocationChangeCause::terminal;
        }));
    }
};

TEST_F(TerminalCouplingTest, ShellAndPaneFollowEachOtherWithHostileNames) {
    openWindow("/bin/bash");
    dir("left/sub");
    const std::vector<std::string> hostile = {"-lead", "a'b \"q\" $(touch pwned)", "new\nline", "back`tick`"};
    for (const auto& name : hostile) dir("left/sub/" + name);
    showWithActiveHooks();
    const auto policy = state().local.policy;

    // The shell moves the pane, under the terminal's cause.
    typeLine("cd sub");
    ASSERT_TRUE(pumpUntil([&] { return store->left().pane().location.path == folder("left/sub"); }))
        << screenText(host());
    EXPECT_EQ(terminalMoves(), 1);
    ASSERT_TRUE(pumpUntil([&] { return policy->followsNow(); }));

    // The pane moves the shell, into every hostile name, without an echo back to the pane.
    for (const auto& name : hostile) {
        const FSPath target = folder("left/sub/" + name);
        store->left().navigate(target);
        ASSERT_TRUE(pumpUntil([&] { return cwdOfShell() == real("left/sub/" + name); }))
            << name << "\n" << screenText(host());
        ASSERT_TRUE(pumpUntil([&] { return policy->shellCwd() == target && policy->followsNow(); }))
            << name << "\n" << screenText(host());
        EXPECT_EQ(store->left().pane().location.path, target);
        EXPECT_EQ(terminalMoves(), 1) << name;
    }
    EXPECT_FALSE(fs::exists(temp.path() / "left/sub" / hostile[1] / "pwned"));
    EXPECT_FALSE(fs::exists(temp.path() / "left/sub/pwned"));
    // The same policy coupled the same session all along; the head names the shell's folder.
    EXPECT_EQ(state().local.policy, policy);
    EXPECT_EQ(state().drawer->head().localShell().directory, folder("left/sub/" + hostile.back()));

    // A hostile name typed in the shell moves the pane as well.
    store->left().navigate(folder("left/sub"));
    ASSERT_TRUE(pumpUntil([&] { return cwdOfShell() == real("left/sub") && policy->followsNow(); }));
    typeLine("cd -- -lead");
    ASSERT_TRUE(pumpUntil([&] { return store->left().pane().location.path == folder("left/sub/-lead"); }))
        << screenText(host());
    EXPECT_EQ(terminalMoves(), 2);
}

TEST_F(TerminalCouplingTest, TheOtherSideIsCoupledWhileTheQuickViewCoversTheActiveSide) {
    openWindow("/bin/bash");
    showWithActiveHooks();
    EXPECT_EQ(drawer().terminalCouplingSide(), PaneSide::left);
    EXPECT_TRUE(drawer().terminalOtherAccepts());
    // The quick view opens on the other side: the active side stays coupled, the other side
    // takes no folder of the shell.
    store->toggleQuickView();
    pump();
    ASSERT_EQ(store->quickViewSide(), PaneSide::right);
    EXPECT_EQ(drawer().terminalCouplingSide(), PaneSide::left);
    EXPECT_FALSE(drawer().terminalOtherAccepts());
    // The quick view's side becomes the active one: the shell is coupled with the uncovered pane.
    store->setActiveSideValue(PaneSide::right);
    pump();
    EXPECT_EQ(drawer().terminalCouplingSide(), PaneSide::left);
    EXPECT_FALSE(drawer().terminalOtherAccepts());
    ASSERT_TRUE(pumpUntil([&] { return state().fedRoles && state().fedRoles->coupling == PaneSide::left; }));

    typeLine("cd ..");
    ASSERT_TRUE(pumpUntil([&] { return store->left().pane().location.path == FSPath::local(temp.path().string()); }))
        << screenText(host());
    EXPECT_EQ(store->right().pane().location.path, folder("right"));
}

TEST_F(TerminalCouplingTest, AWishFileThatCannotBeWrittenFallsBackAndSaysSoOnce) {
    openWindow("/bin/bash");
    dir("left/one");
    dir("left/two");
    showWithActiveHooks();
    // A folder where the wish file goes: the write fails, even for root.
    const fs::path wish = *state().local.wishDirectory / std::string(terminal::ShellIntegration::wishFileName);
    fs::remove(wish);
    fs::create_directory(wish);
    fs::create_directory(wish / "keep");

    std::vector<commands::TransientStatus> posted;
    auto subscription = store->observe([&](commands::WorkspaceStore::Change change) {
        if (change == commands::WorkspaceStore::Change::transientStatus && store->transientStatus())
            posted.push_back(*store->transientStatus());
    });
    store->left().navigate(folder("left/one"));
    ASSERT_TRUE(pumpUntil([&] { return state().local.integration == IntegrationState::fallback; }));
    EXPECT_EQ(state().drawer->head().localShell().integration, IntegrationState::fallback);
    store->left().navigate(folder("left/two"));
    ASSERT_TRUE(pumpUntil([&] { return state().fedLocation == folder("left/two"); }));
    // The second failure is only logged; the shell stayed where it was.
    ASSERT_TRUE(pumpUntil([&] { return !posted.empty(); }));
    pump();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].text, "Terminal folgt nicht mehr — die Wunschdatei ließ sich nicht schreiben.");
    EXPECT_TRUE(posted[0].isFailure);
    EXPECT_EQ(cwdOfShell(), real("left"));
}

TEST_F(TerminalCouplingTest, AShellWithoutHooksIsPolledOnlyWhileTheDrawerIsVisible) {
    openWindow("/usr/bin/fish");
    dir("left/sub");
    state().clock = &clock;
    drawer().setTerminalVisible(true);
    ASSERT_TRUE(state().local.policy);
    ASSERT_TRUE(pumpUntil([&] { return screenContains(host(), "/left"); })) << screenText(host());
    // No hello within the deadline: the hooks fell back and the folder is polled.
    clock.advance(terminal::TerminalLimits::helloTimeout);
    ASSERT_TRUE(filekitcore::MainQueueDelay::settle(clock, std::chrono::seconds(5)));
    ASSERT_TRUE(pumpUntil([&] { return state().local.integration == IntegrationState::fallback; }));
    EXPECT_TRUE(state().probeTask.isPending());

    typeLine("cd sub");
    ASSERT_TRUE(pumpUntil([&] { return cwdOfShell() == real("left/sub"); })) << screenText(host());
    pump();
    // Nothing follows until the poll interval passed on the drawer's clock.
    EXPECT_EQ(store->left().pane().location.path, folder("left"));
    clock.advance(terminal::TerminalLimits::cwdPollInterval);
    ASSERT_TRUE(filekitcore::MainQueueDelay::settle(clock, std::chrono::seconds(5)));
    ASSERT_TRUE(pumpUntil([&] { return store->left().pane().location.path == folder("left/sub"); }));
    EXPECT_EQ(terminalMoves(), 1);

    // Hidden, the drawer is not polled; shown again, it is.
    drawer().setTerminalVisible(false);
    EXPECT_FALSE(state().probeTask.isPending());
    typeLine("cd ..");
    ASSERT_TRUE(pumpUntil([&] { return cwdOfShell() == real("left"); }));
    for (int i = 0; i < 4; ++i) {
        clock.advance(terminal::TerminalLimits::cwdPollInterval);
        ASSERT_TRUE(filekitcore::MainQueueDelay::settle(clock, std::chrono::seconds(5)));
        pump();
    }
    EXPECT_EQ(store->left().pane().location.path, folder("left/sub"));
    drawer().setTerminalVisible(true);
    EXPECT_TRUE(state().probeTask.isPending());
    clock.advance(terminal::TerminalLimits::cwdPollInterval);
    ASSERT_TRUE(filekitcore::MainQueueDelay::settle(clock, std::chrono::seconds(5)));
    ASSERT_TRUE(pumpUntil([&] { return store->left().pane().location.path == folder("left"); }));
}

TEST_F(TerminalCouplingTest, ATypedCdPreviewsItsFolderAndJumpsBackWhenAbandoned) {
    openWindow("/usr/bin/zsh");
    dir("left/deep");
    showWithActiveHooks();
    ASSERT_TRUE(state().local.policy->reportsTheLine());

    type("cd deep");
    ASSERT_TRUE(pumpUntil([&] { return store->left().pane().location.path == folder("left/deep"); }))
        << screenText(host());
    EXPECT_EQ(drawer().typingPreviewState().previewSides, std::set<PaneSide>{PaneSide::left});
    // Clearing the line returns the pane.
    QTest::keyClick(&host(), Qt::Key_U, Qt::ControlModifier);
    ASSERT_TRUE(pumpUntil([&] { return store->left().pane().location.path == folder("left"); })) << screenText(host());
    EXPECT_EQ(drawer().typingPreviewState(), commands::TypingPreviewState::none());

    // Running the command keeps it.
    typeLine("cd deep");
    ASSERT_TRUE(pumpUntil([&] { return cwdOfShell() == real("left/deep"); }));
    ASSERT_TRUE(pumpUntil([&] { return state().local.policy->followsNow(); }));
    EXPECT_EQ(store->left().pane().location.path, folder("left/deep"));
}

TEST_F(TerminalCouplingTest, ThePaneNamesFileFollowsThePanesOnceTheShellReadsIt) {
    openWindow("/usr/bin/zsh");
    dir("right/other");
    int writes = 0;
    showWithActiveHooks();
    auto writer = state().paneNamesWriter;
    state().paneNamesWriter = [&writes, writer](const terminal::PaneNames& names, const fs::path& directory) {
        ++writes;
        return writer(names, directory);
    };
    ASSERT_TRUE(pumpUntil([&] { return state().paneNamesCapable; }));
    const fs::path file = *state().local.wishDirectory / "panes";
    auto contents = [&] {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string left = folder("left").posix();
    const std::string right = folder("right").posix();
    auto expected = [](const std::string& o, const std::string& l, const std::string& r) {
        return o + '\0' + l + '\0' + r + '\0';
    };
    ASSERT_TRUE(pumpUntil([&] { return contents() == expected(right, left, right); })) << contents();

    // Unchanged names are not written again.
    const int before = writes;
    drawer().feedTerminalCoupling();
    drawer().writeTerminalPaneNames();
    EXPECT_EQ(writes, before);

    // ~o names the other pane's folder for the shell.
    store->right().navigate(folder("right/other"));
    ASSERT_TRUE(pumpUntil([&] { return contents() == expected(folder("right/other").posix(), left,
                                                              folder("right/other").posix()); }));
    typeLine("cd ~o");
    ASSERT_TRUE(pumpUntil([&] { return cwdOfShell() == real("right/other"); })) << screenText(host());

    // The end of the session revokes the names: three empty fields.
    const fs::path directory = *state().local.wishDirectory;
    drawer().revokePaneNameCapability();
    EXPECT_FALSE(state().paneNamesCapable);
    std::ifstream in(directory / "panes", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string(3, '\0'));
}

TEST_F(TerminalCouplingTest, ACommandTintsWhatItChangedAndSumsItUp) {
    openWindow("/usr/bin/zsh");
    // Both panes on the same folder: tinted twice, counted once.
    store->right().navigate(folder("left"));
    ASSERT_TRUE(pumpUntil([&] { return store->right().pane().listing.isComplete(); }));
    // Each reading of the time is ten seconds after the one before.
    int readings = 0;
    const auto t0 = std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 50));
    state().effectNow = [&readings, t0] { return t0 + std::chrono::seconds(10) * readings++; };
    showWithActiveHooks();
    std::vector<commands::TransientStatus> posted;
    auto subscription = store->observe([&](commands::WorkspaceStore::Change change) {
        if (change == commands::WorkspaceStore::Change::transientStatus && store->transientStatus())
            posted.push_back(*store->transientStatus());
    });

    // Only a completely listed folder is measured.
    ASSERT_TRUE(pumpUntil([&] {
        return store->left().pane().listing.isComplete() && store->right().pane().listing.isComplete();
    }));
    // The command waits for a line until its start was seen, so that it is measured before it writes.
    typeLine("touch $(read) x");
    ASSERT_TRUE(pumpUntil([&] { return state().local.effect->hasOpenRun(); })) << screenText(host());
    QTest::keyClick(&host(), Qt::Key_Return);
    ASSERT_TRUE(pumpUntil([&] { return !posted.empty(); }, true)) << screenText(host());
    EXPECT_EQ(posted[0].text, "touch: 1 neu, Exit 0");
    EXPECT_FALSE(posted[0].isFailure);
    for (const PaneSide side : {PaneSide::left, PaneSide::right}) {
        const auto& tint = store->pane(side)->commandTint();
        ASSERT_TRUE(tint) << static_cast<int>(side);
        EXPECT_EQ(tint->new_.size(), 1u);
        EXPECT_EQ(tint->command, "touch");
    }
    // Ten seconds on the injected time: the head shows the exit status and the duration.
    EXPECT_EQ(state().drawer->head().resultText(), "Exit 0 · 0:10");
    saveScreenshot(*window, QStringLiteral("terminal-command-effect"));

    // A failing command that changes nothing; the next command drops the tints.
    posted.clear();
    typeLine("false");
    ASSERT_TRUE(pumpUntil([&] { return !posted.empty(); }, true)) << screenText(host());
    EXPECT_EQ(posted[0].text, "false: Exit 1");
    EXPECT_TRUE(posted[0].isFailure);
    EXPECT_FALSE(store->left().commandTint());
    EXPECT_FALSE(store->right().commandTint());
}

TEST_F(TerminalCouplingTest, ANewCommandOrTheEndOfTheCouplingDropsAWaitingComparison) {
    openWindow("/usr/bin/zsh");
    showWithActiveHooks();
    const auto effect = state().local.effect;
    ASSERT_TRUE(effect);
    effect->commandStarted(state().effectNow());
    ASSERT_TRUE(effect->hasOpenRun());
    const auto generation = effect->generation();
    drawer().teardownTerminalCoupling();
    EXPECT_FALSE(effect->hasOpenRun());
    EXPECT_GT(effect->generation(), generation);
    EXPECT_FALSE(drawer().hasRunningTerminalCommand());
}

TEST_F(TerminalCouplingTest, SavingBeforeTheDrawerWasShownKeepsTheSavedLocalTabs) {
    const std::vector<std::string> saved = {"/srv/one", "/srv/two"};
    openWindow("/bin/bash");
    store->restoredLocalTerminalTabs = saved;
    ASSERT_TRUE(store->localTerminalFolders);
    EXPECT_EQ(store->localTerminalFolders(), saved);
    // The drawer takes the saved list; the first tab alone gives no folder to save.
    store->restoredLocalTerminalTabs.clear();
    drawer().makeTerminalDrawerIfNeeded();
    EXPECT_EQ(drawer().localTerminalTabFolders(), std::vector<std::string>{});
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
