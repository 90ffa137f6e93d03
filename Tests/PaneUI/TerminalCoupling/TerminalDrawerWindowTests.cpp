// The terminal drawer in the real main window over temp folders: real bash shells under real
// pseudo-terminals started through the session folders and wrappers, the real split, focus and
// key map. Also the launch values and the tab strip's order.

#include "PaneUI/Window/WindowFixture.h"
#include "Support/BuildPaths.h"

#include "Commands/Keymap/Keymap.h"
#include "Commands/Keymap/KeymapFile.h"
#include "Commands/Pane/SearchResultsSnapshot.h"
#include "FileKitCore/AppSupportFolder.h"
#include "FileKitCore/Paths/FSPath.h"
#include "PaneUI/PaneCovers/PaneCardView.h"
#include "Platform/TempFolder.h"
#include "PaneUI/Support/Screenshots.h"
#include "PaneUI/Terminal/TerminalDrawerView.h"
#include "PaneUI/Terminal/TerminalEmulatorSession.h"
#include "PaneUI/Terminal/TerminalHeadView.h"
#include "PaneUI/Terminal/TerminalHostView.h"
#include "PaneUI/Terminal/TerminalStateView.h"
#include "PaneUI/Terminal/TerminalTesting.h"
#include "PaneUI/TerminalCoupling/TerminalDrawerController.h"
#include "PaneUI/TerminalCoupling/TerminalLaunch.h"
#include "PaneUI/Themes/ThemeAppearance.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "Terminal/Launch/ShellIntegration.h"
#include "Terminal/Launch/ShellWrapper.h"
#include "Terminal/Launch/TerminalFileError.h"

#include <QSplitter>
#include <QSplitterHandle>
#include <QToolButton>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using namespace zorvik::paneui::testing;
using commands::CommandID;
using commands::PaneSide;
using filekitcore::FSPath;
using terminal::ShellState;
namespace fs = std::filesystem;

// Sets an environment variable for the life of the object, and puts the old value back.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedVariable() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

class TerminalDrawerTest : public WindowFixture {
protected:
    ScopedVariable shell{"SHELL", "/bin/bash"};
    ScopedVariable resources{"ZORVIK_RESOURCES", ZORVIK_SOURCE_RESOURCES};
    std::optional<fs::path> support;
    // Where a shell starts when the pane's folder is not a local one: the test's home, not the user's.
    std::optional<ScopedVariable> homeVariable;

    void openWindow(bool withSupport = true, QSize size = QSize(1100, 820)) {
        if (withSupport) support = dir("support");
        fs::path home = dir("home");
        homeVariable.emplace("HOME", home.string());
        adjustCollaborators = [this, home](PaneViewController::Collaborators& c) {
            c.terminalApplicationSupport = support;
            c.terminalHome = home;
        };
        write(temp.path() / "left" / "a.txt", "a");
        dir("right");
        open(folder("left"), folder("right"), size);
    }
    TerminalDrawerController& drawer() { return window->terminal(); }
    TerminalDrawerState& state() { return window->terminal().state(); }
    TerminalDrawerView& view() { return *state().drawer; }
    TerminalEmulatorSession& session() { return static_cast<TerminalEmulatorSession&>(*state().local.session); }

    // Shows the drawer and waits for bash's prompt.
    void showWithPrompt() {
        drawer().setTerminalVisible(true);
        ASSERT_TRUE(state().local.session);
        ASSERT_TRUE(pumpUntil([&] {
            const std::string text = screenText(session().hostView());
            return text.find("#\n") != std::string::npos || text.find("$\n") != std::string::npos;
        })) << screenText(session().hostView());
    }
    std::string cwdOfShell() {
        const auto* running = session().state().as<ShellState::Running>();
        if (!running) return {};
        std::error_code ec;
        return fs::read_symlink("/proc/" + std::to_string(running->pid) + "/cwd", ec).string();
    }
    std::vector<fs::path> sessionFolders() {
        std::vector<fs::path> out;
        const fs::path process = filekitcore::AppSupportFolder::url(*support) / "terminal" / std::to_string(::getpid());
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(process, ec)) out.push_back(entry.path());
        return out;
    }
    double available() { return window->terminalSplit().height() - window->terminalSplit().handleWidth(); }
};

TEST_F(TerminalDrawerTest, TheFirstShowBuildsTheDrawerAndStartsOneShellInThePanesFolder) {
    openWindow();
    std::vector<bool> told;
    window->setOnTerminalVisibilityChange([&](bool visible) { told.push_back(visible); });
    EXPECT_FALSE(state().drawer);
    showWithPrompt();
    drawer().setTerminalVisible(true);
    EXPECT_EQ(told, std::vector<bool>{true});
    EXPECT_TRUE(window->isTerminalVisible());
    ASSERT_EQ(window->terminalSplit().count(), 2);
    EXPECT_EQ(window->terminalSplit().widget(1), state().drawer.data());
    EXPECT_EQ(&drawer().makeTerminalDrawerIfNeeded(), state().drawer.data());
    EXPECT_EQ(state().local.startCount, 1);
    ASSERT_TRUE(state().local.spec);
    EXPECT_EQ(state().local.spec->kind, terminal::ShellKind::bash());
    EXPECT_EQ(state().local.wishDirectory, state().local.spec->directory);
    EXPECT_EQ(view().head().localShell().shellName, "bash");
    EXPECT_EQ(view().head().localShell().directory, folder("left"));
    EXPECT_EQ(cwdOfShell(), fs::canonical(temp.path() / "left").string());
    EXPECT_EQ(sessionFolders(), std::vector<fs::path>{state().local.spec->directory});
    EXPECT_TRUE(view().head().clearButton().isEnabled());

    // A second start while the shell runs: the old spec stays, the new session folder is gone.
    const terminal::LaunchSpec before = *state().local.spec;
    drawer().startTerminalShell();
    EXPECT_EQ(state().local.spec, before);
    EXPECT_EQ(state().local.wishDirectory, before.directory);
    EXPECT_EQ(sessionFolders(), std::vector<fs::path>{before.directory});
    EXPECT_EQ(state().local.startCount, 1);

    // Hiding keeps the shell; showing again starts none.
    drawer().setTerminalVisible(false);
    EXPECT_EQ(window->terminalSplit().count(), 1);
    EXPECT_TRUE(session().state().isRunning());
    drawer().setTerminalVisible(true);
    EXPECT_EQ(told, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(state().local.startCount, 1);
}

TEST_F(TerminalDrawerTest, WithoutAnApplicationFolderTheDrawerShowsTheFailedStart) {
    openWindow(false);
    drawer().setTerminalVisible(true);
    pump();
    ASSERT_TRUE(state().drawer);
    EXPECT_EQ(state().local.spec, std::nullopt);
    EXPECT_EQ(view().stateView(TerminalTabID::firstLocal())->model(),
              TerminalStateModel::make(ShellState::failed(EIO, "/bin/bash"), false));
    EXPECT_EQ(view().head().localShell().shellName, "bash");
    EXPECT_EQ(view().head().localShell().integration, terminal::IntegrationState::fallback);
    EXPECT_EQ(view().head().localShell().directory, folder("left"));
    EXPECT_FALSE(view().head().clearButton().isEnabled());
    EXPECT_FALSE(window->canClearTerminal());
}

TEST_F(TerminalDrawerTest, ServerArchiveAndResultListPanesChooseTheStartFolder) {
    openWindow();
    // A result list leads back to the folder it was opened from; when that is not local (a server,
    // an archive), the shell starts at home.
    const FSPath sub = folder("left/sub");
    const std::string home = dir("home").string();
    const struct {
        FSPath returnTo;
        std::string start;
    } table[] = {
        {sub, fs::canonical(sub.posix()).string()},
        {FSPath(filekitcore::FSEndpoint::sftp(filekitcore::SFTPConnectionID()), "/srv"), fs::canonical(home).string()},
        {FSPath(filekitcore::FSEndpoint::archive(filekitcore::ArchiveID()), "/inner"), fs::canonical(home).string()},
    };
    for (const auto& row : table) {
        commands::HistoryEntry returnTo{commands::FSLocation(row.returnTo), std::nullopt, std::nullopt};
        store->left().openResultsTab(commands::SearchResultsSnapshot(folder("left"), "Treffer", {}, returnTo, false, false),
                                     false);
        pump();
        ASSERT_TRUE(store->left().pane().results);
        state().local.session.reset();
        // A fresh session for each row; the drawer shows the newest.
        auto fresh = std::make_shared<TerminalEmulatorSession>(filekitcore::ContinuousClock::shared(), store->mainQueue());
        if (!state().drawer) {
            state().sessionFactory = [fresh] { return fresh; };
            drawer().makeTerminalDrawerIfNeeded();
        } else {
            view().replaceSession(TerminalTabID::firstLocal(), fresh);
            state().local.session = fresh;
            drawer().startTerminalShell();
        }
        ASSERT_TRUE(session().state().isRunning());
        EXPECT_EQ(cwdOfShell(), row.start) << row.returnTo.posix();
    }
}

TEST_F(TerminalDrawerTest, TheHeightFollowsItsLimitsAndOnlyTheUsersDragIsStored) {
    const double minimum = ZorvikTheme::terminalDrawerMinHeight();
    ASSERT_LT(minimum, 240);
    openWindow();
    std::vector<double> told;
    window->setOnTerminalHeightChange([&](double h) { told.push_back(h); });

    // The clamp: 30 % by default, the panes keep 262, the drawer its minimum whatever is left.
    EXPECT_EQ(drawer().clampedTerminalHeight(800), 240);
    drawer().setTerminalHeight(700);
    EXPECT_EQ(drawer().clampedTerminalHeight(800), 538);
    EXPECT_EQ(drawer().clampedTerminalHeight(300), minimum);
    drawer().setTerminalHeight(0);
    EXPECT_EQ(drawer().clampedTerminalHeight(300), minimum);
    drawer().setTerminalHeight(-10);
    EXPECT_EQ(state().height, 0);
    drawer().setTerminalHeight(std::nan(""));
    EXPECT_EQ(state().height, 0);

    showWithPrompt();
    pump();
    EXPECT_EQ(view().height(), std::lround(available() * 0.3));
    EXPECT_EQ(drawer().terminalHeight(), available() * 0.3);
    // The same value again lays nothing out.
    const int laidOut = drawer().distributions();
    drawer().setTerminalHeight(0);
    EXPECT_EQ(drawer().distributions(), laidOut);

    // The window grows: the drawer keeps its share, nothing is stored.
    window->resize(1100, 900);
    pump();
    EXPECT_EQ(view().height(), std::lround(available() * 0.3));
    EXPECT_EQ(state().height, 0);
    EXPECT_TRUE(told.empty());

    // A drag that goes nowhere changes nothing; one of 40 points is stored and told once.
    QSplitterHandle* handle = window->terminalSplit().handle(1);
    const QPoint middle = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, middle);
    QTest::mouseMove(handle, middle);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, middle);
    pump();
    EXPECT_TRUE(told.empty());
    const int before = view().height();
    QTest::mousePress(handle, Qt::LeftButton, {}, middle);
    QTest::mouseMove(handle, middle - QPoint(0, 40));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, middle - QPoint(0, 40));
    pump();
    EXPECT_EQ(view().height(), before + 40);
    EXPECT_EQ(told, std::vector<double>{double(before + 40)});
    EXPECT_EQ(state().height, before + 40);
    // The panes keep 262 however far the divider goes.
    QTest::mousePress(handle, Qt::LeftButton, {}, middle);
    QTest::mouseMove(handle, middle - QPoint(0, 2000));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, middle - QPoint(0, 2000));
    pump();
    EXPECT_EQ(window->terminalSplit().widget(0)->height(), 262);
    EXPECT_EQ(state().height, available() - 262);
}

TEST_F(TerminalDrawerTest, AThousandDividerMovesAreEachTheUsersChoice) {
    openWindow(false);
    drawer().setTerminalVisible(true);
    pump();
    std::vector<double> told;
    window->setOnTerminalHeightChange([&](double h) { told.push_back(h); });
    QSplitterHandle* handle = window->terminalSplit().handle(1);
    const int start = view().height();
    for (int i = 0; i < 1000; ++i) {
        const QPoint middle = handle->rect().center();
        const QPoint to = middle + QPoint(0, i % 2 == 0 ? -3 : 3);
        QTest::mousePress(handle, Qt::LeftButton, {}, middle);
        QTest::mouseMove(handle, to);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, to);
    }
    pump();
    ASSERT_EQ(told.size(), 1000u);
    EXPECT_EQ(told.back(), view().height());
    EXPECT_EQ(state().height, view().height());
    // Up by 3 and down by 3, each told: back where it started.
    EXPECT_EQ(told.front(), start + 3);
    EXPECT_EQ(told.back(), start);
}

TEST_F(TerminalDrawerTest, ALargerFontRaisesTheChosenHeightSilently) {
    openWindow();
    showWithPrompt();
    std::vector<double> told;
    window->setOnTerminalHeightChange([&](double h) { told.push_back(h); });
    drawer().setTerminalHeight(170);
    double expected = 170;
    for (const double size : {24.0, 9.0}) {
        ZorvikTheme::setTerminalFont(std::nullopt, size);
        window->applyTerminalFontChange();
        pump();
        const double minimum = ZorvikTheme::terminalDrawerMinHeight();
        // Raised to a larger minimum, never lowered by a smaller one.
        expected = std::max(expected, minimum);
        EXPECT_EQ(state().height, expected) << size;
        EXPECT_GE(view().height(), std::floor(minimum)) << size;
        EXPECT_EQ(session().hostView().terminalFont(), ZorvikTheme::currentTerminalFont()) << size;
    }
    EXPECT_GT(state().height, 170);  // raised at 24, kept at 9
    EXPECT_TRUE(told.empty());
    // The theme's start again (automatic at its size) for the tests after this one.
    ZorvikTheme::setTerminalFont(std::nullopt, ZorvikTheme::terminalDefaultFontSize);
    window->applyTerminalFontChange();
}

TEST_F(TerminalDrawerTest, FocusMovesByCommandAndClickAndReturnsWhenTheDrawerHides) {
    openWindow();
    // The key of the command opens the drawer with the keyboard in it.
    press(Qt::Key_T, Qt::AltModifier | Qt::ShiftModifier);
    ASSERT_TRUE(pumpUntil([&] { return window->terminalHoldsKeyboard(); }));
    EXPECT_TRUE(window->isTerminalVisible());
    EXPECT_TRUE(window->terminalHasFocus());
    EXPECT_TRUE(view().card().isActive());
    EXPECT_TRUE(view().head().isActive());
    EXPECT_FALSE(pane(PaneSide::left).isPaneActive());
    EXPECT_TRUE(pane(PaneSide::left).isPaneSource());

    // The focus command on a focused drawer gives the keyboard back to the pane.
    window->focusTerminal();
    ASSERT_TRUE(pumpUntil([&] { return table(PaneSide::left).hasFocus(); }));
    EXPECT_FALSE(window->terminalHasFocus());
    EXPECT_FALSE(view().card().isActive());
    EXPECT_TRUE(pane(PaneSide::left).isPaneActive());

    // A click into the drawer takes the focus there, a click into a pane's list takes it back.
    QTest::mouseClick(&session().hostView(), Qt::LeftButton);
    pump();
    EXPECT_TRUE(window->terminalHasFocus());
    EXPECT_TRUE(view().card().isActive());
    QTest::mouseClick(table(PaneSide::right).viewport(), Qt::LeftButton, {}, QPoint(40, 200));
    pump();
    EXPECT_FALSE(window->terminalHasFocus());
    EXPECT_FALSE(view().card().isActive());

    // Hiding the focused drawer gives the keyboard to the active pane.
    window->focusTerminal();
    ASSERT_TRUE(pumpUntil([&] { return window->terminalHoldsKeyboard(); }));
    window->toggleTerminal();
    pump();
    EXPECT_FALSE(window->isTerminalVisible());
    EXPECT_FALSE(window->terminalHasFocus());
    EXPECT_FALSE(view().card().isActive());
    EXPECT_FALSE(view().head().isActive());
    const PaneSide active = store->activeSide();
    ASSERT_TRUE(pumpUntil([&] { return table(active).hasFocus(); }));
    EXPECT_TRUE(pane(active).isPaneActive());
}

TEST_F(TerminalDrawerTest, ClearIsRefusedWhileTheAlternateScreenShows) {
    openWindow();
    showWithPrompt();
    EXPECT_TRUE(window->canClearTerminal());
    session().hostView().send("printf '\\033[?1049h'\r");
    ASSERT_TRUE(pumpUntil([&] { return session().hostView().engine().alternateScreenActive(); }));
    pump();
    EXPECT_FALSE(window->canClearTerminal());
    EXPECT_FALSE(view().head().clearButton().isEnabled());
    EXPECT_FALSE(run(CommandID::clearTerminal).has_value());
    session().hostView().send("printf '\\033[?1049l'\r");
    ASSERT_TRUE(pumpUntil([&] { return !session().hostView().engine().alternateScreenActive(); }));
    pump();
    EXPECT_TRUE(window->canClearTerminal());
    EXPECT_TRUE(view().head().clearButton().isEnabled());
}

TEST_F(TerminalDrawerTest, TheHeadShowsTheKeyMapsChordsAndNoneForUnboundCommands) {
    openWindow();
    drawer().setTerminalVisible(true);
    pump();
    EXPECT_EQ(view().head().focusShortcut(), "Alt+T");
    // Every chord of the four commands goes to another command.
    commands::KeymapFile file;
    for (const CommandID& id : {CommandID::clearTerminal, CommandID::toggleTerminal, CommandID::focusTerminal,
                                CommandID::newTerminalTab}) {
        for (const auto& chord : store->keymap().chords(id)) file.bindings[chord.text()] = "markNone";
    }
    auto unbound = commands::Keymap::loadFile(file, store->keymap());
    ASSERT_TRUE(unbound.has_value());
    store->setKeymap(*unbound);
    pump();
    EXPECT_EQ(view().head().focusShortcut(), "");
    store->setKeymap(commands::Keymap::builtInPreset());
    pump();
    EXPECT_EQ(view().head().focusShortcut(), "Alt+T");
}

TEST_F(TerminalDrawerTest, TheTabStripOrdersLocalThenServerTabsAndSteps) {
    openWindow(false);
    drawer().setTerminalVisible(true);
    pump();
    const TerminalTabID a = TerminalTabID::firstLocal();
    const TerminalTabID b = TerminalTabID::local(filekitcore::Uuid::random());
    const filekitcore::SFTPConnectionID c1, c2;
    const TerminalTabID s1 = TerminalTabID::server(c1), s2 = TerminalTabID::server(c2);
    state().localOrder = {a, b};
    state().parkedLocals.emplace(b, TerminalTabState(b, "zweite"));
    for (const auto& [id, title] : {std::pair{s1, std::string("eins.example")}, std::pair{s2, std::string("zwei.example")}}) {
        TerminalTabState tab(id, title);
        tab.session = std::make_shared<TerminalEmulatorSession>(filekitcore::ContinuousClock::shared(), store->mainQueue());
        state().serverTabs.push_back(std::move(tab));
    }
    EXPECT_EQ(drawer().terminalTabIDs(), (std::vector<TerminalTabID>{a, b, s1, s2}));
    EXPECT_EQ(drawer().serverTabIndex(s2), 1u);
    EXPECT_EQ(drawer().serverTabIndex(a), std::nullopt);
    EXPECT_EQ(drawer().terminalTab(b)->title, "zweite");
    EXPECT_EQ(drawer().terminalAllSessions().size(), 3u);  // b has none
    // Sessions not started are "starting", and so live; an ended one is not named.
    EXPECT_EQ(drawer().openServerTerminalNames(), (std::vector<std::string>{"eins.example", "zwei.example"}));
    static_cast<TerminalEmulatorSession&>(*state().serverTabs[0].session).start(
        shellSpec("/bin/sh", {"-c", "exit 3"}), FSPath::local("/"));
    ASSERT_TRUE(pumpUntil([&] { return state().serverTabs[0].session->state().isTerminal(); }));
    EXPECT_EQ(drawer().openServerTerminalNames(), std::vector<std::string>{"zwei.example"});
    EXPECT_EQ(drawer().terminalAllSessions().size(), 3u);

    // Stepping wraps; unknown ids and the front tab change nothing.
    drawer().selectTerminalTab(s2);
    EXPECT_EQ(state().front, s2);
    drawer().stepTerminalTab(1);
    EXPECT_EQ(state().front, a);
    drawer().stepTerminalTab(-1);
    EXPECT_EQ(state().front, s2);
    drawer().stepTerminalTab(-1);
    EXPECT_EQ(state().front, s1);
    drawer().selectTerminalTab(TerminalTabID::server(filekitcore::SFTPConnectionID()));
    drawer().selectTerminalTab(TerminalTabID::local(filekitcore::Uuid::random()));
    EXPECT_EQ(state().front, s1);
    // A copy of a record is a copy.
    auto copy = drawer().terminalTab(s1);
    copy->title = "anders";
    EXPECT_EQ(state().serverTabs[0].title, "eins.example");
    // With one tab, stepping does nothing.
    state().localOrder = {a};
    state().serverTabs.clear();
    state().front = a;
    drawer().stepTerminalTab(1);
    EXPECT_EQ(state().front, a);
}

// The window as a person sees it with the drawer open on a bash prompt, light and dark.
class TerminalDrawerPictureTest : public TerminalDrawerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TerminalDrawerPictureTest, WindowWithTheDrawerAndABashPrompt) {
    const auto before = desktopPrefersDark();
    setDesktopPrefersDark(GetParam());
    for (auto name : {"Briefe", "Fotos", "Projekte"}) write(temp.path() / "left" / name / ".keep", "");
    for (auto name : {"Einkauf.txt", "notizen.md"}) write(temp.path() / "left" / name, std::string(1234, 'x'));
    openWindow(true, QSize(1100, 760));
    window->reapplyAppearance();
    showWithPrompt();
    session().hostView().send("ls\r");
    ASSERT_TRUE(pumpUntil([&] { return screenContains(session().hostView(), "notizen.md"); }));
    pump();
    EXPECT_TRUE(saveScreenshot(*window, GetParam() ? "terminal-drawer-window-dark" : "terminal-drawer-window-light"));
    setDesktopPrefersDark(before);
}

INSTANTIATE_TEST_SUITE_P(Looks, TerminalDrawerPictureTest, ::testing::Bool());

// The launch values: the shell, the version and the error number.
class TerminalLaunchTest : public ::testing::Test {
protected:
    platform::testing::TempFolder temp;
};

TEST_F(TerminalLaunchTest, TheShellFallsBackToAWorkingOne) {
    const fs::path folder = temp.path();
    const std::string plain = (folder / "plain").string();
    std::ofstream(plain) << "#!/bin/sh\n";
    const std::string runnable = (folder / "zsh").string();
    std::ofstream(runnable) << "#!/bin/sh\n";
    ::chmod(runnable.c_str(), 0755);
    const struct {
        std::optional<std::string> variable;
        std::optional<std::string> user;
        std::string want;
    } table[] = {
        {runnable, "/bin/sh", runnable},
        {std::nullopt, "/bin/sh", "/bin/sh"},
        {"", "/bin/sh", "/bin/sh"},
        {folder.string(), std::nullopt, "/bin/bash"},
        {plain, (folder / "missing").string(), "/bin/bash"},
    };
    for (const auto& row : table)
        EXPECT_EQ(TerminalLaunch::resolvedShellPath(row.variable, row.user), row.want) << row.variable.value_or("(unset)");
    ScopedVariable unset("SHELL", std::nullopt);
    EXPECT_TRUE(TerminalLaunch::resolvedShellPath().starts_with("/"));
}

TEST_F(TerminalLaunchTest, VersionAndErrorNumbers) {
    EXPECT_EQ(TerminalLaunch::appVersion(std::nullopt), "0");
    EXPECT_EQ(TerminalLaunch::appVersion(temp.path().string()), "0");
    std::ofstream(temp.path() / "app-info.json") << R"({"identifier":"quintaris.zorvik","build":"7"})";
    EXPECT_EQ(TerminalLaunch::appVersion(temp.path().string()), "0");
    std::ofstream(temp.path() / "app-info.json") << R"({"shortVersion":"2.4"})";
    EXPECT_EQ(TerminalLaunch::appVersion(temp.path().string()), "2.4");

    EXPECT_EQ(TerminalLaunch::errnoOf(TerminalLaunchError::noApplicationSupport()), EIO);
    EXPECT_EQ(TerminalLaunch::errnoOf(terminal::ShellIntegrationError::missingHookScript("hooks.bash")), EIO);
    EXPECT_EQ(TerminalLaunch::errnoOf(terminal::TerminalFileError(EACCES, "/x")), EACCES);
}

TEST_F(TerminalLaunchTest, AnUnwritableSessionFolderFailsWithItsError) {
    ScopedVariable shell("SHELL", "/bin/bash");
    ScopedVariable resources("ZORVIK_RESOURCES", ZORVIK_SOURCE_RESOURCES);
    // The application's folder is a file: no session folder can be made below it.
    std::ofstream(filekitcore::AppSupportFolder::url(temp.path())) << "x";
    auto spec = TerminalLaunch::make(temp.path(), temp.path());
    ASSERT_FALSE(spec.has_value());
    EXPECT_EQ(TerminalLaunch::errnoOf(spec.error()), ENOTDIR);
    // A folder that can be written gets a session folder with the wrapper in it.
    fs::remove(filekitcore::AppSupportFolder::url(temp.path()));
    spec = TerminalLaunch::make(temp.path(), temp.path());
    ASSERT_TRUE(spec.has_value()) << spec.error().base().describe();
    EXPECT_EQ(spec->directory.parent_path(),
              filekitcore::AppSupportFolder::url(temp.path()) / "terminal" / std::to_string(::getpid()));
    EXPECT_TRUE(fs::exists(spec->directory / "bash" / "rc"));
    EXPECT_EQ(spec->kind, terminal::ShellKind::bash());
    EXPECT_TRUE(spec->mark.has_value());
    terminal::ShellIntegration::removeSessionDirectory(spec->directory);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
