// Both panes of the real window show a real comparison of real folders through their compare
// lists, and the pane's keys act on it: Space opens the detail of a differing pair, Insert marks,
// Escape clears the marks and then ends the comparison.

#include "PaneUI/Window/WindowFixture.h"

#include "Commands/Compare/CompareStore.h"
#include "PaneUI/Compare/CompareFilterBarView.h"
#include "PaneUI/Compare/CompareFooterView.h"
#include "PaneUI/Compare/CompareListController.h"
#include "PaneUI/Compare/CompareListModel.h"
#include "PaneUI/Compare/CompareStateStyle.h"
#include "PaneUI/Compare/StorePaneComparison.h"
#include "PaneUI/StatusLine/StatusLineView.h"
#include "PaneUI/Support/Screenshots.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/ThemeAppearance.h"
#include "PaneUI/Themes/SystemLook.h"
#include "PaneUI/Themes/ZorvikTheme.h"
#include "PaneUI/Widgets/SegmentedControl.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QRegularExpression>
#include <QStyle>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using namespace zorvik::paneui::testing;
using commands::CompareRowID;
using commands::PaneSide;

class CompareWindowTest : public WindowFixture {
protected:
    void openComparison() {
        write(temp.path() / "left" / "anders.txt", "aa");
        write(temp.path() / "right" / "anders.txt", "bbb");
        write(temp.path() / "left" / "gleich.txt", "x");
        write(temp.path() / "right" / "gleich.txt", "x");
        write(temp.path() / "left" / "nur-links.txt", "l");
        write(temp.path() / "right" / "nur-rechts.txt", "r");
        compareFolders({});
    }
    // Compares the folders "left" and "right" as they stand.
    void compareFolders(commands::CompareOptions options, QSize size = QSize(1100, 600)) {
        adjustCollaborators = [this](PaneViewController::Collaborators& c) {
            c.makeCompareList = [this](PaneSide side) -> std::unique_ptr<PaneCompareList> {
                return std::make_unique<CompareListController>(side, store->clock(), store->mainQueue());
            };
            c.comparison = [this] { return StorePaneComparison::current(store); };
        };
        open(folder("left"), folder("right"), size);
        bool begun = false;
        store->beginCompare(options, [&](bool ok) { begun = ok; });
        ASSERT_TRUE(pumpUntil([&] {
            return begun && store->compareStore() && store->compareStore()->outcome() &&
                   list(PaneSide::left) && list(PaneSide::right) && list(PaneSide::left)->renderedCount() == store->compareStore()->displayCount() &&
                   list(PaneSide::right)->renderedCount() == store->compareStore()->displayCount();
        }, true));
    }
    CompareListController* list(PaneSide side) { return dynamic_cast<CompareListController*>(pane(side).compareList()); }
    commands::CompareStore& compare() { return *store->compareStore(); }
    std::optional<std::int64_t> rowNamed(const std::string& name) {
        for (std::int64_t i = 0; i < compare().displayCount(); ++i) {
            if (compare().displayRow(i).relativePath.back() == name) return i;
        }
        return std::nullopt;
    }
};

TEST_F(CompareWindowTest, BothPanesShowTheComparisonAndThePaneKeysWorkOnIt) {
    openComparison();
    CompareListController* left = list(PaneSide::left);
    CompareListController* right = list(PaneSide::right);
    ASSERT_TRUE(left && right);
    EXPECT_TRUE(left->view()->isVisible());
    EXPECT_TRUE(right->view()->isVisible());
    EXPECT_FALSE(table(PaneSide::left).isVisible());
    // The differences: the changed pair and the two one-sided files, in both lists row for row.
    const auto changed = rowNamed("anders.txt");
    ASSERT_TRUE(changed);
    EXPECT_EQ(left->model()->data(left->model()->index(int(*changed), CompareListModel::path), Qt::DisplayRole),
              QString("anders.txt"));
    EXPECT_EQ(right->model()->data(right->model()->index(int(*changed), CompareListModel::path), Qt::DisplayRole),
              QString("anders.txt"));
    EXPECT_EQ(left->filterBar()->segments()->isVisible(), true);
    EXPECT_GE(compare().displayCount(), 3);
    EXPECT_TRUE(rowNamed("nur-links.txt") && rowNamed("nur-rechts.txt"));
    // The count above the list is of the rows it shows, under the filter chosen.
    EXPECT_EQ(right->filterBar()->summaryLabel()->text(), QString("%1 Einträge").arg(compare().displayCount()));
    // A button is on only while its command is registered.
    EXPECT_TRUE(right->footer()->button(commands::CommandID::endCompare)->isEnabled() ==
                store->registry().contains(commands::CommandID::endCompare));
    ASSERT_TRUE(pumpUntil([&] { return left->table()->hasFocus(); }));

    // Space on the differing pair opens its detail.
    compare().setCursorID(compare().displayRow(*changed).id);
    pump();
    press(Qt::Key_Space);
    ASSERT_TRUE(pumpUntil([&] { return compare().detailRowID().has_value(); }));
    EXPECT_EQ(*compare().detailRowID(), compare().displayRow(*changed).id);
    compare().closeDetail();
    pump();
    if (!left->table()->hasFocus()) left->table()->setFocus();
    ASSERT_TRUE(pumpUntil([&] { return left->table()->hasFocus(); }));

    // Insert marks the cursor row; Escape clears the marks, then ends the comparison.
    press(Qt::Key_Insert);
    ASSERT_TRUE(pumpUntil([&] { return compare().markedIDs().size() == 1; }));
    pump();
    setDesktopPrefersDark(false);
    EXPECT_TRUE(testing::saveScreenshot(*window, "CompareWindow-marked-light"));
    setDesktopPrefersDark(true);
    window->update();
    pump();
    EXPECT_TRUE(testing::saveScreenshot(*window, "CompareWindow-marked-dark"));
    setDesktopPrefersDark(std::nullopt);
    press(Qt::Key_Escape);
    ASSERT_TRUE(pumpUntil([&] { return compare().markedIDs().empty(); }));
    press(Qt::Key_Escape);
    ASSERT_TRUE(pumpUntil([&] { return !store->compare(); }));
    pump();
    EXPECT_FALSE(left->isBound());
    EXPECT_FALSE(left->view()->isVisible());
    EXPECT_TRUE(table(PaneSide::left).isVisible());
}

// Ending the comparison with the footer's button gives the keyboard back to the pane's table, not
// to the path bar, so the next key acts on the listing again.
TEST_F(CompareWindowTest, EndingTheComparisonByItsButtonGivesTheKeyboardBackToThePane) {
    openComparison();
    CompareListController* left = list(PaneSide::left);
    ASSERT_TRUE(pumpUntil([&] { return left->table()->hasFocus(); }));
    QPushButton* end = list(PaneSide::right)->footer()->button(commands::CommandID::endCompare);
    ASSERT_NE(end, nullptr);
    ASSERT_TRUE(end->isEnabled());
    end->click();
    ASSERT_TRUE(pumpUntil([&] { return !store->compare(); }));
    pump();
    ASSERT_TRUE(pumpUntil([&] { return table(PaneSide::left).isVisible(); }));
    pump();
    EXPECT_EQ(QApplication::focusWidget(), &table(PaneSide::left))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "nothing");
}

// Every footer button is reached by keyboard: Shift+Tab from a list goes backwards round the
// list and its enabled buttons, Tab forwards; Tab in the list itself still switches the sides.
// Space on "Vergleich beenden" ends the comparison and the pane's table has the keyboard again.
TEST_F(CompareWindowTest, TabReachesEveryFooterButtonAndSpaceOnOnePressesIt) {
    openComparison();
    const auto focusName = [] {
        QWidget* focused = QApplication::focusWidget();
        return focused ? focused->objectName().toStdString() : std::string("nothing");
    };
    for (PaneSide side : {PaneSide::left, PaneSide::right}) {
        CompareListController* list = this->list(side);
        list->table()->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(pumpUntil([&] { return list->table()->hasFocus(); }));
        std::vector<std::string> enabled;
        for (const auto& [item, button] : list->footer()->buttons())
            if (button->isEnabled()) enabled.push_back(item.identifier);
        ASSERT_FALSE(enabled.empty());
        std::vector<std::string> reached;
        for (std::size_t i = 0; i <= enabled.size(); ++i) {
            press(Qt::Key_Backtab, Qt::ShiftModifier);
            pump();
            reached.push_back(focusName());
        }
        std::vector<std::string> expected(enabled.rbegin(), enabled.rend());
        expected.push_back(list->table()->objectName().toStdString());
        EXPECT_EQ(reached, expected);
        // Forwards from the first button to the next and on to the list.
        list->footer()->buttons().front().second->setFocus(Qt::TabFocusReason);
        reached.clear();
        for (std::size_t i = 0; i < enabled.size(); ++i) {
            press(Qt::Key_Tab);
            pump();
            reached.push_back(focusName());
        }
        expected.assign(enabled.begin() + 1, enabled.end());
        expected.push_back(list->table()->objectName().toStdString());
        EXPECT_EQ(reached, expected);
    }
    // Tab in the left list goes to the right list.
    list(PaneSide::left)->table()->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(pumpUntil([&] { return list(PaneSide::left)->table()->hasFocus(); }));
    press(Qt::Key_Tab);
    ASSERT_TRUE(pumpUntil([&] { return list(PaneSide::right)->table()->hasFocus(); })) << focusName();

    // "Vergleich beenden" by keyboard: Shift+Tab from the right list until it has the keyboard, then Space.
    for (int i = 0; i < 3 && focusName() != "zorv.compare.end"; ++i) {
        press(Qt::Key_Backtab, Qt::ShiftModifier);
        pump();
    }
    ASSERT_EQ(focusName(), "zorv.compare.end");
    press(Qt::Key_Space);
    ASSERT_TRUE(pumpUntil([&] { return !store->compare(); }));
    ASSERT_TRUE(pumpUntil([&] { return table(PaneSide::right).isVisible(); }));
    pump();
    EXPECT_TRUE(table(PaneSide::right).hasFocus() || table(PaneSide::left).hasFocus()) << focusName();
}

// What the result view shows: every filter segment's count can be read, both status lines count
// the rows the lists show, a size has its unit and keeps apart from the date, and the direction
// heading is not cut.
TEST_F(CompareWindowTest, TheResultViewShowsCountsSizesAndHeadingsUncut) {
    openComparison();
    CompareListController* left = list(PaneSide::left);
    SegmentedControl* segments = left->filterBar()->segments();
    ASSERT_TRUE(pumpUntil([&] { return segments->width() > 0; }));
    pump();
    const auto counts = compare().displayCounts();
    int index = 0;
    for (commands::CompareFilter filter : commands::allCompareFilters) {
        QPushButton* segment = segments->segment(index++);
        SCOPED_TRACE(segment->text().toStdString());
        const QString count = QString(": %1").arg(counts[filter]);
        EXPECT_TRUE(segment->text().endsWith(count));
        EXPECT_EQ(segment->accessibleName(),
                  QString::fromStdString(commands::CompareFilterText::title(filter)) + count);
        // The label is drawn inside the segment's frame.
        const int frame = 2 * segment->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, segment);
        EXPECT_LE(segment->fontMetrics().horizontalAdvance(segment->text()) + frame, segment->width());
    }
    // The two most important counts are shown whole at this width.
    EXPECT_EQ(segments->segment(0)->text(), QString("Unterschiede: %1").arg(counts[commands::CompareFilter::differences]));
    EXPECT_EQ(segments->segment(1)->text(), QString("Verschieden: %1").arg(counts[commands::CompareFilter::different]));
    // There is room for every label, and each stands whole from the first show on, before any key
    // or resize fits them again.
    for (int i = 0; i < segments->count(); ++i)
        EXPECT_EQ(segments->segment(i)->text().toStdString(), segments->segment(i)->accessibleName().toStdString());

    for (PaneSide side : {PaneSide::left, PaneSide::right}) {
        EXPECT_EQ(pane(side).statusLine().summaryText(), std::to_string(compare().displayCount()) + " Einträge");
    }
    // The right list's count above it says what the status line below it says.
    EXPECT_EQ(list(PaneSide::right)->filterBar()->summaryLabel()->text().toStdString(),
              pane(PaneSide::right).statusLine().summaryText());
    compare().setFilter(commands::CompareFilter::onlyLeft);
    ASSERT_TRUE(pumpUntil([&] { return pane(PaneSide::left).statusLine().summaryText() == "1 Eintrag"; }));
    EXPECT_EQ(list(PaneSide::right)->filterBar()->summaryLabel()->text(), QString("1 Eintrag"));
    compare().setFilter(commands::CompareFilter::differences);
    pump();
    const auto changed = rowNamed("anders.txt");
    ASSERT_TRUE(changed);
    const QString size =
        left->model()->data(left->model()->index(int(*changed), CompareListModel::size), Qt::DisplayRole).toString();
    EXPECT_TRUE(size.contains(QRegularExpression("^2\\s*\\S*B"))) << size.toStdString();

    auto* header = list(PaneSide::right)->table()->header();
    const QString heading = list(PaneSide::right)->model()->headerData(CompareListModel::direction, Qt::Horizontal, Qt::DisplayRole).toString();
    EXPECT_EQ(heading, QString("Richtung"));
    EXPECT_GE(header->sectionSize(CompareListModel::direction),
              QFontMetrics(ZorvikTheme::bodyFont()).horizontalAdvance(heading) + 11);
}

// With many rows one line per filter segment does not fit the bar of the window's default width:
// each segment then stacks its whole title over its whole count, from the first show on, the
// two lines fit the segment, and the left list's rows stay level with the right list's.
TEST_F(CompareWindowTest, ManyRowsStackEachTitleOverItsCountInsteadOfCuttingIt) {
    for (int i = 0; i < 1500; ++i) {
        const std::string name = "gleich-" + std::to_string(i) + ".txt";
        write(temp.path() / "left" / name, "x");
        write(temp.path() / "right" / name, "x");
    }
    write(temp.path() / "left" / "anders.txt", "aa");
    write(temp.path() / "right" / "anders.txt", "bbb");
    write(temp.path() / "left" / "nur-links.txt", "l");
    compareFolders({}, QSize(1100, 700));
    SegmentedControl* segments = list(PaneSide::left)->filterBar()->segments();
    ASSERT_TRUE(pumpUntil([&] { return segments->width() > 0; }));
    pump();
    const auto counts = compare().displayCounts();
    ASSERT_GE(counts[commands::CompareFilter::all], 1000);
    int index = 0;
    for (commands::CompareFilter filter : commands::allCompareFilters) {
        QPushButton* segment = segments->segment(index++);
        const QString title = QString::fromStdString(commands::CompareFilterText::title(filter));
        const QString number = QString::number(counts[filter]);
        SCOPED_TRACE(title.toStdString());
        EXPECT_EQ(segment->text().toStdString(), (title + "\n" + number).toStdString());
        EXPECT_EQ(segment->accessibleName(), title + ": " + number);
        const int frame = 2 * segment->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, segment);
        const QFontMetrics metrics = segment->fontMetrics();
        EXPECT_LE(std::max(metrics.horizontalAdvance(title), metrics.horizontalAdvance(number)) + frame, segment->width());
        EXPECT_LE(2 * metrics.height(), segment->height());
        EXPECT_LE(segment->height(), CompareFilterBarView::barHeight);
    }
    EXPECT_EQ(list(PaneSide::left)->table()->mapTo(window.get(), QPoint()).y(),
              list(PaneSide::right)->table()->mapTo(window.get(), QPoint()).y());
    EXPECT_TRUE(testing::saveScreenshot(*window, "CompareWindow-many-rows"));
}

// The desktop turning dark while a comparison is shown: the right list's summary takes the dark
// look's colour at once, not at the next change of the comparison.
TEST_F(CompareWindowTest, TheSummaryFollowsTheDesktopIntoTheDarkLook) {
    openComparison();
    QLabel* summary = list(PaneSide::right)->filterBar()->summaryLabel();
    setDesktopPrefersDark(false);
    list(PaneSide::right)->filterBar()->applyColors();
    const QColor light = ZorvikTheme::color(ThemeRole::hidden);
    ASSERT_EQ(summary->palette().color(QPalette::WindowText), light);
    // As the application's appearance follows the desktop: the dark preference, then the dark palette.
    setDesktopPrefersDark(true);
    const QPalette before = QApplication::palette();
    QApplication::setPalette(ZorvikTheme::SystemLook::darkPalette());
    pump();
    const QColor dark = ZorvikTheme::color(ThemeRole::hidden);
    EXPECT_NE(dark, light);
    EXPECT_EQ(summary->palette().color(QPalette::WindowText), dark);
    QApplication::setPalette(before);
    setDesktopPrefersDark(std::nullopt);
    pump();
}

// With content checking on, two links to the same name are the same and two to different names
// differ, so identical trees leave nothing unclear; with nothing to copy, "Abgleichen…" is off.
TEST_F(CompareWindowTest, IdenticalTreesWithLinksLeaveNothingUnclearAndNothingToSync) {
    for (const char* side : {"left", "right"}) {
        write(temp.path() / side / "gleich.txt", "x");
        std::filesystem::create_symlink("gleich.txt", temp.path() / side / "verweis");
    }
    commands::CompareOptions options;
    options.checkContent = true;
    compareFolders(options);
    const auto counts = compare().displayCounts();
    EXPECT_EQ(counts[commands::CompareFilter::unclear], 0);
    EXPECT_EQ(counts[commands::CompareFilter::differences], 0);
    compare().setFilter(commands::CompareFilter::all);
    pump();
    const auto link = rowNamed("verweis");
    ASSERT_TRUE(link);
    EXPECT_TRUE(compare().displayRow(*link).state.is(commands::CompareState::Kind::same));
    EXPECT_EQ(CompareStateStyle::contentHint(compare().displayRow(*link), true), std::nullopt);
    QPushButton* sync = list(PaneSide::right)->footer()->button(commands::CommandID::syncCompared);
    ASSERT_NE(sync, nullptr);
    EXPECT_FALSE(sync->isEnabled());
    EXPECT_TRUE(list(PaneSide::right)->footer()->button(commands::CommandID::endCompare)->isEnabled());
}

TEST_F(CompareWindowTest, LinksToDifferentNamesDifferAndASyncIsOffered) {
    write(temp.path() / "left" / "a", "x");
    write(temp.path() / "right" / "b", "x");
    std::filesystem::create_symlink("a", temp.path() / "left" / "verweis");
    std::filesystem::create_symlink("b", temp.path() / "right" / "verweis");
    write(temp.path() / "left" / "neu.txt", "n");
    commands::CompareOptions options;
    options.checkContent = true;
    compareFolders(options);
    const auto link = rowNamed("verweis");
    ASSERT_TRUE(link);
    EXPECT_TRUE(compare().displayRow(*link).state.is(commands::CompareState::Kind::different));
    ASSERT_TRUE(pumpUntil([&] {
        return list(PaneSide::right)->footer()->button(commands::CommandID::syncCompared)->isEnabled();
    }));
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
