// One side's compare list over a real compare store with a scripted run: binding and observation,
// the cursor and its scrolling, marks by mouse, the direction column, scroll following, the shared
// search, the page size and the reload throttle on the manual clock. Offscreen, real clicks.

#include "PaneUI/Compare/CompareListFixture.h"

#include "Commands/Compare/CompareStore.h"
#include "PaneUI/Compare/CompareStateStyle.h"
#include "PaneUI/Support/Screenshots.h"
#include "PaneUI/Themes/ThemeAppearance.h"
#include "PaneUI/Themes/ThemeRole.h"
#include "PaneUI/Themes/Tooltips.h"
#include "PaneUI/Widgets/SegmentedControl.h"

#include <QLabel>
#include <QPushButton>

#include <QScrollBar>

#include <gtest/gtest.h>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using namespace zorvik::paneui::testing;
using commands::CompareDirection;
using commands::CompareFilter;
using commands::CompareRow;
using commands::CompareRowID;
using Kind = commands::CompareState::Kind;

// 40 files: every fifth only on the left, every seventh the same, the rest different with a
// direction to the right.
std::vector<CompareRow> fortyRows() {
    std::vector<CompareRow> rows;
    for (int i = 0; i < 40; ++i) {
        const std::string name = (i < 10 ? "f0" : "f") + std::to_string(i) + ".txt";
        if (i % 5 == 0) {
            rows.push_back(cs::row(name, Kind::onlyLeft, false, CompareDirection::toRight));
        } else if (i % 7 == 0) {
            rows.push_back(cs::row(name, Kind::same));
        } else {
            rows.push_back(cs::row(name, Kind::different, false, CompareDirection::toRight));
        }
    }
    return rows;
}

class CompareListTest : public CompareListFixture {};

TEST_F(CompareListTest, BindingFollowsOneStoreAndSilencesTheOneBefore) {
    // Unbound: no rows, every button off.
    CompareListController unbound(commands::PaneSide::right, clock, queue);
    EXPECT_EQ(unbound.renderedCount(), 0);
    EXPECT_FALSE(unbound.isBound());
    for (const auto& [item, button] : unbound.footer()->buttons()) EXPECT_FALSE(button->isEnabled()) << item.identifier;

    openLists(fortyRows());
    EXPECT_EQ(left->renderedCount(), 40);
    EXPECT_EQ(right->renderedCount(), 40);
    compare->setCursorID(idAt(3));
    pump();
    ASSERT_EQ(selectedRow(*left), 3);
    EXPECT_EQ(selectedRow(*right), 3);

    // The same store again only reloads: the open search and the cursor last shown stay.
    left->toggleSearch();
    const auto token = left->observationToken();
    left->bind(compare, store);
    EXPECT_TRUE(left->isSearchOpen());
    EXPECT_EQ(left->lastShownCursor(), idAt(3));
    EXPECT_EQ(left->observationToken(), token);
    left->closeSearchEverywhere();

    // A change of the old store posts its task; another store is bound before it runs: the task
    // finds a stale token, and later changes of the old store reach the list no more.
    compare->setFilter(CompareFilter::differences);
    std::vector<CompareRow> few = {cs::row("x.txt", Kind::different, false, CompareDirection::toLeft)};
    auto firstScript = scripted;
    auto first = compare;
    scripted.reset();
    compare = makeStore(few);
    left->bind(compare, store);
    const auto reloads = left->reloadCount();
    pump();
    EXPECT_EQ(left->reloadCount(), reloads);
    first->setFilter(CompareFilter::same);
    first->setCursorID(first->displayRow(0).id);
    pump();
    EXPECT_EQ(left->reloadCount(), reloads);
    EXPECT_EQ(left->renderedCount(), 1);
    // The new store's changes do reload.
    compare->setCursorID(idAt(0));
    pump();
    EXPECT_GT(left->reloadCount(), reloads);
    EXPECT_EQ(selectedRow(*left), 0);

    firstScript->finish();
    EXPECT_TRUE(firstScript->waitReturned());
    EXPECT_TRUE(pumpUntil([&] { return !first->isRunning() && !first->isBuildRunning(); }));
    right->bind(compare, store);
}

TEST_F(CompareListTest, TheCursorSelectsItsRowAndScrollsOnlyWhenItMoved) {
    openLists(fortyRows(), QSize(900, 260));
    const commands::CompareRowID cursor = idAt(35);
    compare->setCursorID(cursor);
    pump();
    QScrollBar* bar = left->table()->verticalScrollBar();
    ASSERT_GT(bar->value(), 0);
    EXPECT_EQ(selectedRow(*left), 35);

    // The user scrolls away; a reload that leaves the cursor where it was keeps the position.
    bar->setValue(0);
    compare->setMarkedIDs({idAt(1)});
    pump();
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(selectedRow(*left), 35);

    // A cursor filtered out leaves no row selected.
    compare->setFilter(CompareFilter::same);
    pump();
    EXPECT_FALSE(compare->displayIndex(cursor).has_value());
    EXPECT_EQ(selectedRow(*left), std::nullopt);
    EXPECT_EQ(selectedRow(*right), std::nullopt);
}

TEST_F(CompareListTest, MarksByMouseFollowTheirAnchorAndNeverLoseTheCursor) {
    openLists(fortyRows());
    // Shift-click without a cursor marks the clicked row alone.
    click(*left, 4, CompareListModel::path, Qt::ShiftModifier);
    EXPECT_EQ(compare->markedIDs(), (commands::CompareStore::IDSet{idAt(4)}));
    EXPECT_EQ(compare->cursorID(), idAt(4));
    // From the cursor to the clicked row, both included; nothing is unmarked.
    click(*left, 7, CompareListModel::path, Qt::ShiftModifier);
    EXPECT_EQ(compare->markedIDs(), (commands::CompareStore::IDSet{idAt(4), idAt(5), idAt(6), idAt(7)}));
    click(*right, 2, CompareListModel::size, Qt::ShiftModifier);
    EXPECT_EQ(compare->markedIDs().size(), 6u);
    // Ctrl-click on a marked row unmarks it and moves the cursor there.
    click(*left, 5, CompareListModel::path, Qt::ControlModifier);
    EXPECT_FALSE(compare->markedIDs().contains(idAt(5)));
    EXPECT_EQ(compare->cursorID(), idAt(5));
    EXPECT_EQ(selectedRow(*right), 5);
    // A plain click moves the cursor through the table's selection.
    click(*right, 9, CompareListModel::modified);
    EXPECT_EQ(compare->cursorID(), idAt(9));
    EXPECT_EQ(selectedRow(*left), 9);
    // Rows outside those shown change nothing.
    const auto marked = compare->markedIDs();
    left->markByMouse(commands::MouseMarkGesture::command, 40);
    left->markByMouse(commands::MouseMarkGesture::shift, -1);
    left->rowDoubleClicked(99, CompareListModel::path);
    right->rowClicked(99, CompareListModel::direction, 1);
    EXPECT_EQ(compare->markedIDs(), marked);
    EXPECT_EQ(compare->cursorID(), idAt(9));
    EXPECT_FALSE(compare->detailRowID());
}

TEST_F(CompareListTest, TheDirectionColumnCyclesOnceAndOtherColumnsOpenTheDetail) {
    openLists(fortyRows());
    const int row = 1;  // different, to the right
    ASSERT_TRUE(compare->displayRow(row).state.is(Kind::different));
    const auto before = compare->displayDirection(row);
    EXPECT_EQ(cell(*right, row, CompareListModel::direction, Qt::DisplayRole).toString(), QString("\u2192"));

    // A double click on the direction cycles once and opens nothing.
    doubleClick(*right, row, CompareListModel::direction);
    const auto once = compare->displayDirection(row);
    EXPECT_FALSE(once == before);
    EXPECT_EQ(compare->cursorID(), idAt(row));
    EXPECT_FALSE(compare->detailRowID());
    // Both lists show it: the left one reloaded too.
    EXPECT_EQ(cell(*right, row, CompareListModel::direction, Qt::DisplayRole).toString(),
              QString::fromStdString(CompareDirectionStyle::arrow(once)));

    // A row that carries no direction only takes the cursor.
    const int same = 7;
    ASSERT_TRUE(compare->displayRow(same).state.is(Kind::same));
    const auto sameBefore = compare->displayRow(same);
    click(*right, same, CompareListModel::direction);
    EXPECT_EQ(compare->cursorID(), idAt(same));
    EXPECT_EQ(compare->displayRow(same), sameBefore);
    EXPECT_EQ(cell(*right, same, CompareListModel::direction, Qt::ToolTipRole).toString(),
              QString("Richtung: keine Richtung"));

    // A double click elsewhere opens the detail of the clicked row.
    doubleClick(*left, 2, CompareListModel::path);
    EXPECT_EQ(compare->detailRowID(), idAt(2));
}

TEST_F(CompareListTest, ScrollingFollowsOneWayAndOnlyVertically) {
    openLists(fortyRows(), QSize(700, 240));
    QScrollBar* leftBar = left->table()->verticalScrollBar();
    QScrollBar* rightBar = right->table()->verticalScrollBar();
    ASSERT_GT(leftBar->maximum(), 0);
    int rightChanges = 0;
    QObject::connect(rightBar, &QScrollBar::valueChanged, [&] { ++rightChanges; });
    int leftChanges = 0;
    QObject::connect(leftBar, &QScrollBar::valueChanged, [&] { ++leftChanges; });
    leftBar->setValue(leftBar->maximum() / 2);
    EXPECT_EQ(rightBar->value(), leftBar->value());
    EXPECT_EQ(rightChanges, 1);
    EXPECT_EQ(leftChanges, 1);
    rightBar->setValue(3);
    EXPECT_EQ(leftBar->value(), 3);
    // Horizontal positions stay each list's own.
    right->table()->horizontalScrollBar()->setMaximum(50);
    right->table()->horizontalScrollBar()->setValue(20);
    EXPECT_EQ(left->table()->horizontalScrollBar()->value(), 0);
}

TEST_F(CompareListTest, OneSearchForBothListsAndEscapeGivesTheKeyboardBack) {
    openLists(fortyRows());
    host->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
    left->toggleSearch();
    QLineEdit* leftField = left->filterBar()->searchField();
    QLineEdit* rightField = right->filterBar()->searchField();
    ASSERT_TRUE(leftField->isVisible());
    EXPECT_TRUE(leftField->hasFocus());
    EXPECT_FALSE(rightField->isVisible());
    EXPECT_TRUE(left->hasOpenSearch());
    EXPECT_TRUE(right->hasOpenSearch());

    QTest::keyClicks(leftField, "f1");
    pump();
    EXPECT_EQ(compare->searchText(), "f1");
    EXPECT_TRUE(rightField->isVisible());
    EXPECT_EQ(rightField->text(), QString("f1"));
    EXPECT_LT(left->renderedCount(), 40);
    EXPECT_EQ(right->renderedCount(), left->renderedCount());

    // Putting the store's text into the field does not write it back.
    compare->setSearchText("f2");
    pump();
    EXPECT_EQ(leftField->text(), QString("f2"));
    EXPECT_EQ(compare->searchText(), "f2");

    QTest::keyClick(leftField, Qt::Key_Escape);
    pump();
    EXPECT_FALSE(leftField->isVisible());
    EXPECT_FALSE(rightField->isVisible());
    EXPECT_EQ(compare->searchText(), "");
    EXPECT_TRUE(leftField->text().isEmpty());
    EXPECT_TRUE(left->table()->hasFocus());
    EXPECT_FALSE(left->hasOpenSearch());
    EXPECT_EQ(left->renderedCount(), 40);
}

TEST_F(CompareListTest, APageIsAtLeastOneRow) {
    openLists(fortyRows(), QSize(700, 140));
    EXPECT_EQ(left->pageRows(), 1);
    host->resize(700, 600);
    QApplication::processEvents();
    const int rowHeight = left->table()->visualRect(left->model()->index(0, CompareListModel::path)).height();
    EXPECT_EQ(rowHeight, 29);
    EXPECT_EQ(left->pageRows(), left->table()->viewport()->height() / rowHeight - 1);
}

TEST_F(CompareListTest, WhileARunGoesOnAChangeEvery10msReloadsAboutEvery150ms) {
    openLists(fortyRows());
    ASSERT_TRUE(compare->isRunning());
    pump();
    const auto before = left->reloadCount();
    for (int step = 1; step <= 100; ++step) {
        clock.advance(std::chrono::milliseconds(10));
        pump(false);
        compare->setCursorID(idAt(step % 40));
        pump(false);
    }
    clock.advance(std::chrono::milliseconds(200));
    pump(false);
    const auto reloads = left->reloadCount() - before;
    EXPECT_GE(reloads, 6);
    EXPECT_LE(reloads, 8);
    EXPECT_FALSE(left->isReloadPending());
    // The last change is shown.
    EXPECT_EQ(selectedRow(*left), compare->displayIndex(*compare->cursorID()));

    // Once the run has ended every change reloads at once.
    endRun();
    pump();
    const auto after = left->reloadCount();
    compare->setCursorID(idAt(1));
    pump();
    compare->setCursorID(idAt(2));
    pump();
    EXPECT_EQ(left->reloadCount(), after + 2);
}

TEST_F(CompareListTest, CellsTellTheirSideAndAMissingEntryReadsFehlt) {
    std::vector<CompareRow> rows = fortyRows();
    rows[3].relativePath = rows[3].id.relativePath = {"zeile\nzwei <b>fett</b>" + std::string(4000, 'x')};
    openLists(rows);
    const int onlyLeft = *compare->displayIndex(rows[0].id);
    // Left has the entry: no own accessible text, the text colour.
    EXPECT_FALSE(cell(*left, onlyLeft, CompareListModel::path, Qt::AccessibleTextRole).isValid());
    EXPECT_EQ(cell(*left, onlyLeft, CompareListModel::path, CompareListModel::colorRole).toInt(),
              static_cast<int>(ThemeRole::text));
    // Right has none: ", fehlt", the hidden colour, empty size and date.
    EXPECT_EQ(cell(*right, onlyLeft, CompareListModel::path, Qt::AccessibleTextRole).toString(),
              QString("f00.txt, fehlt"));
    EXPECT_EQ(cell(*right, onlyLeft, CompareListModel::path, CompareListModel::colorRole).toInt(),
              static_cast<int>(ThemeRole::hidden));
    EXPECT_TRUE(cell(*right, onlyLeft, CompareListModel::size, Qt::DisplayRole).toString().isEmpty());
    EXPECT_FALSE(cell(*left, onlyLeft, CompareListModel::size, Qt::DisplayRole).toString().isEmpty());
    // Marked, it takes the mark colour.
    compare->setMarkedIDs({rows[0].id});
    pump();
    EXPECT_EQ(cell(*right, onlyLeft, CompareListModel::path, CompareListModel::colorRole).toInt(),
              static_cast<int>(ThemeRole::markColor));
    // A name with a newline, markup and 4,000 characters is shown as plain text on one line.
    const int odd = *compare->displayIndex(rows[3].id);
    const QString shown = cell(*left, odd, CompareListModel::path, Qt::DisplayRole).toString();
    EXPECT_FALSE(shown.contains('\n'));
    EXPECT_TRUE(shown.contains("<b>fett</b>"));
    EXPECT_GT(shown.size(), 4000);
    // The identifiers name the row.
    EXPECT_EQ(cell(*right, 0, CompareListModel::direction, CompareListModel::identifierRole).toString(),
              QString("zorv.compare.direction.0"));
    EXPECT_EQ(cell(*right, 17, CompareListModel::direction, CompareListModel::identifierRole).toString(),
              QString("zorv.compare.direction.17"));
    EXPECT_FALSE(cell(*left, 0, CompareListModel::direction, Qt::DisplayRole).isValid());
    EXPECT_TRUE(left->table()->isColumnHidden(CompareListModel::direction));
    EXPECT_FALSE(right->table()->isColumnHidden(CompareListModel::direction));
    EXPECT_EQ(left->view()->objectName(), QString("zorv.compare.left.list"));
    EXPECT_EQ(right->table()->objectName(), QString("zorv.compare.right.table"));
}

TEST_F(CompareListTest, AStoreThatGrewIsNotReadPastTheRenderedRows) {
    openLists(fortyRows());
    emit(cs::rowsEvent({cs::row("zz1.txt", Kind::onlyRight), cs::row("zz2.txt", Kind::onlyRight)}));
    // The rows arrive, but the list is told only at its next reload.
    ASSERT_TRUE(pumpUntil([&] { return compare->rows().size() == 42u; }));
    EXPECT_FALSE(cell(*left, 40, CompareListModel::path, Qt::DisplayRole).isValid());
    EXPECT_EQ(left->model()->rowCount(), static_cast<int>(left->renderedCount()));
    clock.advance(std::chrono::seconds(1));
    pump();
    EXPECT_TRUE(pumpUntil([&] {
        pump();
        return left->renderedCount() == 42;
    }));
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using namespace zorvik::paneui::testing;
using commands::CommandID;
using commands::CompareFilter;
using Kind = commands::CompareState::Kind;

TEST_F(CompareListTest, BarAndFooterShowTheirSideAndFollowTheComparison) {
    openLists({cs::row("a.txt", Kind::different, false, commands::CompareDirection::toRight),
               cs::row("b.txt", Kind::onlyLeft, false, commands::CompareDirection::toRight)});
    // Segments with their counts, ": 0" where no row counts; only on the left.
    SegmentedControl* segments = left->filterBar()->segments();
    ASSERT_EQ(segments->count(), 7);
    // The whole label is the segment's accessible name; its text may stack the title over the
    // count or shorten the title, never the count.
    EXPECT_EQ(segments->segment(0)->accessibleName(), QString("Unterschiede: 2"));
    EXPECT_EQ(segments->segment(4)->accessibleName(), QString("Nur rechts: 0"));
    EXPECT_EQ(segments->segment(5)->accessibleName(), QString("Gleich: 0"));
    EXPECT_EQ(segments->segment(6)->accessibleName(), QString("Alle: 2"));
    EXPECT_TRUE(segments->label(6).endsWith(QString(": 2")) || segments->label(6) == QString("Alle\n2"))
        << segments->label(6).toStdString();
    EXPECT_EQ(segments->selectedIndex(), 6);
    EXPECT_TRUE(segments->isVisible());
    EXPECT_FALSE(left->filterBar()->summaryLabel()->isVisible());
    EXPECT_FALSE(right->filterBar()->segments()->isVisible());
    EXPECT_TRUE(right->filterBar()->summaryLabel()->isVisible());
    // A click on a segment sets the store's filter.
    QTest::mouseClick(segments->segment(3), Qt::LeftButton);
    pump();
    EXPECT_EQ(compare->filter(), CompareFilter::onlyLeft);
    EXPECT_EQ(right->renderedCount(), 1);

    // Summary while running, and after.
    compare->setFilter(CompareFilter::all);
    emit(commands::CompareEvent{commands::CompareEvent::Progress{3, 17, 100}});
    ASSERT_TRUE(pumpUntil([&] { return compare->progress().files == 17; }));
    pump();
    EXPECT_EQ(right->filterBar()->summaryLabel()->text(), QString("Vergleiche … 17 Dateien"));

    // The footer: the buttons of each side, reached by Tab but never taking the focus on a click.
    for (CompareListController* list : {left.get(), right.get()}) {
        for (const auto& [item, button] : list->footer()->buttons()) {
            EXPECT_EQ(button->focusPolicy(), Qt::TabFocus) << item.identifier;
            EXPECT_EQ(button->objectName().toStdString(), item.identifier);
        }
    }
    EXPECT_EQ(left->footer()->buttons().size(), 2u);
    EXPECT_TRUE(left->footer()->button(CommandID::compareGroupToTab) && left->footer()->button(CommandID::recompare));
    EXPECT_TRUE(right->footer()->button(CommandID::endCompare) && right->footer()->button(CommandID::syncCompared));
    EXPECT_TRUE(right->footer()->buttons()[1].first.isDefault);
    // The tips keep their sentences; the chord in parentheses comes from the key map.
    const auto recompareTip = Tooltips::attachedText(left->footer()->button(CommandID::recompare));
    ASSERT_TRUE(recompareTip);
    EXPECT_TRUE(recompareTip->startsWith("Beide Seiten noch einmal lesen"));

    // Without the workspace's comparison every button is off; with it, the enabled table.
    const auto enabled = [&](CompareListController& list, const CommandID& command) {
        return list.footer()->button(command)->isEnabled();
    };
    EXPECT_FALSE(enabled(*right, CommandID::endCompare));
    store->setCompare(compare);
    pump();
    const bool registered = store->registry().contains(CommandID::syncCompared);
    // Running: sync off; the others on.
    compare->setCursorID(idAt(0));
    pump();
    EXPECT_FALSE(enabled(*right, CommandID::syncCompared));
    EXPECT_EQ(enabled(*right, CommandID::endCompare), store->registry().contains(CommandID::endCompare));
    EXPECT_EQ(enabled(*left, CommandID::recompare), store->registry().contains(CommandID::recompare));
    endRun();
    pump();
    EXPECT_EQ(enabled(*right, CommandID::syncCompared), registered);
    EXPECT_EQ(right->filterBar()->summaryLabel()->text(), QString("2 Einträge"));
    // Parked: group tab and sync off, compare again and end stay.
    compare->setParked(true);
    pump();
    EXPECT_FALSE(enabled(*left, CommandID::compareGroupToTab));
    EXPECT_FALSE(enabled(*right, CommandID::syncCompared));
    EXPECT_EQ(enabled(*right, CommandID::endCompare), store->registry().contains(CommandID::endCompare));
    compare->setParked(false);
    // Syncing: compare again and sync off.
    compare->setSyncing(true);
    pump();
    EXPECT_FALSE(enabled(*left, CommandID::recompare));
    EXPECT_FALSE(enabled(*right, CommandID::syncCompared));
    compare->setSyncing(false);
    // Both sides protected: sync off.
    compare->protectedSidesProvider = [] {
        return std::set<commands::CompareSide>{commands::CompareSide::left, commands::CompareSide::right};
    };
    compare->setCursorID(idAt(1));
    pump();
    EXPECT_FALSE(enabled(*right, CommandID::syncCompared));
    EXPECT_EQ(enabled(*left, CommandID::compareGroupToTab), store->registry().contains(CommandID::compareGroupToTab));
    store->setCompare(nullptr);
    pump();
}

TEST_F(CompareListTest, ScreenshotsDuringARunAfterItWithSearchAndMarks) {
    std::vector<commands::CompareRow> rows = fortyRows();
    rows[2].timeIsLocal = true;
    openLists(rows, QSize(1100, 520));
    emit(commands::CompareEvent{commands::CompareEvent::Progress{2, 40, 4000}});
    ASSERT_TRUE(pumpUntil([&] { return compare->progress().files == 40; }));
    compare->setCursorID(idAt(4));
    pump();
    const auto shoot = [&](const QString& name) {
        for (const bool dark : {false, true}) {
            setDesktopPrefersDark(dark);
            left->reload();
            right->reload();
            host->update();
            QApplication::processEvents();
            EXPECT_TRUE(testing::saveScreenshot(*host, name + (dark ? "-dark" : "-light")));
        }
        setDesktopPrefersDark(std::nullopt);
    };
    shoot("CompareLists-running");
    endRun();
    compare->setFilter(CompareFilter::differences);
    pump();
    shoot("CompareLists-differences");
    left->toggleSearch();
    QTest::keyClicks(left->filterBar()->searchField(), "f1");
    pump();
    shoot("CompareLists-search");
    left->closeSearchEverywhere();
    compare->setCursorID(idAt(3));
    pump();
    click(*left, 6, CompareListModel::path, Qt::ShiftModifier);
    shoot("CompareLists-marked");
    EXPECT_EQ(compare->markedIDs().size(), 4u);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using namespace zorvik::paneui::testing;
using Kind = commands::CompareState::Kind;

TEST_F(CompareListTest, ManyRowsOpenAndEndReadingOnlyTheVisibleRows) {
    // Enough rows that reading them all would show; a million would hold gigabytes in the
    // scripted run's copies beside the other tests.
    constexpr int count = 200'000;
    std::vector<commands::CompareRow> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i) {
        commands::CompareRow row;
        row.id = commands::CompareRowID{{"d" + std::to_string(i)}, 0};
        row.relativePath = row.id.relativePath;
        row.state = commands::CompareState::different();
        rows.push_back(std::move(row));
    }
    openLists(std::move(rows), QSize(900, 400));
    ASSERT_EQ(left->renderedCount(), count);
    QApplication::processEvents();
    const auto visible = left->pageRows() + 2;
    // A reload and the paint after it read a few cells of the rows in view, never all rows.
    const auto before = left->model()->rowReads();
    compare->setCursorID(idAt(count - 1));
    pump();
    left->view()->repaint();
    const auto read = left->model()->rowReads() - before;
    EXPECT_GT(read, 0);
    EXPECT_LT(read, visible * 5 * 8);
    EXPECT_EQ(selectedRow(*left), count - 1);
    // End: both lists unbind and let the rows go.
    left->bind(nullptr, store);
    right->bind(nullptr, store);
    EXPECT_EQ(left->renderedCount(), 0);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using namespace zorvik::paneui::testing;

TEST_F(CompareListTest, AReloadPendingWhenTheListGoesRunsNever) {
    openLists(fortyRows());
    pump();
    compare->setCursorID(idAt(1));
    pump(false);
    compare->setCursorID(idAt(2));
    pump(false);
    ASSERT_TRUE(left->isReloadPending());
    const auto reloads = right->reloadCount();
    right->setPeer(nullptr);
    left.reset();
    clock.advance(std::chrono::seconds(1));
    pump();
    // The other list reloaded on its own delay; nothing ran for the list that went.
    EXPECT_GE(right->reloadCount(), reloads);
    EXPECT_EQ(selectedRow(*right), 2);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
