#include "AppShell/Toolbar/SymbolStripCell.h"
#include "AppShell/Toolbar/SymbolStripView.h"
#include "AppShell/Toolbar/ToolbarCatalog.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using Item = ToolbarItem;
namespace Catalog = ToolbarCatalog;

std::vector<std::string> names(const std::vector<Item>& items) {
    std::vector<std::string> out;
    for (Item item : items) out.emplace_back(Catalog::rawName(item));
    return out;
}

// A strip of the catalogue's groups with plain cells, in a shown top-level window.
class StripTest : public ::testing::Test {
protected:
    QWidget window;
    std::map<Item, SymbolStripCell*> cells;
    SymbolStripView* strip = nullptr;

    StripTest() {
        std::vector<std::vector<SymbolStripView::Entry>> groups;
        for (const auto& group : Catalog::groups()) {
            auto& entries = groups.emplace_back();
            for (Item item : group) entries.push_back({item, make(item)});
        }
        SymbolStripCell::Setup overflow;
        overflow.identifier = "zorv.toolbar.overflow";
        overflow.actsOnMouseDown = true;
        strip = new SymbolStripView(std::move(groups), {Item::settings, make(Item::settings)},
                                    new SymbolStripCell(overflow), &window);
        window.resize(1300, 100);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    SymbolStripCell* make(Item item) {
        SymbolStripCell::Setup setup;
        setup.label = Catalog::displayLabel(item);
        setup.identifier = "zorv.toolbar." + std::string(Catalog::rawName(item));
        return cells[item] = new SymbolStripCell(setup);
    }

    void widen(int width) { strip->resize(width, SymbolStripView::stripHeight); }
};

TEST(ToolbarCatalogTest, LabelsAndNames) {
    const std::vector<std::pair<std::string, std::string>> cases{{"Mehrfach-Umbenennen", "Mehrfach-\nUmbenennen"},
                                                                 {"Ordner vergleichen", "Ordner\nvergleichen"},
                                                                 {"Kopieren", "Kopieren"},
                                                                 {"Kopieren-", "Kopieren-"},
                                                                 {"A-B C", "A-\nB C"}};
    for (const auto& [label, expected] : cases) EXPECT_EQ(Catalog::twoLineLabel(label), expected) << label;
    EXPECT_EQ(Catalog::displayLabel(Item::batchRename), "Mehrfach-\nUmbenennen");
    EXPECT_EQ(Catalog::displayLabel(Item::connect), "Server");

    for (Item item : Catalog::allItems) EXPECT_EQ(Catalog::item(Catalog::rawName(item)), item);
    EXPECT_EQ(Catalog::item("Copy"), std::nullopt);
    EXPECT_EQ(Catalog::item(""), std::nullopt);
    EXPECT_EQ(names(Catalog::stripOrder()),
              (std::vector<std::string>{"back", "forward", "search", "compare", "batchRename", "copy", "move", "delete",
                                        "view", "jobs", "terminal", "connect", "settings"}));
}

TEST_F(StripTest, NarrowerWidthsMoveItemsToTheOverflowInDropOrder) {
    // Created 0 wide: everything overflows until the first real width.
    EXPECT_EQ(strip->width(), 0);
    EXPECT_EQ(strip->overflowedItems().size(), 13U);
    EXPECT_TRUE(strip->visibleItems().empty());

    // From each width on, the items listed overflow (in candidate order); one less shows one more.
    const std::vector<std::pair<int, std::vector<std::string>>> table{
        {1162, {}},
        {1104, {"connect"}},
        {1018, {"connect", "settings"}},
        {932, {"terminal", "connect", "settings"}},
        {846, {"jobs", "terminal", "connect", "settings"}},
        {750, {"view", "jobs", "terminal", "connect", "settings"}},
        {664, {"delete", "view", "jobs", "terminal", "connect", "settings"}},
        {578, {"move", "delete", "view", "jobs", "terminal", "connect", "settings"}},
        {492, {"copy", "move", "delete", "view", "jobs", "terminal", "connect", "settings"}},
        {396, {"batchRename", "copy", "move", "delete", "view", "jobs", "terminal", "connect", "settings"}},
        {310, {"compare", "batchRename", "copy", "move", "delete", "view", "jobs", "terminal", "connect", "settings"}},
        {214, {"search", "compare", "batchRename", "copy", "move", "delete", "view", "jobs", "terminal", "connect",
               "settings"}},
        {128, {"forward", "search", "compare", "batchRename", "copy", "move", "delete", "view", "jobs", "terminal",
               "connect", "settings"}},
    };
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto& [width, overflowed] = table[i];
        widen(width);
        EXPECT_EQ(names(strip->overflowedItems()), overflowed) << width;
        EXPECT_EQ(strip->visibleItems().size() + strip->overflowedItems().size(), 13U) << width;
        EXPECT_EQ(strip->overflowButton().isHidden(), overflowed.empty()) << width;
        widen(width - 1);
        const auto next = i + 1 < table.size() ? table[i + 1].second.size() : 13U;
        EXPECT_EQ(strip->overflowedItems().size(), next) << width - 1;
    }
    widen(127);
    EXPECT_TRUE(strip->visibleItems().empty());

    // Shown cells stand left to right from the margin, a 10 px gap holding each separator.
    widen(1162);
    EXPECT_EQ(cells[Item::back]->geometry(), QRect(2, 0, 86, 68));
    EXPECT_EQ(cells[Item::search]->geometry().x(), 2 + 2 * 86 + 10);
    EXPECT_EQ(strip->separators()[0]->geometry(), QRect(2 + 2 * 86 + 4, 14, 1, 40));
    EXPECT_EQ(cells[Item::settings]->geometry(), QRect(1162 - 2 - 86, 0, 86, 68));
    widen(1104);
    EXPECT_EQ(strip->overflowButton().geometry(), QRect(1104 - 2 - 86 - 28, 0, 28, 68));
}

TEST_F(StripTest, HiddenItemsTakeNoRoomAndDropTheirSeparator) {
    widen(1162);
    strip->setHiddenItems({Item::back, Item::forward, Item::settings});
    EXPECT_TRUE(strip->separators()[0]->isHidden());
    EXPECT_EQ(strip->separators()[0]->geometry(), QRect());
    EXPECT_EQ(cells[Item::search]->geometry().x(), 2);
    for (Item item : {Item::back, Item::forward, Item::settings}) {
        EXPECT_TRUE(cells[item]->isHidden());
        EXPECT_EQ(cells[item]->geometry(), QRect());
        EXPECT_EQ(std::ranges::count(strip->visibleItems(), item), 0);
        EXPECT_EQ(std::ranges::count(strip->overflowedItems(), item), 0);
    }
    // Without the trailing cell the overflow button stands at the margin.
    widen(500);
    EXPECT_FALSE(strip->overflowedItems().empty());
    EXPECT_EQ(strip->overflowButton().geometry(), QRect(500 - 2 - 28, 0, 28, 68));
    // A width exactly the required one shows every candidate.
    const SymbolStripView::ItemSet shown(strip->visibleItems().begin(), strip->visibleItems().end());
    SymbolStripView::ItemSet all = shown;
    all.insert(strip->overflowedItems().begin(), strip->overflowedItems().end());
    widen(strip->requiredWidth(all, false));
    EXPECT_TRUE(strip->overflowedItems().empty());

    // The same set again does not arrange again.
    const int arranged = strip->arrangeCount();
    strip->setHiddenItems({Item::back, Item::forward, Item::settings});
    EXPECT_EQ(strip->arrangeCount(), arranged);
    strip->setHiddenItems({});
    EXPECT_EQ(strip->arrangeCount(), arranged + 1);
    EXPECT_FALSE(strip->separators()[0]->isHidden());
}

// A cell in a shown window, with the mouse driven as a person would.
class CellTest : public ::testing::Test {
protected:
    QWidget window;
    SymbolStripCell* cell = nullptr;
    SymbolStripCell* menuCell = nullptr;
    int sent = 0;
    int menuSent = 0;

    CellTest() {
        SymbolStripCell::Setup setup;
        setup.symbol = "square.on.square";
        setup.label = "Kopieren";
        setup.identifier = "zorv.toolbar.copy";
        cell = new SymbolStripCell(setup, &window);
        cell->action = [this] { ++sent; };
        setup.menuIndicator = true;
        setup.actsOnMouseDown = true;
        setup.role = SymbolStripCell::Role::menuButton;
        menuCell = new SymbolStripCell(setup, &window);
        menuCell->move(100, 0);
        menuCell->action = [this] { ++menuSent; };
        window.resize(300, 100);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // A movement with the left button held, at a point of the cell's coordinates.
    void drag(SymbolStripCell* target, QPoint at) {
        QMouseEvent event(QEvent::MouseMove, QPointF(at), QPointF(target->mapToGlobal(at)), Qt::NoButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
};

TEST_F(CellTest, ReleaseInsideSendsOnceAndOutsideNothing) {
    using H = SymbolStripCell::Highlight;
    QTest::mouseMove(cell, QPoint(40, 30));
    QApplication::processEvents();
    EXPECT_EQ(cell->highlight(), H::hover);

    QTest::mousePress(cell, Qt::LeftButton, {}, QPoint(40, 30));
    EXPECT_EQ(cell->highlight(), H::pressed);
    EXPECT_EQ(sent, 0);
    drag(cell, QPoint(200, 30));
    EXPECT_EQ(cell->highlight(), H::none);
    drag(cell, QPoint(40, 30));
    EXPECT_EQ(cell->highlight(), H::pressed);
    QTest::mouseRelease(cell, Qt::LeftButton, {}, QPoint(40, 30));
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(cell->highlight(), H::hover);

    QTest::mousePress(cell, Qt::LeftButton, {}, QPoint(40, 30));
    drag(cell, QPoint(200, 30));
    QTest::mouseRelease(cell, Qt::LeftButton, {}, QPoint(200, 30));
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(cell->highlight(), H::none);

    // Disabling clears the highlight; a disabled cell neither highlights nor fires.
    QTest::mousePress(cell, Qt::LeftButton, {}, QPoint(40, 30));
    cell->setEnabled(false);
    EXPECT_EQ(cell->highlight(), H::none);
    QTest::mouseRelease(cell, Qt::LeftButton, {}, QPoint(40, 30));
    QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(40, 30));
    EXPECT_EQ(sent, 1);
    EXPECT_FALSE(cell->pressForAccessibility());
    cell->setEnabled(true);
    EXPECT_TRUE(cell->pressForAccessibility());
    EXPECT_EQ(sent, 2);
}

TEST_F(CellTest, MenuCellsFireOnThePressAndLayOutTheirParts) {
    QTest::mousePress(menuCell, Qt::LeftButton, {}, QPoint(40, 30));
    EXPECT_EQ(menuSent, 1);
    QTest::mouseRelease(menuCell, Qt::LeftButton, {}, QPoint(40, 30));
    EXPECT_EQ(menuSent, 1);

    // The symbol's centre lies 22 px below the top; the indicator follows 2 px after it; the
    // label starts at 38; the highlight is 66 × 64 with the 18 px symbol.
    EXPECT_EQ(cell->symbolRect(), QRect(34, 13, 18, 18));
    EXPECT_EQ(menuCell->symbolRect().x(), (86 - (18 + 2 + 10)) / 2);
    EXPECT_EQ(menuCell->indicatorRect()->x(), menuCell->symbolRect().right() + 1 + 2);
    EXPECT_EQ(cell->labelRect()->topLeft(), QPoint(2, 38));
    EXPECT_EQ(cell->highlightRect().size(), QSize(66, 64));
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
