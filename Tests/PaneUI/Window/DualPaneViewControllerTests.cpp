#include "PaneUI/Window/WindowFixture.h"

#include "Commands/Undo/UndoMenuTitle.h"
#include "Commands/Undo/UndoStack.h"
#include "PaneUI/FunctionBar/FunctionKeyBar.h"
#include "PaneUI/FunctionBar/FunctionKeyTile.h"
#include "PaneUI/PaneView/FilterBarView.h"
#include "PaneUI/PathBar/PathBarControls.h"
#include "PaneUI/PathBar/PathBarView.h"
#include "PaneUI/Preview/PreviewView.h"
#include "PaneUI/PaneView/QuickSearchOverlay.h"
#include "PaneUI/StatusLine/StatusLineView.h"
#include "PaneUI/FileTable/PaneColumn.h"
#include "PaneUI/FileTable/PaneTableController.h"
#include "PaneUI/FileTable/PaneTableHeaderView.h"
#include "PaneUI/Support/Screenshots.h"
#include "PaneUI/Themes/ThemeAppearance.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/TerminalCoupling/TerminalDrawerController.h"

#include <QHeaderView>
#include <QScrollBar>

#include <QInputMethodEvent>
#include <QSplitter>

#include <gtest/gtest.h>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using namespace zorvik::paneui::testing;
using commands::CommandID;
using commands::PaneSide;

class WindowTest : public WindowFixture {
protected:
    // Left: "left" with a, b, c, d and the folder "sub"; right: the empty folder "right".
    void openDefault() {
        for (auto name : {"a", "b", "c", "d"}) write(temp.path() / "left" / name, name);
        write(temp.path() / "left" / "sub" / "inner", "inner");
        dir("right");
        open(folder("left"), folder("right"));
    }
    std::filesystem::path left(const std::string& name) { return temp.path() / "left" / name; }
    std::filesystem::path right(const std::string& name) { return temp.path() / "right" / name; }
    bool shows(PaneStore& pane, const std::string& name) { return entry(pane, name).has_value(); }
    // Opens the left pane's filter bar and puts the keyboard into its field.
    FilterPatternField& focusFilterField() {
        pane(PaneSide::left).toggleFilterBar();
        pump();
        FilterPatternField& field = pane(PaneSide::left).filterBar().field();
        field.setFocus();
        EXPECT_TRUE(pumpUntil([&] { return field.hasFocus(); }));
        return field;
    }
};

TEST_F(WindowTest, TheRoadOfAKeyRunsRealJobs) {
    openDefault();
    PaneStore& l = store->left();
    PaneStore& r = store->right();

    // Down, Down, Space and Insert mark two entries below the top.
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    press(Qt::Key_Space);
    press(Qt::Key_Insert);
    ASSERT_TRUE(pumpUntil([&] { return l.pane().marked.size() == 2; }));
    const std::vector<std::string> copied = markedNames(l);

    // F5 copies them into the other pane's folder; both panes show them.
    press(Qt::Key_F5);
    ASSERT_TRUE(awaitOperation(
        [&] { return std::ranges::all_of(copied, [&](const std::string& n) { return onDisk(right(n)); }); },
        [&] { return std::ranges::all_of(copied, [&](const std::string& n) { return shows(r, n); }); }));
    for (const auto& name : copied) EXPECT_TRUE(shows(l, name)) << name;

    // Tab switches the active side; outlines and focus follow.
    press(Qt::Key_Tab);
    ASSERT_TRUE(pumpUntil([&] { return table(PaneSide::right).hasFocus(); }));
    EXPECT_EQ(store->activeSide(), PaneSide::right);
    EXPECT_TRUE(pane(PaneSide::right).isPaneActive());
    EXPECT_FALSE(pane(PaneSide::left).isPaneActive());
    press(Qt::Key_Tab);
    ASSERT_TRUE(pumpUntil([&] { return table(PaneSide::left).hasFocus(); }));
    EXPECT_TRUE(pane(PaneSide::left).isPaneActive());

    // Return enters a folder, Backspace goes up again.
    cursorOn(l, "sub");
    pump();
    press(Qt::Key_Return);
    ASSERT_TRUE(pumpUntil([&] { return shows(l, "inner"); }));
    press(Qt::Key_Backspace);
    ASSERT_TRUE(pumpUntil([&] { return shows(l, "sub") && shows(l, "a"); }));

    // Ctrl+T opens a tab.
    const auto tabs = l.stack().tabs.size();
    press(Qt::Key_T, Qt::ControlModifier);
    ASSERT_TRUE(pumpUntil([&] { return l.stack().tabs.size() == tabs + 1; }));
    ASSERT_TRUE(pumpUntil([&] { return shows(l, "d"); }));

    // F8 moves the cursor's entry into the test's own trash.
    cursorOn(l, "d");
    pump();
    presenter->confirmAnswers = {true, true};
    press(Qt::Key_F8);
    ASSERT_TRUE(awaitOperation([&] { return !onDisk(left("d")); }, [&] { return !shows(l, "d"); }));
    EXPECT_TRUE(onDisk(temp.path() / "data" / "Trash" / "files" / "d"));

    // Ctrl+Z undoes the newest operation first (the trash), then the copy.
    press(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(awaitOperation([&] { return onDisk(left("d")); }));
    press(Qt::Key_Z, Qt::ControlModifier);
    ASSERT_TRUE(awaitOperation(
        [&] { return std::ranges::none_of(copied, [&](const std::string& n) { return onDisk(right(n)); }); }));
    for (const auto& name : copied) EXPECT_TRUE(onDisk(left(name))) << name;
}

// The window hears of a job's end when the queue publishes it, not only at the tracker's next
// poll: here the manual clock never moves, so the pause after the first poll never ends alone.
TEST_F(WindowTest, AJobsEndReachesTheWindowWithoutWaitingOutThePauseBetweenPolls) {
    // Large enough that the first poll, made as the job is tracked, finds the copy still running.
    write(left("big"), std::string(std::size_t{32} << 20, 'x'));
    openDefault();
    cursorOn(store->left(), "big");
    pump();
    press(Qt::Key_F5);
    ASSERT_TRUE(pumpUntil([&] { return !store->jobs().jobs().empty(); }));
    const auto id = store->jobs().jobs().front().id;
    ASSERT_EQ(jobs->awaitCompletion(id), filekitcore::JobState::completed);
    EXPECT_TRUE(pumpUntil([&] { return !store->hasRunningJobs(); })) << "the window still shows the copy running";
    EXPECT_EQ(store->jobs().jobs().front().state, filekitcore::JobState::completed);
    EXPECT_EQ(std::filesystem::file_size(right("big")), std::size_t{32} << 20);
}

TEST_F(WindowTest, ChordsTypedFasterThanASlowHandlerKeepTheirOrder) {
    openDefault();
    PaneTableView& view = table(PaneSide::left);
    std::vector<std::string> seen;
    std::vector<KeyChordReply> held;
    view.onKeyChord = [&](const commands::KeyChord& chord, KeyChordReply reply) {
        seen.push_back(chord.key().text());
        held.push_back(std::move(reply));
    };
    const std::string letters = "abcdefghijklmnopqrstuvwxy";
    for (int round = 0; round < 2; ++round) {
        for (char c : letters) QTest::keyClick(&view, c);
    }
    // One chord waits for its answer; the 49 after it wait their turn.
    ASSERT_EQ(seen.size(), 1U);
    for (std::size_t i = 0; i < 50; ++i) {
        ASSERT_EQ(held.size(), i + 1);
        std::exchange(held[i], nullptr)(true);
        pump();
    }
    ASSERT_EQ(seen.size(), 50U);
    for (std::size_t i = 0; i < 50; ++i) EXPECT_EQ(seen[i], std::string(1, letters[i % letters.size()])) << i;
}

TEST_F(WindowTest, TheFilterFieldGivesUpBoundFunctionKeysOnly) {
    openDefault();
    PaneStore& l = store->left();
    cursorOn(l, "a");
    FilterPatternField& field = focusFilterField();

    // Letters and an unbound function key stay with the field.
    QTest::keyClicks(&field, "zq");
    press(Qt::Key_F12);
    pump();
    EXPECT_EQ(field.text(), "zq");

    // While an input method composes, a bound key is left alone.
    QInputMethodEvent composing(QStringLiteral("ka"), {});
    QApplication::sendEvent(&field, &composing);
    EXPECT_FALSE(window->consumesFilterFieldChord(QKeyEvent(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier)));
    QInputMethodEvent committed(QString(), {});
    QApplication::sendEvent(&field, &committed);

    // The bound F5 runs the copy through the pane's chord queue, the field keeps the keyboard.
    field.clear();
    pane(PaneSide::left).dismissFilterBar();
    pump();
    focusFilterField();
    cursorOn(l, "a");
    pump();
    press(Qt::Key_F5);
    EXPECT_TRUE(awaitOperation([&] { return onDisk(right("a")); }));
    EXPECT_TRUE(field.text().isEmpty());
}

TEST_F(WindowTest, ActivityFollowsTheActiveSideAndTheWindowKeyState) {
    openDefault();
    // The look table: active side, key window, terminal never holding the keyboard here.
    EXPECT_TRUE(pane(PaneSide::left).isActiveSide());
    EXPECT_TRUE(pane(PaneSide::left).isPaneActive());
    EXPECT_FALSE(pane(PaneSide::left).isPaneSource());
    EXPECT_FALSE(pane(PaneSide::right).isActiveSide());
    EXPECT_FALSE(pane(PaneSide::right).isPaneActive());

    // Resigning key: no pane is active or source, the left side stays active and keeps the message.
    store->post({"Hallo", false, commands::TransientStatus::defaultDuration});
    pump();
    EXPECT_EQ(pane(PaneSide::left).statusLine().transientText(), "Hallo");
    QEvent deactivate(QEvent::WindowDeactivate);
    QApplication::sendEvent(window.get(), &deactivate);
    EXPECT_FALSE(window->isWindowKey());
    EXPECT_FALSE(pane(PaneSide::left).isPaneActive());
    EXPECT_FALSE(pane(PaneSide::left).isPaneSource());
    EXPECT_TRUE(pane(PaneSide::left).isActiveSide());
    EXPECT_EQ(pane(PaneSide::left).statusLine().transientText(), "Hallo");
    const int resyncs = window->windowActivationResyncCount();
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(window.get(), &activate);
    EXPECT_TRUE(window->isWindowKey());
    EXPECT_TRUE(pane(PaneSide::left).isPaneActive());
    EXPECT_EQ(window->windowActivationResyncCount(), resyncs + 1);

    // Two side changes in one turn render once, with the latest side; the message moves along.
    const int renders = window->mirrorRenderCount();
    store->setActiveSide(PaneSide::right);
    store->setActiveSide(PaneSide::left);
    store->setActiveSide(PaneSide::right);
    pump();
    EXPECT_EQ(window->mirrorRenderCount(), renders + 1);
    EXPECT_TRUE(pane(PaneSide::right).isPaneActive());
    EXPECT_FALSE(pane(PaneSide::left).isPaneActive());
    EXPECT_TRUE(table(PaneSide::right).hasFocus());
    EXPECT_EQ(pane(PaneSide::right).statusLine().transientText(), "Hallo");
    EXPECT_FALSE(pane(PaneSide::left).statusLine().transientText());
}

TEST_F(WindowTest, AClickOnTheChromeNavigatesAndLeavesTheKeyboardWithThePanesList) {
    write(temp.path() / "right" / "x", "x");
    write(temp.path() / "right" / "y", "y");
    openDefault();
    ASSERT_TRUE(pumpUntil([&] { return shows(store->right(), "y"); }));
    // A click on the left pane's own station "left" (the last one) while its list has the keyboard.
    PathBarPathControl& leftCrumbs = pane(PaneSide::left).pathBar().pathControl();
    QTest::mouseClick(leftCrumbs.buttons().back(), Qt::LeftButton);
    pump();
    EXPECT_TRUE(table(PaneSide::left).hasFocus());

    // A station of the other pane: that pane goes to the folder and its list takes the keyboard.
    pane(PaneSide::right).pathBar().show();
    PathBarPathControl& crumbs = pane(PaneSide::right).pathBar().pathControl();
    ASSERT_GE(crumbs.buttons().size(), 2u);
    QTest::mouseClick(crumbs.buttons().back(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return table(PaneSide::right).hasFocus(); }));
    EXPECT_EQ(store->activeSide(), PaneSide::right);
    // Arrow keys and function keys work in that list at once, and Tab switches panes.
    const auto before = store->right().pane().cursor;
    press(Qt::Key_Down);
    ASSERT_TRUE(pumpUntil([&] { return store->right().pane().cursor != before; }));
    press(Qt::Key_F9);
    ASSERT_TRUE(pumpUntil([&] { return pane(PaneSide::right).filterBarExplicitlyOpen(); }));
    pane(PaneSide::right).toggleFilterBar();
    pane(PaneSide::right).focus();
    ASSERT_TRUE(pumpUntil([&] { return table(PaneSide::right).hasFocus(); }));
    press(Qt::Key_Tab);
    ASSERT_TRUE(pumpUntil([&] { return store->activeSide() == PaneSide::left; }));
    EXPECT_TRUE(table(PaneSide::left).hasFocus());

    // The volume menu opened by a click hands the keyboard back to its pane's list when it closes.
    PathBarPopUpButton& volumes = pane(PaneSide::right).pathBar().volumePopUp();
    QTest::mouseClick(&volumes, Qt::LeftButton);
    ASSERT_EQ(PathBarView::trackingMenu(), volumes.volumeMenu());
    QTest::keyClick(volumes.volumeMenu(), Qt::Key_Escape);
    // (The offscreen platform does not give the window its activation back after a pop-up.)
    EXPECT_TRUE(pumpUntil([&] { return window->focusWidget() == &table(PaneSide::right); }));
}

TEST_F(WindowTest, TheHiddenEntriesMarkGoesOnItsTileOnly) {
    keymap.bindings[*commands::KeyChord::parse("F4")] = CommandID::toggleHiddenEntries;
    openDefault();
    auto checked = [&] {
        std::vector<int> keys;
        for (FunctionKeyTile* tile : window->functionBar().tiles()) {
            if (tile->model().isChecked) keys.push_back(*tile->model().key);
        }
        return keys;
    };
    store->setShowsHiddenEntries(true);
    pump();
    EXPECT_EQ(checked(), std::vector<int>{4});
    store->setShowsHiddenEntries(false);
    pump();
    EXPECT_TRUE(checked().empty());

    store->setShowsExtensionColumn(true);
    pump();
    EXPECT_TRUE(pane(PaneSide::left).table().extensionColumnVisible());
    EXPECT_TRUE(pane(PaneSide::right).table().extensionColumnVisible());
}

TEST_F(WindowTest, UndoAndRedoItems) {
    openDefault();
    auto undo = window->undoItemState();
    EXPECT_FALSE(undo.enabled);
    EXPECT_EQ(undo.title, commands::UndoMenuTitle::text(nullptr));
    EXPECT_FALSE(window->redoItemState().enabled);

    cursorOn(store->left(), "a");
    pump();
    press(Qt::Key_F5);
    ASSERT_TRUE(awaitOperation([&] { return onDisk(right("a")); }, [&] { return store->undo().top() != nullptr; }));
    undo = window->undoItemState();
    EXPECT_TRUE(undo.enabled);
    EXPECT_EQ(undo.title, commands::UndoMenuTitle::text(store->undo().top()));
    EXPECT_NE(undo.title, commands::UndoMenuTitle::text(nullptr));

    // A focused text field has its own undo, and the title for no record.
    FilterPatternField& field = focusFilterField();
    QTest::keyClicks(&field, "x");
    undo = window->undoItemState();
    EXPECT_TRUE(undo.enabled);
    EXPECT_EQ(undo.title, commands::UndoMenuTitle::text(nullptr));
    window->undo();
    EXPECT_TRUE(field.text().isEmpty());
    EXPECT_TRUE(window->redoItemState().enabled);
    window->redo();
    EXPECT_EQ(field.text(), "x");
    EXPECT_TRUE(onDisk(right("a")));

    // Back in the table, Undo pressed twice quickly starts one undo.
    field.clear();
    pane(PaneSide::left).dismissFilterBar();
    window->focusActivePane();
    pump();
    window->undo();
    EXPECT_TRUE(window->isUndoInFlight());
    window->undo();
    ASSERT_TRUE(awaitOperation([&] { return !onDisk(right("a")); }, [&] { return !window->isUndoInFlight(); }));
    EXPECT_FALSE(onDisk(right("a")));
    EXPECT_TRUE(store->undo().records().empty());
}

TEST_F(WindowTest, WindowCommands) {
    openDefault();
    std::vector<bool> told;
    window->onFunctionBarVisibilityChange = [&](bool visible) { told.push_back(visible); };
    window->setFunctionBarVisible(true);
    EXPECT_TRUE(told.empty());
    ASSERT_TRUE(run(CommandID::toggleFunctionBar).has_value());
    EXPECT_TRUE(window->isFunctionBarHidden());
    ASSERT_TRUE(run(CommandID::toggleFunctionBar).has_value());
    EXPECT_FALSE(window->isFunctionBarHidden());
    EXPECT_EQ(told, (std::vector<bool>{false, true}));

    ASSERT_TRUE(run(CommandID::toggleFilter).has_value());
    EXPECT_TRUE(pane(PaneSide::left).filterBarExplicitlyOpen());
    ASSERT_TRUE(run(CommandID::toggleFilter).has_value());
    EXPECT_FALSE(pane(PaneSide::left).filterBarExplicitlyOpen());

    // Commands with nothing to act on (no preview plan, no terminal) are refused, not run.
    for (const auto& id : {CommandID::previewAsText, CommandID::clearTerminal}) {
        EXPECT_FALSE(run(id).has_value()) << id.rawValue;
    }
    // Without a window every action does nothing.
    auto commands = PaneUICommands::make([] { return nullptr; });
    ASSERT_EQ(commands.size(), 16U);
    std::optional<commands::CommandContext> context;
    store->context([&](commands::CommandContext c) { context = std::move(c); });
    ASSERT_TRUE(pumpUntil([&] { return context.has_value(); }));
    bool ended = false;
    commands.front().run(*context, *store, [&](commands::CommandResult) { ended = true; });
    EXPECT_TRUE(ended);
    EXPECT_FALSE(window->isFunctionBarHidden());
}

TEST_F(WindowTest, ResettingColumnWidthsCentresTheDivider) {
    openDefault();
    window->paneSplit().setSizes({300, 700});
    window->resetColumnWidths();
    const QList<int> sizes = window->paneSplit().sizes();
    EXPECT_LE(std::abs(sizes[0] - sizes[1]), 1);
}

// Every tile is enabled exactly when its command can run now, as its menu item is: F4 (edit) on
// a folder is greyed, on a file it is not.
TEST_F(WindowTest, EveryFunctionKeyTileIsEnabledAsItsCommandIs) {
    openDefault();
    const auto tileStates = [&] {
        std::vector<std::pair<int, bool>> out;
        for (FunctionKeyTile* tile : window->functionBar().tiles()) out.emplace_back(*tile->model().key,
                                                                                   tile->model().isEnabled && tile->model().state != FunctionKeyTileModel::State::unbound);
        return out;
    };
    const auto commandStates = [&] {
        std::optional<commands::CommandContext> context;
        store->context([&](commands::CommandContext c) { context = std::move(c); });
        EXPECT_TRUE(pumpUntil([&] { return context.has_value(); }));
        std::vector<std::pair<int, bool>> out;
        for (FunctionKeyTile* tile : window->functionBar().tiles()) {
            const commands::Command* command =
                tile->model().commandID ? store->registry().find(*tile->model().commandID) : nullptr;
            out.emplace_back(*tile->model().key, command != nullptr && command->hasHandler() &&
                                                     (!command->isEnabled || command->isEnabled(*context)));
        }
        return out;
    };
    const auto f4 = [&] { return window->functionBar().tiles()[3]->model(); };
    ASSERT_EQ(f4().commandID, commands::CommandID::edit);

    // The bar hears of a cursor later; before, it may still show the state of the row the pane
    // opened on, where F4 is greyed as well.
    cursorOn(store->left(), "sub");
    ASSERT_TRUE(pumpUntil([&] { return tileStates() == commandStates(); }))
        << ::testing::PrintToString(tileStates()) << " vs " << ::testing::PrintToString(commandStates());
    EXPECT_FALSE(f4().isEnabled) << "F4 stays enabled on a folder";
    cursorOn(store->left(), "b");
    ASSERT_TRUE(pumpUntil([&] { return tileStates() == commandStates(); }))
        << ::testing::PrintToString(tileStates()) << " vs " << ::testing::PrintToString(commandStates());
    EXPECT_TRUE(f4().isEnabled);
}

TEST_F(WindowTest, ShiftSwitchesTheBarAndATileClickTakesTheKeysRoad) {
    openDefault();
    auto f5Title = [&] { return window->functionBar().tiles()[4]->model().title; };
    const std::string plain = f5Title();
    QTest::keyPress(&table(PaneSide::left), Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_NE(f5Title(), plain);
    QTest::keyRelease(&table(PaneSide::left), Qt::Key_Shift, Qt::NoModifier);
    EXPECT_EQ(f5Title(), plain);

    // A click on F5 copies through the active pane's chord queue, as the key does.
    cursorOn(store->left(), "b");
    // The tile is enabled once the bar has heard of the new cursor.
    ASSERT_TRUE(pumpUntil([&] { return window->functionBar().tiles()[4]->model().isEnabled; }));
    ASSERT_TRUE(window->functionBar().tiles()[4]->processClick(Qt::NoModifier, 1));
    EXPECT_TRUE(awaitOperation([&] { return onDisk(right("b")); }));
}

TEST_F(WindowTest, PaletteJumpsAndTheirRefusals) {
    openDefault();
    EXPECT_EQ(DualPaneViewController::otherSideRefusal(true, false), "Die Gegenseite zeigt die Vorschau");
    EXPECT_EQ(DualPaneViewController::otherSideRefusal(false, false), "Die Gegenseite zeigt einen Server");
    EXPECT_FALSE(DualPaneViewController::otherSideRefusal(false, true));

    commands::PaneStore* took = window->jumpToPaletteFolder(folder("left/sub"), PaletteActivation::otherSide);
    EXPECT_EQ(took, &store->right());
    ASSERT_TRUE(pumpUntil([&] { return shows(store->right(), "inner") && table(PaneSide::right).hasFocus(); }));
    EXPECT_EQ(store->activeSide(), PaneSide::right);

    const auto tabs = store->right().stack().tabs.size();
    EXPECT_EQ(window->jumpToPaletteFolder(folder("left"), PaletteActivation::newTab), &store->right());
    EXPECT_EQ(store->right().stack().tabs.size(), tabs + 1);

    store->setQuickViewSide(PaneSide::left);
    pump();
    EXPECT_EQ(window->jumpToPaletteFolder(folder("right"), PaletteActivation::otherSide), nullptr);
    ASSERT_TRUE(store->transientStatus());
    EXPECT_EQ(store->transientStatus()->text, "Die Gegenseite zeigt die Vorschau");
}

TEST_F(WindowTest, APaletteChangeReappliesTheAppearanceOnce) {
    openDefault();
    const int before = window->appearanceReapplyCount();
    QEvent change(QEvent::ApplicationPaletteChange);
    QApplication::sendEvent(window.get(), &change);
    QEvent theme(QEvent::ThemeChange);
    QApplication::sendEvent(window.get(), &theme);
    pump();
    EXPECT_EQ(window->appearanceReapplyCount(), before + 1);
    // The walk reached every view of the window, each once.
    EXPECT_EQ(window->lastContrastWalkCount(), window->findChildren<QWidget*>().size() + 1);
}

// The window at its smallest: every column of a listing stays in view with its text whole, and the
// name column is the last to give way.
TEST_F(WindowTest, AtTheMinimumSizeEveryColumnStaysInView) {
    for (auto name : {"Briefe", "Fotos"}) write(temp.path() / "home" / name / ".keep", "");
    for (auto name : {"Einkaufsliste-Wochenende.txt", "Rechnung-2026.pdf", "Urlaub.jpg"}) {
        write(temp.path() / "home" / name, std::string(1234, 'x'));
    }
    open(folder("home"), folder("home"), QSize(640, 500));
    markNamed(store->left(), {"Fotos", "Urlaub.jpg"});
    pump();
    for (const PaneSide side : {PaneSide::left, PaneSide::right}) {
        PaneTableController& columns = pane(side).table();
        const PaneTableHeaderView& header = columns.headerView();
        int used = 0;
        for (int section = 0; section < header.count(); ++section) {
            if (!header.isSectionHidden(section)) used += header.sectionSize(section);
        }
        EXPECT_LE(used, table(side).viewport()->width());
        EXPECT_EQ(table(side).horizontalScrollBar()->maximum(), 0);
        // The name keeps at least the room of any other column.
        for (PaneColumn other : {PaneColumn::kind, PaneColumn::size, PaneColumn::date}) {
            if (columns.hasColumn(other)) {
                EXPECT_GE(columns.columnWidth(PaneColumn::name), columns.columnWidth(other));
            }
        }
    }
    for (const bool dark : {false, true}) {
        setDesktopPrefersDark(dark);
        window->update();
        pump();
        EXPECT_TRUE(saveScreenshot(*window, QStringLiteral("dual-pane-minimum-") + (dark ? "dark" : "light")));
    }
    setDesktopPrefersDark(std::nullopt);
}

// At the window's first size the panes show about as many rows as the font allows: every row is
// one line of the body font with the row's air, not a height drawn for another face.
TEST_F(WindowTest, RowsAreAsHighAsTheFontNeeds) {
    for (int i = 0; i < 40; ++i) write(temp.path() / "many" / ("Datei-" + std::to_string(100 + i) + ".txt"), "x");
    // 1100 × 700 less the menu bar and the toolbar above the panes.
    open(folder("many"), folder("many"), QSize(1100, 600));
    pump();
    PaneTableView& view = table(PaneSide::left);
    EXPECT_EQ(view.rowRect(0).height(), ZorvikTheme::listRowHeight());
    EXPECT_EQ(pane(PaneSide::left).table().headerView().height(), ZorvikTheme::listHeaderHeight());
    EXPECT_GE(pane(PaneSide::left).table().visibleRowCount(), 17);
    EXPECT_TRUE(saveScreenshot(*window, "dual-pane-rows"));
}

TEST_F(WindowTest, Screenshot) {
    for (auto name : {"Briefe", "Fotos", "Projekte"}) write(temp.path() / "home" / name / ".keep", "");
    for (auto name : {"Einkauf.txt", "Rechnung-2026.pdf", "notizen.md", "Urlaub.jpg"}) {
        write(temp.path() / "home" / name, std::string(1234, 'x'));
    }
    for (auto name : {"main.cpp", "README.md", "CMakeLists.txt"}) write(temp.path() / "code" / name, "int x;\n");
    open(folder("home"), folder("code"), QSize(1100, 520));
    markNamed(store->left(), {"Fotos", "notizen.md"});
    pump();
    EXPECT_TRUE(saveScreenshot(*window, "dual-pane"));
}

TEST_F(WindowTest, TheSettingsReachTheWindowThroughItsSettingsInterface) {
    openDefault();
    WindowSettingsHost& host = *window;
    std::vector<bool> told;
    host.setOnFunctionBarVisibilityChange([&](bool visible) { told.push_back(visible); });
    host.setFunctionBarVisible(false);
    ASSERT_TRUE(run(CommandID::toggleFunctionBar).has_value());
    EXPECT_EQ(told, (std::vector<bool>{false, true}));
    host.setTerminalHeight(-40);
    host.setTerminalOptionKey(TerminalOptionKey::right);
    host.setPreviewWrapsLines(false);
    EXPECT_EQ(window->terminal().state().height, 0);
    EXPECT_EQ(window->viewSettings().terminalOptionKey, TerminalOptionKey::right);
    EXPECT_FALSE(pane(PaneSide::left).previewView().wrapsLines());
    EXPECT_FALSE(pane(PaneSide::right).previewView().wrapsLines());
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
