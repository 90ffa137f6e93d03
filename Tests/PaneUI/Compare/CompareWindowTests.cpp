// Both panes of the real window show a real comparison of real folders through their compare
// lists, and the pane's keys act on it: Space opens the detail of a differing pair, Insert marks,
// Escape clears the marks and then ends the comparison.

#include "PaneUI/Window/WindowFixture.h"

#include "Commands/Compare/CompareStore.h"
#include "PaneUI/Compare/CompareFilterBarView.h"
#include "PaneUI/Compare/CompareFooterView.h"
#include "PaneUI/Compare/CompareListController.h"
#include "PaneUI/Compare/CompareListModel.h"
#include "PaneUI/Compare/StorePaneComparison.h"
#include "PaneUI/Support/Screenshots.h"
#include "PaneUI/Themes/ThemeAppearance.h"
#include "PaneUI/Widgets/SegmentedControl.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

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
        adjustCollaborators = [this](PaneViewController::Collaborators& c) {
            c.makeCompareList = [this](PaneSide side) -> std::unique_ptr<PaneCompareList> {
                return std::make_unique<CompareListController>(side, store->clock(), store->mainQueue());
            };
            c.comparison = [this] { return StorePaneComparison::current(store); };
        };
        open(folder("left"), folder("right"));
        bool begun = false;
        store->beginCompare(commands::CompareOptions{}, [&](bool ok) { begun = ok; });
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
    EXPECT_EQ(right->filterBar()->summaryLabel()->text(),
              QString("%1 Einträge").arg(compare().displayCounts()[commands::CompareFilter::all]));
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

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
