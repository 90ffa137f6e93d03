// The further local tabs of the drawer in the real main window over temp folders, with real bash
// and zsh under real pseudo-terminals: numbering and the limit of eight, parking and bringing a
// tab back with what it did meanwhile, closing with the question while a command runs, the end
// of a shell, restarting, and the folders saved with the workspace and restored at start.

#include "PaneUI/TerminalCoupling/TerminalShellWindowFixture.h"
#include "Support/BuildPaths.h"
#include "PaneUI/Window/WindowFixture.h"

#include "Commands/DialogRequests.h"
#include "Commands/Keymap/Keymap.h"
#include "Commands/Pane/PaneStore.h"
#include "FileKitCore/Paths/FSPath.h"
#include "PaneUI/Support/Screenshots.h"
#include "PaneUI/Terminal/TerminalDrawerView.h"
#include "PaneUI/Terminal/TerminalHeadView.h"
#include "PaneUI/Terminal/TerminalHostView.h"
#include "PaneUI/Terminal/TerminalSession.h"
#include "PaneUI/Terminal/TerminalTesting.h"
#include "PaneUI/TerminalCoupling/TerminalDrawerController.h"
#include "Platform/Base64.h"
#include "Terminal/Follow/FollowPolicy.h"

#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using namespace zorvik::paneui::testing;
using commands::CommandID;
using filekitcore::FSPath;
using terminal::IntegrationState;
namespace fs = std::filesystem;

class TerminalLocalTabsTest : public WindowFixture {
protected:
    ScopedEnvironmentValue resources{"ZORVIK_RESOURCES", ZORVIK_SOURCE_RESOURCES};
    std::optional<ScopedEnvironmentValue> shell;
    std::optional<ScopedEnvironmentValue> zdotdir;

    void openWindow(const std::string& shellPath) {
        shell.emplace("SHELL", shellPath);
        const fs::path home = dir("home");
        zdotdir.emplace("ZDOTDIR", home.string());
        const fs::path support = dir("support");
        adjustCollaborators = [support, home](PaneViewController::Collaborators& c) {
            c.terminalApplicationSupport = support;
            c.terminalHome = home;
        };
        dir("left");
        dir("right");
        open(folder("left"), folder("right"), QSize(1100, 820));
    }
    TerminalDrawerController& drawer() { return window->terminal(); }
    TerminalDrawerState& state() { return window->terminal().state(); }
    TerminalSession& session(const TerminalTabID& id) { return *drawer().localTabState(id)->session; }
    TerminalHostView& host(const TerminalTabID& id) { return session(id).hostView(); }
    std::vector<std::string> titles() {
        std::vector<std::string> result;
        for (const auto& id : state().localOrder) result.push_back(drawer().localTabState(id)->title);
        return result;
    }
    // The current tab's shell said hello and follows.
    bool currentFollows() {
        const auto& policy = state().local.policy;
        return policy && state().local.integration == IntegrationState::active && policy->followsNow();
    }
    bool parkedPrompted(const TerminalTabID& id) {
        const auto tab = drawer().localTabState(id);
        return tab && tab->integrationActive && !tab->commandRunning;
    }
    // Bytes as if typed, also into a parked tab's hidden page.
    void typeLine(const TerminalTabID& id, const std::string& text) { host(id).send(text + "\r"); }
    bool processGone(std::int32_t pid) { return pid > 0 && ::kill(pid, 0) != 0; }
    void close(const TerminalTabID& id) {
        bool done = false;
        drawer().closeLocalTab(id, [&] { done = true; });
        ASSERT_TRUE(pumpUntil([&] { return done; }));
    }
    // A hook message of the tab's session, as its hooks would print it.
    std::string message(const TerminalTabID& id, const std::string& rest) {
        return "\x1b]7777;" + drawer().localTabState(id)->spec->mark->value + ";" + rest + "\a";
    }
    void output(const TerminalTabID& id, const std::string& bytes) {
        session(id).onBytes(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }
    // A path below the temp folder, not made.
    FSPath at(const std::string& relative) { return FSPath::local((temp.path() / relative).string()); }
    static std::string b64(const std::string& text) {
        return platform::base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
};

TEST_F(TerminalLocalTabsTest, TabsAreNumberedWithReuseUpToEightAndClosingTheCurrentOneSelectsItsLeftNeighbour) {
    openWindow("/bin/bash");
    drawer().setTerminalVisible(true);
    const TerminalTabID first = TerminalTabID::firstLocal();
    ASSERT_TRUE(run(CommandID::newTerminalTab).has_value());
    drawer().addLocalTerminalTab();
    drawer().addLocalTerminalTab();
    EXPECT_EQ(titles(), (std::vector<std::string>{"", "Terminal 2", "Terminal 3", "Terminal 4"}));
    // A new tab is in front and coupled; the others are parked without a policy.
    const TerminalTabID second = state().localOrder[1], third = state().localOrder[2], fourth = state().localOrder[3];
    EXPECT_EQ(state().front, fourth);
    EXPECT_EQ(state().local.id, fourth);
    EXPECT_EQ(state().drawer->front(), fourth);
    for (const auto& id : {first, second, third}) {
        EXPECT_TRUE(state().parkedLocals.contains(id));
        EXPECT_FALSE(state().parkedLocals.at(id).policy);
    }
    EXPECT_EQ(state().drawer->pageIDs(), (std::vector<TerminalTabID>{second, third, fourth}));
    ASSERT_TRUE(pumpUntil([&] { return currentFollows() && parkedPrompted(third); }));

    // Closing a parked tab without a running command asks nothing; its number is free again.
    const auto pid = host(third).processId();
    const fs::path directory = drawer().localTabState(third)->spec->directory;
    state().confirm = [](const commands::ConfirmRequest&, std::function<void(bool)>) { FAIL() << "asked"; };
    close(third);
    EXPECT_TRUE(processGone(pid));
    EXPECT_FALSE(fs::exists(directory));
    EXPECT_EQ(state().localOrder, (std::vector<TerminalTabID>{first, second, fourth}));
    EXPECT_EQ(state().local.id, fourth);
    drawer().addLocalTerminalTab();
    EXPECT_EQ(titles(), (std::vector<std::string>{"", "Terminal 2", "Terminal 4", "Terminal 3"}));

    // Up to eight: then the command is refused and the add button does nothing, not even show
    // the drawer.
    while (state().localOrder.size() < 8) drawer().addLocalTerminalTab();
    EXPECT_EQ(titles().back(), "Terminal 8");
    ASSERT_TRUE(pumpUntil([&] { return currentFollows(); }));
    saveScreenshot(*window, QStringLiteral("terminal-local-tabs"));
    drawer().setTerminalVisible(false);
    EXPECT_FALSE(run(CommandID::newTerminalTab).has_value());
    state().drawer->onAddLocalTab();
    EXPECT_EQ(state().localOrder.size(), 8u);
    EXPECT_FALSE(drawer().isTerminalVisible());
    drawer().setTerminalVisible(true);

    // The current tab at strip index 3 closes: the one at index 2 becomes current and in front.
    drawer().selectTerminalTab(state().localOrder[3]);
    const TerminalTabID left = state().localOrder[2];
    close(state().localOrder[3]);
    EXPECT_EQ(state().local.id, left);
    EXPECT_EQ(state().front, left);
    EXPECT_EQ(state().drawer->front(), left);
    EXPECT_TRUE(state().local.policy);
    EXPECT_EQ(state().localOrder.size(), 7u);
    // The first tab stays.
    close(first);
    EXPECT_EQ(state().localOrder.front(), first);
}

TEST_F(TerminalLocalTabsTest, AParkedTabIsFollowedAndBringsItsCommandBackWithIt) {
    openWindow("/usr/bin/zsh");
    dir("left/sub");
    drawer().setTerminalVisible(true);
    const TerminalTabID first = TerminalTabID::firstLocal();
    drawer().addLocalTerminalTab();
    const TerminalTabID second = state().localOrder[1];
    ASSERT_TRUE(pumpUntil([&] { return currentFollows(); })) << screenText(host(second));

    // A command runs in the second tab when it is parked.
    typeLine(second, "cat");
    ASSERT_TRUE(pumpUntil([&] { return state().local.commandRunning; })) << screenText(host(second));
    drawer().selectTerminalTab(first);
    EXPECT_EQ(state().local.id, first);
    {
        const auto parked = drawer().localTabState(second);
        EXPECT_TRUE(parked->commandRunning);
        EXPECT_TRUE(parked->integrationActive);
        EXPECT_FALSE(parked->policy);
    }
    EXPECT_TRUE(drawer().parkedLocalTabRunsACommand());
    EXPECT_TRUE(drawer().hasRunningTerminalCommand());

    // Closing it asks; no leaves tab, session and process alone.
    std::vector<commands::ConfirmRequest> asked;
    std::vector<std::function<void(bool)>> answers;
    state().confirm = [&](const commands::ConfirmRequest& request, std::function<void(bool)> answer) {
        asked.push_back(request);
        answers.push_back(std::move(answer));
    };
    const auto pid = host(second).processId();
    bool closed = false;
    drawer().closeLocalTab(second, [&] { closed = true; });
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], (commands::ConfirmRequest{"Terminal-Lasche schließen?",
                                                  "In dieser Lasche läuft ein Befehl. Er wird beendet.", true,
                                                  "Lasche schließen", false}));
    answers[0](false);
    EXPECT_TRUE(closed);
    EXPECT_EQ(state().localOrder.size(), 2u);
    EXPECT_FALSE(processGone(pid));

    // The parked shell ends its command and changes folder: followed from its output alone.
    host(second).send("\x04");
    ASSERT_TRUE(pumpUntil([&] { return parkedPrompted(second); })) << screenText(host(second));
    EXPECT_FALSE(drawer().hasRunningTerminalCommand());
    typeLine(second, "cd sub");
    ASSERT_TRUE(pumpUntil([&] { return drawer().localTabState(second)->lastCwd == folder("left/sub"); }))
        << screenText(host(second));
    // Nothing of it reached the panes.
    EXPECT_EQ(store->left().pane().location.path, folder("left"));
    EXPECT_EQ(drawer().localTerminalTabFolders(), std::vector<std::string>{folder("left/sub").posix()});
    typeLine(second, "cat");
    ASSERT_TRUE(pumpUntil([&] { return drawer().localTabState(second)->commandRunning; }));

    // Brought back, the tab is coupled again: hello and the running command are replayed.
    drawer().selectTerminalTab(second);
    EXPECT_EQ(state().local.id, second);
    EXPECT_EQ(state().front, second);
    ASSERT_TRUE(state().local.policy);
    EXPECT_EQ(state().local.policy->integration(), IntegrationState::active);
    EXPECT_TRUE(state().local.commandRunning);
    EXPECT_EQ(state().local.headStartDirectory, folder("left/sub"));
    EXPECT_TRUE(drawer().hasRunningTerminalCommand());
    EXPECT_FALSE(drawer().parkedLocalTabRunsACommand());

    // A close question still open when the tab was closed by another path changes nothing.
    asked.clear();
    answers.clear();
    drawer().closeLocalTab(second);
    ASSERT_EQ(answers.size(), 1u);
    auto late = answers[0];
    drawer().closeLocalTab(second, [&] { closed = true; });
    closed = false;
    answers[1](true);
    ASSERT_TRUE(pumpUntil([&] { return closed; }));
    EXPECT_TRUE(processGone(pid));
    EXPECT_EQ(state().localOrder, std::vector<TerminalTabID>{first});
    EXPECT_EQ(state().local.id, first);
    EXPECT_EQ(state().front, first);
    EXPECT_TRUE(state().local.policy);
    late(true);
    EXPECT_EQ(state().localOrder, std::vector<TerminalTabID>{first});
    EXPECT_EQ(state().local.id, first);
}

TEST_F(TerminalLocalTabsTest, AParkedTabReadsMessagesSplitAcrossChunksAndForgetsAnUnknownProtocol) {
    openWindow("/bin/bash");
    drawer().setTerminalVisible(true);
    drawer().addLocalTerminalTab();
    const TerminalTabID second = state().localOrder[1];
    ASSERT_TRUE(pumpUntil([&] { return currentFollows(); }));
    drawer().selectTerminalTab(TerminalTabID::firstLocal());
    ASSERT_TRUE(pumpUntil([&] { return parkedPrompted(second); }));

    // Half a message yields nothing; the rest completes it.
    const std::string cwd = message(second, "cwd;" + b64(folder("right").posix()));
    output(second, cwd.substr(0, 20));
    EXPECT_NE(drawer().localTabState(second)->lastCwd, folder("right"));
    output(second, cwd.substr(20) + message(second, "preexec"));
    EXPECT_EQ(drawer().localTabState(second)->lastCwd, folder("right"));
    EXPECT_TRUE(drawer().localTabState(second)->commandRunning);
    // Another session's mark is not this tab's.
    output(second, "\x1b]7777;" + std::string(32, 'f') + ";prompt\a");
    EXPECT_TRUE(drawer().localTabState(second)->commandRunning);

    // A hello of an unknown version: no hooks to trust, and nothing replayed when it comes back.
    output(second, message(second, "hello;9"));
    EXPECT_FALSE(drawer().localTabState(second)->integrationActive);
    EXPECT_FALSE(drawer().localTabState(second)->helloVersion);
    EXPECT_FALSE(drawer().parkedLocalTabRunsACommand());
    drawer().selectTerminalTab(second);
    ASSERT_TRUE(state().local.policy);
    EXPECT_EQ(state().local.policy->integration(), IntegrationState::pending);
    EXPECT_FALSE(drawer().hasRunningTerminalCommand());
}

TEST_F(TerminalLocalTabsTest, SavedFoldersComeBackAsParkedTabsAndShellsOnAVolumeAreKnown) {
    openWindow("/bin/bash");
    std::vector<std::string> saved = {"relative/folder", at("gone").posix()};
    for (int i = 1; i <= 9; ++i) saved.push_back(dir("d" + std::to_string(i)).string());
    store->restoredLocalTerminalTabs = saved;
    // Before the drawer exists the saved list is kept as it is.
    EXPECT_EQ(store->localTerminalFolders(), saved);

    // Ten absolute folders restore seven tabs; the relative one is dropped, the vanished one
    // starts in the coupled pane's folder. None is selected.
    drawer().setTerminalVisible(true);
    ASSERT_EQ(state().localOrder.size(), 8u);
    EXPECT_TRUE(store->pendingLocalTerminalTabs().empty());
    EXPECT_EQ(state().front, TerminalTabID::firstLocal());
    EXPECT_EQ(state().local.id, TerminalTabID::firstLocal());
    EXPECT_EQ(titles().back(), "Terminal 8");
    std::vector<std::string> expected = {folder("left").posix()};
    for (int i = 1; i <= 6; ++i) expected.push_back(folder("d" + std::to_string(i)).posix());
    EXPECT_EQ(drawer().localTerminalTabFolders(), expected);
    const TerminalTabID third = state().localOrder[2];
    ASSERT_TRUE(pumpUntil([&] { return drawer().localTabState(third)->lastCwd == folder("d1"); }))
        << screenText(host(third));

    // A parked shell on a volume is known while it runs, and no longer once it ended.
    typeLine(third, "mkdir -p fotos && cd fotos");
    ASSERT_TRUE(pumpUntil([&] { return drawer().localTabState(third)->lastCwd == at("d1/fotos"); }));
    EXPECT_TRUE(drawer().anyLocalShellIsUnder(folder("d1")));
    EXPECT_TRUE(drawer().parkedLocalShellIsUnder(folder("d1")));
    EXPECT_FALSE(drawer().anyLocalShellIsUnder(folder("d9")));
    EXPECT_FALSE(drawer().anyLocalShellIsUnder(FSPath::local("/")));
    const fs::path directory = drawer().localTabState(third)->spec->directory;
    typeLine(third, "exit");
    ASSERT_TRUE(pumpUntil([&] { return drawer().localTabState(third)->session->state().isTerminal(); }));
    ASSERT_TRUE(pumpUntil([&] { return !fs::exists(directory); }));
    EXPECT_FALSE(drawer().anyLocalShellIsUnder(folder("d1")));
    EXPECT_FALSE(drawer().localTabState(third)->integrationActive);

    // The current shell counts too.
    EXPECT_TRUE(pumpUntil([&] { return currentFollows(); }));
    EXPECT_TRUE(drawer().anyLocalShellIsUnder(folder("left")));

    // In front, the ended tab cannot be cleared; its retry starts it again, as the current one.
    const auto& clear = state().drawer->head().clearButton();
    EXPECT_TRUE(clear.isEnabled());
    drawer().selectTerminalTab(third);
    EXPECT_EQ(state().local.id, third);
    EXPECT_FALSE(clear.isEnabled());
    state().drawer->onRestartTab(third);
    EXPECT_EQ(state().local.id, third);
    ASSERT_TRUE(pumpUntil([&] { return currentFollows(); })) << screenText(host(third));
    EXPECT_TRUE(clear.isEnabled());
}

TEST_F(TerminalLocalTabsTest, ARestoredTabWhoseShellEndedWhileParkedTakesTheTerminalChordsAndOpensLinks) {
    openWindow("/bin/bash");
    store->restoredLocalTerminalTabs = {dir("d1").string()};
    std::vector<std::string> opened;
    drawer().webLinkOpener = [&](const std::string& url) { opened.push_back(url); };
    drawer().setTerminalVisible(true);
    ASSERT_EQ(state().localOrder.size(), 2u);
    const TerminalTabID restored = state().localOrder[1];
    // Never in front before its shell ends.
    ASSERT_TRUE(pumpUntil([&] { return parkedPrompted(restored); })) << screenText(host(restored));
    typeLine(restored, "exit");
    ASSERT_TRUE(pumpUntil([&] { return drawer().localTabState(restored)->session->state().isTerminal(); }));

    drawer().selectTerminalTab(restored);
    ASSERT_EQ(state().local.id, restored);
    const commands::KeyChord focusChord = store->keymap().chords(CommandID::focusTerminal).front();
    ASSERT_TRUE(host(restored).isRoutedChord);
    EXPECT_TRUE(host(restored).isRoutedChord(focusChord));
    EXPECT_TRUE(host(restored).onChord && host(restored).routesCommandChord && host(restored).onDroppedPaths);
    ASSERT_TRUE(host(restored).onOpenLink);
    host(restored).onOpenLink("https://example.org/ended", Qt::ControlModifier, std::nullopt);
    ASSERT_TRUE(pumpUntil([&] { return !opened.empty(); }));
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/ended"});
}

TEST_F(TerminalLocalTabsTest, TypingALineRedrawsTheHeadOnlyWhenWhatItShowsChanges) {
    openWindow("/usr/bin/zsh");
    dir("left/deep");
    drawer().setTerminalVisible(true);
    const TerminalTabID first = TerminalTabID::firstLocal();
    ASSERT_TRUE(pumpUntil([&] { return currentFollows() && state().local.policy->reportsTheLine(); }));
    const TerminalHeadView& head = state().drawer->head();
    const int before = head.tabInfoApplications();
    // Each key is reported by the hooks and previewed; the head shows the same until the line
    // stops the following, and once more when the pane moved into the previewed folder.
    for (const char c : std::string("cd deep")) {
        QTest::keyClick(&host(first), c);
        pump();
    }
    ASSERT_TRUE(pumpUntil([&] { return store->left().pane().location.path == folder("left/deep"); }))
        << screenText(host(first));
    pump();
    EXPECT_LE(head.tabInfoApplications() - before, 2);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
