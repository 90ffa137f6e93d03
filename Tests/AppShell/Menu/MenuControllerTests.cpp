// The menu's command controller over a real workspace store: the cache behind the enabled states
// and its deadline, the check marks and titles read when a menu opens, and commands chosen from
// the menu running through the store.

#include "AppShell/Menu/MenuTesting.h"

#include <QLineEdit>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using namespace testing;
using commands::CommandID;
namespace stdfs = std::filesystem;

class MenuController : public MenuFixture {};

TEST_F(MenuController, HangingContextsKeepTheCacheUntilTheCapThenEveryItemCountsAsEnabled) {
    buildMenu();
    // No way back yet: the settled cache disables it.
    EXPECT_FALSE(enabled(CommandID::back));
    EXPECT_TRUE(enabled(CommandID::copy));

    for (int hanging = 1; hanging <= 3; ++hanging) {
        refreshPastTheDeadline();
        EXPECT_EQ(controller().abandonedProbes(), hanging);
        EXPECT_FALSE(enabled(CommandID::back)) << "the old cache stays after " << hanging;
    }
    refreshPastTheDeadline();
    EXPECT_EQ(controller().abandonedProbes(), 4);
    EXPECT_TRUE(controller().cachedStates().empty());
    EXPECT_TRUE(enabled(CommandID::back));

    // A fifth refresh asks nothing: it ends without a deadline to wait for.
    controller().scheduleRefresh();
    ASSERT_TRUE(settleRefreshes());
    EXPECT_EQ(controller().abandonedProbes(), 4);

    // One late answer lowers the count, and the next refresh probes again.
    holds.front()->release();
    ASSERT_TRUE(pumpUntil([&] { return controller().abandonedProbes() == 3; }));
    const auto deadline = clock.now() + CommandMenuController::contextTimeout;
    controller().scheduleRefresh();
    queue.drain();
    EXPECT_TRUE(clock.waitForSleeperUntil(deadline, std::chrono::seconds(10)));
    for (auto& hold : holds) hold->release();
    ASSERT_TRUE(settleRefreshes());
    EXPECT_EQ(controller().abandonedProbes(), 0);
    EXPECT_FALSE(enabled(CommandID::back));

    // The store refuses what the menu let through while it knew nothing, and the menu beeps.
    controller().run(CommandID::back);
    ASSERT_TRUE(pumpUntil([&] { return beeps == 1; }));
}

TEST_F(MenuController, RequestsDuringARefreshLeadToExactlyOneMorePass) {
    buildMenu();
    const int before = helpChecks;
    holdContexts();
    controller().scheduleRefresh();
    queue.drain();
    controller().scheduleRefresh();
    controller().scheduleRefresh();
    holds.back()->release();
    ASSERT_TRUE(settleRefreshes());
    EXPECT_EQ(helpChecks - before, 2);
}

TEST_F(MenuController, CheckMarksFollowTheWorkspaceAndTheWindow) {
    buildMenu();
    store->setShowsHiddenEntries(true);
    store->setShowsExtensionColumn(true);
    store->source().setSort(commands::SortSpec{commands::SortKey::size, false});
    host.representation = paneui::WindowMenuHost::PreviewRepresentation::hex;
    host.terminalVisible = true;
    host.functionBarHidden = true;
    const struct {
        CommandID id;
        bool checked;
    } cases[] = {{CommandID::toggleHiddenEntries, true}, {CommandID::toggleExtensionColumn, true},
                 {CommandID::sortBySize, true},          {CommandID::sortByName, false},
                 {CommandID::toggleSortDescending, true}, {CommandID::previewAsHex, true},
                 {CommandID::previewAsText, false},      {CommandID::toggleTerminal, true},
                 {CommandID::toggleFunctionBar, false},  {CommandID::toggleQuickView, false},
                 {CommandID::toggleTabLock, false},      {CommandID::toggleEditorFullWidth, false}};
    for (QMenu* menu : bar->findChildren<QMenu*>()) controller().validate(*menu);
    for (const auto& c : cases) {
        QAction* action = item(c.id);
        if (action == nullptr) continue;  // a command of the main window, which comes with it
        EXPECT_EQ(action->isChecked(), c.checked) << c.id.rawValue;
    }
}

TEST_F(MenuController, InAnArchiveTabTheWriteProtectionItemIsCheckedRetitledAndDisabled) {
    buildMenu();
    QAction* protection = bar->findChild<QAction*>(MainMenu::writeProtectionItemIdentifier);
    ASSERT_NE(protection, nullptr);
    EXPECT_TRUE(controller().validate(*protection));
    EXPECT_FALSE(protection->isChecked());
    protection->trigger();
    EXPECT_TRUE(store->source().stack().active().userWriteProtected);
    controller().validate(*protection);
    EXPECT_TRUE(protection->isChecked());
    EXPECT_EQ(unmarked(*protection), "Schreibschutz");

    store->source().mutateStack([](commands::PaneStack& stack) {
        stack.active().userWriteProtected = false;
        stack.active().pane.location.path = FSPath(FSEndpoint::archive(ArchiveID()), "/inner");
    });
    EXPECT_FALSE(controller().validate(*protection));
    EXPECT_TRUE(protection->isChecked());
    EXPECT_EQ(unmarked(*protection), "Archiv, immer schreibgeschützt");
}

TEST_F(MenuController, ALineEditWithTheFocusTakesSelectAllAndItsEditingChords) {
    commands::Keymap keymap = store->keymap();
    keymap.bindings[*commands::KeyChord::parse("cmd+left")] = CommandID::parent;
    store->setKeymap(keymap);
    buildMenu();
    QWidget window;
    auto* field = new QLineEdit("Entwurf", &window);
    (new QVBoxLayout(&window))->addWidget(field);
    window.show();
    field->setFocus();
    ASSERT_EQ(window.focusWidget(), field);
    keyWindow = &window;

    QAction* markAll = item(CommandID::markAll);
    EXPECT_TRUE(controller().validate(*markAll));
    EXPECT_EQ(unmarked(*markAll), "Alles auswählen");
    markAll->trigger();
    EXPECT_EQ(field->selectedText(), "Entwurf");
    // A chord that the field handles itself disables its command's item.
    EXPECT_FALSE(enabled(CommandID::parent));
    // Another window has the keyboard: commands that open no window of their own stay off.
    EXPECT_FALSE(enabled(CommandID::copy));
    EXPECT_TRUE(enabled(CommandID::help));

    keyWindow = nullptr;
    EXPECT_TRUE(controller().validate(*markAll));
    EXPECT_EQ(unmarked(*markAll), "Alles markieren\tStrg+A");
    EXPECT_TRUE(enabled(CommandID::parent));
}

TEST_F(MenuController, RenameStartsInlineWhenThePaneCanAndReachesTheStoreOtherwise) {
    buildMenu();
    std::vector<CommandID> started;
    store->onCommandWillPerform = [&](const CommandID& id) { started.push_back(id); };
    inlineRenameStarts = true;
    bool ended = false;
    controller().run(CommandID::rename, [&] { ended = true; });
    EXPECT_TRUE(ended);
    EXPECT_EQ(inlineRenames, 1);
    EXPECT_TRUE(started.empty());

    inlineRenameStarts = false;
    ended = false;
    controller().run(CommandID::rename, [&] { ended = true; });
    ASSERT_TRUE(pumpUntil([&] { return ended; }));
    EXPECT_EQ(started, std::vector<CommandID>{CommandID::rename});
}

TEST_F(MenuController, ChoosingCopyFilesCopiesTheSelectionIntoTheOtherPane) {
    buildMenu();
    markNamed(store->left(), {"a.txt"});
    choose(item(CommandID::copy));
    ASSERT_EQ(beeps, 0);
    ASSERT_TRUE(pumpUntil([&] { return stdfs::exists(temp.path() / "right" / "a.txt"); }));
    awaitJobs();
    EXPECT_EQ(read(temp.path() / "right" / "a.txt"), "alpha");
    EXPECT_FALSE(stdfs::exists(temp.path() / "right" / "b.txt"));
    EXPECT_EQ(beeps, 0);
}

TEST_F(MenuController, CtrlQReachesTheQuitItemAndCtrlZTheWindowsUndo) {
    QMainWindow window;
    window.setCentralWidget(new QWidget(&window));
    host.shownWindow = &window;
    buildMenu();
    window.setMenuBar(bar.release());
    bar.reset();
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 1);
    QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(host.undos, 1);
    // A line edit keeps its own undo.
    auto* field = new QLineEdit(window.centralWidget());
    field->show();
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(host.undos, 1);
    // Quitting is the application's, so it works from its other windows (help, about, first
    // start) as well; the window's undo does not.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    QTest::keyClick(&other, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quits, 2);
    QTest::keyClick(&other, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(host.undos, 1);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
