#include "PaneUI/FileTable/FileTableFixture.h"

#include "Commands/Pane/PaneStore.h"
#include "LocalFS/Watching/VolumeNotifications.h"
#include "PaneUI/FileTable/PaneTableHeaderView.h"
#include "PaneUI/Widgets/ItemViewAccessible.h"

#include <QAccessible>
#include <fmt/format.h>

#include <QContextMenuEvent>
#include <QDrag>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>

#include <set>
#include <QTest>

#include <gtest/gtest.h>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using commands::MouseMarkGesture;
using commands::SortKey;
using commands::SortSpec;

// Cells written by every formatter sharing the system's formatters, as the panes do.
struct RowFormatterCount {
    static std::uint64_t now() { return commands::RowFormatter::system().cellsWritten(); }
};

class PaneTableTest : public testing::FileTableFixture {
protected:
    void twenty() {
        for (int i = 0; i < 20; ++i) touch("file" + std::to_string(100 + i));
    }
};

TEST_F(PaneTableTest, ReloadsAsLittleAsTheChangeNeeds) {
    twenty();
    openTable();
    PaneTableModel& model = table->model();
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // Identical rows: nothing to redraw.
    table->reload();
    EXPECT_TRUE(table->lastReloadWasPartial);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(resets.count(), 0);

    // One entry more in the same folder and order: one insertion, no reset.
    touch("file109a");
    refresh();
    table->reload();
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), rowNamed("file109a"));
    EXPECT_EQ(inserted[0][2].toInt(), rowNamed("file109a"));
    EXPECT_EQ(removed.count(), 0);
    EXPECT_TRUE(table->lastReloadUsedBatchUpdates);
    ASSERT_TRUE(table->lastStructuralDecision);
    EXPECT_EQ(*table->lastStructuralDecision,
              (StructuralDecision{StructuralDecision::BatchUpdates{{}, {static_cast<std::size_t>(rowNamed("file109a"))}}}));
    EXPECT_EQ(model.rowCount(), static_cast<int>(store->rowCount()));

    // A changed size redraws that row alone.
    changed.clear();
    touch("file105", 5000);
    refresh();
    table->reload();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), rowNamed("file105"));

    // Another sort direction: a full reload without a difference.
    store->setSort(SortSpec{SortKey::name, false});
    table->reload();
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(*table->lastStructuralDecision, StructuralDecision{StructuralDecision::FullReloadWithoutDiff{}});
    EXPECT_EQ(table->model().row(rowNamed("file100"))->fullName, "file100");
    EXPECT_EQ(table->headerView().sortIndicatorSection(), PaneTableModel::columnIndex(PaneColumn::name));
    EXPECT_FALSE(table->headerView().sortAscending());
}

TEST_F(PaneTableTest, ACursorMoveRedrawsTwoRowsWithoutCopyingTheList) {
    twenty();
    openTable();
    store->setCursor(idNamed("file103"));
    table->reload();
    PaneTableModel& model = table->model();
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const auto shared = store->sharedRows();

    store->moveCursor(1);
    table->reload();
    EXPECT_EQ(store->sharedRows(), shared);  // patched in place, not built again
    EXPECT_EQ(resets.count(), 0);
    std::set<int> redrawn;
    for (const auto& signal : changed) redrawn.insert(signal[0].value<QModelIndex>().row());
    EXPECT_EQ(redrawn, (std::set<int>{rowNamed("file103"), rowNamed("file104")}));
    EXPECT_FALSE(model.row(rowNamed("file103"))->isCursor);
    EXPECT_TRUE(model.row(rowNamed("file104"))->isCursor);
    EXPECT_EQ(view().currentIndex().row(), rowNamed("file104"));

    // More moves than the store remembers between two reloads: the table starts over.
    for (int i = 0; i < 600; ++i) store->moveCursor(i % 2 == 0 ? 1 : -1);
    table->reload();
    EXPECT_EQ(resets.count(), 1);
    int cursors = 0;
    for (int r = 0; r < model.rowCount(); ++r) cursors += model.row(r)->isCursor ? 1 : 0;
    EXPECT_EQ(cursors, 1);
    EXPECT_EQ(store->rows(), *store->sharedRows());
}

// A large folder writes the size, date and kind of the rows painted, not of every row; rows the
// cursor, a sort or the accessibility bridge reach are written when they are asked for.
TEST_F(PaneTableTest, ALargeFolderWritesTheCellsOfTheRowsShownAndOfRowsAskedFor) {
    installItemViewAccessibility();
    for (int i = 0; i < 3000; ++i) touch(fmt::format("file{:04}.txt", i), static_cast<std::size_t>(i % 7 == 0 ? i : 0));
    const std::uint64_t before = RowFormatterCount::now();
    openTable();
    view().viewport()->grab();
    const int shown = table->visibleRowCount();
    EXPECT_LE(RowFormatterCount::now() - before, static_cast<std::uint64_t>(4 * shown)) << "shown rows: " << shown;
    ASSERT_EQ(table->model().rowCount(), 3001);

    // The last row, reached by the cursor, shows its own texts.
    const commands::RowFormatter& formatter = store->formatter();
    const auto listed = [&](const std::string& name) {
        for (const auto& item : store->pane().entries) {
            if (item.name == name) return formatter.cells(item, std::nullopt);
        }
        return commands::RowFormatter::Cells{};
    };
    store->setCursor(idNamed("file2996.txt"));
    table->syncSelection(true);
    view().viewport()->grab();
    const int last = rowNamed("file2996.txt");
    const int sizeColumn = PaneTableModel::columnIndex(PaneColumn::size);
    const int kindColumn = PaneTableModel::columnIndex(PaneColumn::kind);
    const int dateColumn = PaneTableModel::columnIndex(PaneColumn::date);
    const auto cell = [&](int row, int column) { return table->model().index(row, column).data().toString().toStdString(); };
    EXPECT_EQ(cell(last, sizeColumn), listed("file2996.txt").size);
    EXPECT_EQ(cell(last, sizeColumn), "3 kB");
    EXPECT_EQ(cell(last, dateColumn), listed("file2996.txt").date);
    EXPECT_EQ(cell(last, kindColumn), listed("file2996.txt").kind.str());

    // The bridge reads a row nobody painted.
    QAccessibleTableInterface* accessible = QAccessible::queryAccessibleInterface(&view())->tableInterface();
    ASSERT_NE(accessible, nullptr);
    int sizeShown = -1;
    for (int c = 0; c < accessible->columnCount(); ++c) {
        if (accessible->columnDescription(c) == QStringLiteral("Größe")) sizeShown = c;
    }
    ASSERT_GE(sizeShown, 0);
    const int middle = rowNamed("file1407.txt");
    EXPECT_EQ(accessible->cellAt(middle, sizeShown)->text(QAccessible::Name).toStdString(), listed("file1407.txt").size);
    EXPECT_EQ(listed("file1407.txt").size, "1 kB");

    // Sorting by size puts the largest first, and the rows shown then have their texts.
    store->setSort(SortSpec{SortKey::size, false});
    table->reload();
    view().viewport()->grab();
    EXPECT_EQ(table->model().row(1)->fullName, "file2996.txt");
    EXPECT_EQ(table->model().row(2)->fullName, "file2989.txt");
    EXPECT_EQ(cell(2, sizeColumn), listed("file2989.txt").size);
    EXPECT_LE(RowFormatterCount::now() - before, static_cast<std::uint64_t>(12 * shown));
}

TEST_F(PaneTableTest, SelectionFollowsTheCursorAndBack) {
    twenty();
    openTable();
    store->setCursor(idNamed("file103"));
    table->syncSelection(true);
    EXPECT_EQ(view().currentIndex().row(), rowNamed("file103"));
    int interactions = 0;
    table->onMouseInteraction = [&] { ++interactions; };
    click(rowNamed("file107"));
    EXPECT_EQ(store->pane().cursor, idNamed("file107"));
    EXPECT_EQ(interactions, 1);  // reported once, after the click
    // Out of range asks change nothing.
    table->activateRow(999);
    table->applyMouseMark(MouseMarkGesture::command, -1);
    EXPECT_TRUE(activated.empty());
    EXPECT_EQ(table->rowIndex(CursorRow::item(filekitcore::FileID::inode(9, 9))), std::nullopt);
    EXPECT_GE(table->visibleRowCount(), 10);
}

TEST_F(PaneTableTest, PathColumnOnlyInResultLists) {
    folder("sub");
    touch("sub/deep");
    touch("top");
    openTable();
    EXPECT_FALSE(table->hasColumn(PaneColumn::path));
    EXPECT_TRUE(table->hasColumn(PaneColumn::kind));
    EXPECT_FALSE(table->hasColumn(PaneColumn::ext));

    const auto root = filekitcore::FSPath::local(this->root().string());
    auto entry = testsupport::item(8, "deep");
    commands::SearchHit hit{pathOf("sub/deep"), entry, {"sub", "deep"}, 2};
    commands::SearchResultsSnapshot list(root, "Suche", {hit}, commands::HistoryEntry{commands::FSLocation(root), {}, {}},
                                         false, false);
    store->openResultsTab(list, false);
    settle();
    table->syncColumns();
    table->reload();
    EXPECT_TRUE(table->hasColumn(PaneColumn::path));
    EXPECT_FALSE(table->hasColumn(PaneColumn::kind));
    EXPECT_LE(table->columnWidth(PaneColumn::name), 200);
    ASSERT_GE(rowNamed("deep"), 0);
    EXPECT_EQ(table->path(table->renderedRows().at(static_cast<std::size_t>(rowNamed("deep")))), pathOf("sub/deep"));
    EXPECT_EQ(table->model().data(table->model().index(rowNamed("deep"), PaneTableModel::columnIndex(PaneColumn::path)), Qt::DisplayRole),
              QStringLiteral("sub/deep"));

    store->closeActiveTab();
    settle();
    table->syncColumns();
    table->reload();
    EXPECT_FALSE(table->hasColumn(PaneColumn::path));
    EXPECT_TRUE(table->hasColumn(PaneColumn::kind));

    table->setExtensionColumnVisible(true);
    EXPECT_TRUE(table->hasColumn(PaneColumn::ext));
    auto menu = table->headerMenu();
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_TRUE(menu->actions()[0]->isChecked());
}

TEST_F(PaneTableTest, KeysReachTheHandlerInOrderAndUnhandledOnesTheTable) {
    twenty();
    openTable();
    store->setCursor(idNamed("file100"));
    table->syncSelection(true);
    std::vector<std::pair<commands::KeyChord, KeyChordReply>> pending;
    view().onKeyChord = [&](const commands::KeyChord& chord, KeyChordReply reply) {
        pending.emplace_back(chord, std::move(reply));
    };
    QTest::keyClick(&view(), Qt::Key_A);
    QTest::keyClick(&view(), Qt::Key_B);
    QTest::keyClick(&view(), Qt::Key_Down);
    // The first handler has not answered: the others wait.
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].first.key().characterText(), "a");
    pending[0].second(true);
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[1].first.key().characterText(), "b");
    pending[1].second(true);
    ASSERT_EQ(pending.size(), 3u);
    EXPECT_EQ(pending[2].first.key().kind(), commands::KeyKind::down);
    EXPECT_EQ(store->pane().cursor, idNamed("file100"));
    pending[2].second(false);  // not taken: the table moves its cursor
    EXPECT_EQ(store->pane().cursor, idNamed("file101"));
}

TEST_F(PaneTableTest, CtrlAndShiftClicksMarkOnRelease) {
    twenty();
    openTable();
    store->setCursor(idNamed("file101"));
    table->syncSelection(true);
    const int row = rowNamed("file103");
    mouse(QEvent::MouseButtonPress, pointIn(row), Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_TRUE(marked().empty());
    mouse(QEvent::MouseButtonRelease, pointIn(row), Qt::LeftButton, Qt::NoButton, Qt::ControlModifier);
    EXPECT_TRUE(marked().contains("file103"));
    EXPECT_EQ(store->pane().cursor, idNamed("file103"));

    click(rowNamed("file105"), Qt::ShiftModifier);
    EXPECT_TRUE(marked().contains("file104"));
    EXPECT_TRUE(marked().contains("file105"));

    // Ctrl+Shift is an ordinary click.
    const auto before = marked();
    click(rowNamed("file110"), Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(marked(), before);
}

TEST_F(PaneTableTest, MovingThreePointsDragsAndMarksNothing) {
    twenty();
    openTable();
    QStringList dragged;
    Qt::DropActions offered;
    view().runDrag = [&](QDrag& drag, Qt::DropActions actions) {
        for (const QUrl& url : drag.mimeData()->urls()) dragged << url.toLocalFile();
        offered = actions;
        EXPECT_FALSE(drag.pixmap().isNull());
        return Qt::CopyAction;
    };
    const int row = rowNamed("file102");
    const QPoint start = pointIn(row);
    mouse(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
    mouse(QEvent::MouseMove, start + QPoint(2, 0), Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_TRUE(dragged.isEmpty());
    mouse(QEvent::MouseMove, start + QPoint(3, 0), Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
    mouse(QEvent::MouseButtonRelease, start + QPoint(3, 0), Qt::LeftButton, Qt::NoButton, Qt::ControlModifier);
    ASSERT_EQ(dragged.size(), 1);
    EXPECT_EQ(dragged[0].toStdString(), pathOf("file102").posix());
    EXPECT_EQ(offered, Qt::CopyAction | Qt::MoveAction);
    EXPECT_TRUE(marked().empty());

    // Marked rows travel together; a write-protected tab offers copying only.
    store->toggleWriteProtection(store->stack().active().id);
    store->setMarked({*idNamed("file104").itemID(), *idNamed("file106").itemID()});
    table->reload();
    dragged.clear();
    const QPoint marked = pointIn(rowNamed("file106"));
    mouse(QEvent::MouseButtonPress, marked, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, marked + QPoint(0, 5), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(dragged.size(), 2);
    EXPECT_EQ(offered, Qt::CopyAction);
    // The parent row and internal names start no drag.
    EXPECT_FALSE(table->dragAnchor(rowNamed("..")));
}

TEST_F(PaneTableTest, DoubleClickActivatesAndMenusTargetRowsOrTheFolder) {
    touch("one");
    touch("two");
    openTable();
    const int two = rowNamed("two");
    mouse(QEvent::MouseButtonDblClick, pointIn(two), Qt::LeftButton, Qt::LeftButton);
    ASSERT_EQ(activated.size(), 1u);
    EXPECT_EQ(activated[0], idNamed("two"));

    std::vector<commands::ContextMenuTarget> targets;
    table->contextMenuBuilder = [&](const commands::ContextMenuTarget& target) -> std::unique_ptr<QMenu> {
        targets.push_back(target);
        return nullptr;
    };
    store->setCursor(idNamed("one"));
    table->syncSelection(true);
    const QPoint below(pointIn(two).x(), view().rowRect(two).bottom() + 40);
    QContextMenuEvent belowRows(QContextMenuEvent::Mouse, below, view().viewport()->mapToGlobal(below));
    QApplication::sendEvent(view().viewport(), &belowRows);
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_TRUE(targets[0].isFolder());
    EXPECT_EQ(store->pane().cursor, idNamed("one"));

    QContextMenuEvent onRow(QContextMenuEvent::Mouse, pointIn(two), view().viewport()->mapToGlobal(pointIn(two)));
    QApplication::sendEvent(view().viewport(), &onRow);
    ASSERT_EQ(targets.size(), 2u);
    ASSERT_EQ(targets[1].entries().size(), 1u);
    EXPECT_EQ(targets[1].entries()[0].name, "two");
    EXPECT_EQ(store->pane().cursor, idNamed("two"));
}

TEST_F(PaneTableTest, HeaderClicksSort) {
    touch("a");
    openTable();
    const int sizeSection = PaneTableModel::columnIndex(PaneColumn::size);
    const QPoint at(table->headerView().sectionViewportPosition(sizeSection) + 10, 15);
    QTest::mouseClick(table->headerView().viewport(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_EQ(headerClicks.size(), 1u);
    EXPECT_EQ(headerClicks[0], SortKey::size);
    EXPECT_EQ(table->headerView().height(), PaneTableHeaderView::fixedHeight());
    EXPECT_EQ(view().rowRect(0).height(), PaneTableView::rowHeight());
}

TEST_F(PaneTableTest, DropDecisions) {
    folder("dir");
    folder("dir/inner");
    touch("file");
    openTable();
    using D = PaneDropDecision;
    const int dirRow = rowNamed("dir");
    const int fileRow = rowNamed("file");
    const int parentRow = rowNamed("..");
    ASSERT_GE(parentRow, 0);
    const QPoint empty(pointIn(fileRow).x(), view().rowRect(fileRow).bottom() + 60);
    const DropOrigin own{DropSourceKind::samePane, {pathOf("file")}, true};
    const DropOrigin other{DropSourceKind::otherPane, {filekitcore::FSPath::local("/elsewhere/x")}, true};
    const DropOrigin outside{DropSourceKind::external, {filekitcore::FSPath::local("/elsewhere/x")}, true};
    const DropOrigin alreadyHere{DropSourceKind::external, {pathOf("file")}, true};
    const DropOrigin dirItself{DropSourceKind::otherPane, {pathOf("dir")}, true};
    struct Case {
        const char* what;
        const DropOrigin& origin;
        QPoint at;
        D expected;
    };
    const Case cases[] = {
        {"own entry onto a folder row", own, pointIn(dirRow), D::folderRow(dirRow)},
        {"own entry onto a file row", own, pointIn(fileRow), D::refused()},
        {"own entry onto the empty area", own, empty, D::refused()},
        {"own entry onto the parent row", own, pointIn(parentRow), D::parentRow(parentRow)},
        {"other pane onto the empty area", other, empty, D::shownFolder()},
        {"other pane onto a file row", other, pointIn(fileRow), D::shownFolder()},
        {"a folder onto itself", dirItself, pointIn(dirRow), D::refused()},
        {"another application", outside, pointIn(dirRow), D::folderRow(dirRow)},
        {"already in the folder", alreadyHere, empty, D::refused()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(table->dropDecision(c.origin, c.at), c.expected);
    }
    EXPECT_EQ(table->dropTarget(D::folderRow(dirRow)), pathOf("dir"));
    EXPECT_EQ(table->dropTarget(D::parentRow(parentRow)), filekitcore::FSPath::local(root().string()).parent());
    EXPECT_EQ(table->dropTarget(D::folderRow(99)), std::nullopt);

    store->toggleWriteProtection(store->stack().active().id);
    EXPECT_EQ(table->dropDecision(other, empty), D::refusedWriteProtected());
    EXPECT_EQ(table->dropDecision(dirItself, pointIn(dirRow)), D::refused());
}

TEST(PaneDropRules, MoveOrCopyAndVolumeRoots) {
    using D = PaneDropDecision;
    struct Case {
        D decision;
        bool moveAllowed, sourceProtected;
        Qt::KeyboardModifiers mods;
        bool move;
    };
    const Case cases[] = {
        {D::folderRow(1), true, false, Qt::NoModifier, false},
        {D::folderRow(1), true, false, Qt::ShiftModifier, true},
        {D::shownFolder(), true, false, Qt::ShiftModifier, true},
        {D::parentRow(0), true, false, Qt::NoModifier, true},
        {D::parentRow(0), true, false, Qt::ControlModifier, false},
        {D::folderRow(1), false, false, Qt::ShiftModifier, false},
        {D::parentRow(0), true, true, Qt::NoModifier, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PaneTableController::dropIsMove(c.decision, c.moveAllowed, c.sourceProtected, c.mods), c.move);
    }
    using filekitcore::FSPath;
    const std::vector<FSPath> listed{FSPath::local("/srv/disk")};
    EXPECT_TRUE(PaneTableController::shownFolderIsVolumeRoot(FSPath::local("/srv/disk"), listed));
    EXPECT_FALSE(PaneTableController::shownFolderIsVolumeRoot(FSPath::local("/srv"), listed));
    EXPECT_FALSE(PaneTableController::shownFolderIsVolumeRoot(FSPath::local("/"), listed));
    EXPECT_FALSE(PaneTableController::shownFolderIsVolumeRoot(FSPath::local("srv/disk"), listed));
    for (const FSPath& root : FSPath::standardVolumeRoots()) {
        EXPECT_TRUE(PaneTableController::shownFolderIsVolumeRoot(root, {}));
        EXPECT_TRUE(PaneTableController::shownFolderIsVolumeRoot(root.appending("stick"), {}));
        EXPECT_FALSE(PaneTableController::shownFolderIsVolumeRoot(root.appending("stick").appending("inner"), {}));
    }
}

TEST_F(PaneTableTest, DroppedURLsKeepTheirBytes) {
    QMimeData data;
    data.setUrls({QUrl::fromEncoded("file:///tmp/a%FFb"), QUrl::fromEncoded("file:///tmp/a%FFb"),
                  QUrl(QStringLiteral("https://example.org/x")), QUrl::fromLocalFile(QStringLiteral("/tmp/ä"))});
    const auto paths = PaneTableController::externalDropPaths(data);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0].posix(), "/tmp/a\xFF" "b");
    EXPECT_EQ(paths[1].posix(), "/tmp/\xC3\xA4");
}

TEST_F(PaneTableTest, InlineRenameEditorSelectsTheBaseName) {
    touch("archive.tar.gz");
    openTable();
    const int row = rowNamed("archive.tar.gz");
    RenameEditSession session("archive.tar.gz");
    std::vector<std::pair<bool, bool>> ended;
    table->onRenameEditEnded = [&](bool aborting, bool restoreFocus) { ended.emplace_back(aborting, restoreFocus); };
    ASSERT_TRUE(table->beginRename(row, session));
    EXPECT_FALSE(table->beginRename(row, session));  // one edit at a time
    QLineEdit* editor = view().renameFieldEditor.data();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("archive.tar.gz"));
    EXPECT_EQ(editor->selectedText(), QStringLiteral("archive.tar"));
    QTest::keyClicks(editor, "x");
    QTest::keyClick(editor, Qt::Key_Escape);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0], std::pair(true, true));
    EXPECT_EQ(table->endRename(true), "archive.tar.gz");
    EXPECT_FALSE(table->isRenaming());

    ASSERT_TRUE(table->beginRename(row, session));
    editor = view().renameFieldEditor.data();
    QTest::keyClicks(editor, "neu");
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_EQ(ended.size(), 2u);
    EXPECT_EQ(ended[1], std::pair(false, true));
    EXPECT_EQ(table->endRename(false), "neu.gz");
}

// Volume notices on demand.
class FakeVolumeNotifications : public localfs::VolumeNotifications {
public:
    filekitcore::Subscription observe(Handler handler) override {
        handlers.push_back(std::move(handler));
        return filekitcore::Subscription([this] { handlers.clear(); });
    }
    void announce() {
        for (auto& handler : handlers) handler({"/media/user/stick"});
    }
    std::vector<Handler> handlers;
};

TEST_F(PaneTableTest, VolumeChangesForgetIconsAndWaitForARename) {
    folder("dir");
    openTable();
    FakeVolumeNotifications volumes;
    auto counted = std::make_shared<IconCache>(IconCache::LoadPolicy::immediate, 16,
                                               [](const filekitcore::FSPath&, bool) { return QPixmap(4, 4); });
    PaneTableController watching(store, {}, {}, counted, &volumes);
    watching.reload();
    watching.icon(watching.renderedRows().at(static_cast<std::size_t>(rowNamed("dir"))));
    icons = counted;
    EXPECT_GT(icons->count(), 0u);
    volumes.announce();
    EXPECT_EQ(icons->count(), 0u);
    EXPECT_EQ(watching.volumeRedrawCount, 1);

    watching.tableView().show();
    RenameEditSession session("dir");
    ASSERT_TRUE(watching.beginRename(rowNamed("dir"), session));
    volumes.announce();
    EXPECT_EQ(watching.volumeChangeCount, 2);
    EXPECT_TRUE(watching.redrawPending);
    EXPECT_EQ(watching.volumeRedrawCount, 1);
    watching.endRename(true);
    watching.reload();
    EXPECT_FALSE(watching.redrawPending);
    EXPECT_EQ(watching.volumeRedrawCount, 2);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
