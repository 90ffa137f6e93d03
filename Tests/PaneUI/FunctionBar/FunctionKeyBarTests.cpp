#include "PaneUI/FunctionBar/FunctionKeyBar.h"

#include "PaneUI/FunctionBar/FakeFunctionBarWorkspace.h"
#include "PaneUI/FunctionBar/FunctionKeyTile.h"
#include "PaneUI/Support/Screenshots.h"
#include "PaneUI/Themes/Tooltips.h"
#include "PaneUI/Themes/ZorvikTheme.h"

#include <QAccessible>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using commands::CommandID;
using commands::Key;
using commands::KeyChord;
using commands::Modifier;
using commands::ModifierSet;
using commands::PaneSide;

const std::vector<std::string> plainTitles{"Hilfe",   "Umbenennen",  "Vorschau", "Bearbeiten", "Kopieren",
                                           "Verschieben", "Neuer Ordner", "Löschen",  "Filter"};

class FunctionKeyBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        bar = std::make_unique<FunctionKeyBar>(workspace);
        bar->onChord = [this](const KeyChord& chord) { sent.push_back(chord.text()); };
    }

    FunctionKeyTile& tile(int key) { return *bar->tiles().at(static_cast<std::size_t>(key - 1)); }

    void showAt(int width) {
        bar->resize(width, bar->height());
        bar->show();
        QCoreApplication::processEvents();
    }

    testing::FakeFunctionBarWorkspace workspace;
    std::unique_ptr<FunctionKeyBar> bar;
    std::vector<std::string> sent;
};

TEST_F(FunctionKeyBarTest, ShiftAloneShowsTheShiftLayerAndOtherModifiersThePlainOne) {
    EXPECT_EQ(bar->rebuildCount(), 1);
    EXPECT_EQ(bar->titles(), plainTitles);

    struct Step {
        ModifierSet held;
        int rebuilds;  // after the step
        bool shiftLayer;
    };
    const Step steps[] = {
        {{}, 1, false},
        {{Modifier::option}, 1, false},
        {{Modifier::command}, 1, false},
        {{Modifier::control}, 1, false},
        {{Modifier::shift}, 2, true},
        {{Modifier::shift}, 2, true},
        {{Modifier::shift, Modifier::option}, 3, false},
        {{Modifier::option}, 3, false},
        {{Modifier::shift}, 4, true},
        {{}, 5, false},
    };
    for (const auto& step : steps) {
        bar->reload(step.held);
        EXPECT_EQ(bar->rebuildCount(), step.rebuilds);
        EXPECT_EQ(tile(5).shownTitle(), step.shiftLayer ? "Als ZIP sichern" : "Kopieren");
    }
    bar->reload({Modifier::shift});
    EXPECT_EQ(bar->titles(), (std::vector<std::string>{"", "Mehrere umbenennen", "Übersicht", "Neue Datei",
                                                       "Als ZIP sichern", "Umbenennen", "", "Endgültig löschen",
                                                       "Suchen"}));
    EXPECT_EQ(tile(6).shownBadge(), "Umschalt+F6");
    EXPECT_EQ(FunctionKeyBar::displayedModifiers({Modifier::shift, Modifier::command}), ModifierSet{});
}

TEST_F(FunctionKeyBarTest, AKeymapChangeRebuildsAndMeasuresAgain) {
    const double before = bar->wideWidth();
    EXPECT_GT(before, 0);
    bar->refreshForKeymap();
    EXPECT_EQ(bar->rebuildCount(), 1);

    // Through the workspace's observation.
    auto keymap = workspace.keymapValue;
    keymap.bindings[KeyChord(Key::function(1))] = CommandID::deletePermanently;
    workspace.setKeymap(keymap);
    EXPECT_EQ(bar->rebuildCount(), 2);
    EXPECT_EQ(bar->titles().front(), "Endgültig löschen");
    const double widened = bar->wideWidth();
    EXPECT_GT(widened, before);

    // Without one: the key map applier asks.
    workspace.keymapValue.bindings.erase(KeyChord(Key::function(1)));
    workspace.keymapValue.bindings.erase(KeyChord(Key::function(8)));
    bar->refreshForKeymap();
    EXPECT_EQ(bar->rebuildCount(), 3);
    EXPECT_EQ(bar->titles().front(), "");
    EXPECT_EQ(tile(8).model().state, FunctionKeyTileModel::State::unbound);
    EXPECT_LT(bar->wideWidth(), widened);
}

TEST_F(FunctionKeyBarTest, SwitchesToStackedBelowTheWideWidthOnly) {
    const int wide = static_cast<int>(bar->wideWidth());
    ASSERT_EQ(wide, bar->wideWidth());
    showAt(wide);
    EXPECT_FALSE(bar->isStacked());
    const int switches = bar->stackedModeSwitchCount();

    bar->resize(wide - 1, bar->height());
    EXPECT_TRUE(bar->isStacked());
    EXPECT_TRUE(tile(1).isStacked());
    EXPECT_EQ(bar->stackedModeSwitchCount(), switches + 1);

    bar->resize(0, bar->height());  // a collapsed bar keeps its layout
    EXPECT_TRUE(bar->isStacked());
    bar->resize(wide, bar->height());
    EXPECT_FALSE(bar->isStacked());
    EXPECT_FALSE(tile(9).isStacked());
    EXPECT_EQ(bar->stackedModeSwitchCount(), switches + 2);

    // Holding Shift or blocking tiles does not move the switching width.
    bar->reload({Modifier::shift});
    workspace.setQuickViewSide(PaneSide::left);
    EXPECT_EQ(bar->wideWidth(), wide);

    // A title that was empty when the layout was made gets its room when it comes back.
    bar->resize(wide - 1, bar->height());
    QCoreApplication::processEvents();
    bar->reload({});
    QCoreApplication::processEvents();
    EXPECT_GT(tile(1).findChild<QLabel*>("title")->width(), 0);
}

TEST_F(FunctionKeyBarTest, TheQuickViewOnTheActiveSideGreysOutRefusedCommands) {
    showAt(900);
    workspace.setQuickViewSide(PaneSide::right);  // the preview is on the other side: nothing blocked
    EXPECT_EQ(bar->rebuildCount(), 1);
    EXPECT_EQ(tile(8).opacity(), 1.0);

    workspace.setActiveSide(PaneSide::right);  // the user moves into the preview's pane
    EXPECT_EQ(bar->rebuildCount(), 2);
    EXPECT_EQ(tile(9).shownTitle(), "Suchen");
    for (int key : {2, 4, 5, 6, 7, 8}) EXPECT_EQ(tile(key).opacity(), FunctionKeyTile::disabledOpacity) << key;
    for (int key : {1, 3, 9}) EXPECT_EQ(tile(key).opacity(), 1.0) << key;

    QTest::mouseClick(&tile(5), Qt::LeftButton);
    EXPECT_TRUE(sent.empty());

    workspace.setActiveSide(PaneSide::left);
    EXPECT_EQ(bar->rebuildCount(), 3);
    EXPECT_EQ(bar->titles(), plainTitles);
    EXPECT_EQ(tile(8).opacity(), 1.0);
}

TEST_F(FunctionKeyBarTest, ClicksSendTheChordOfTheShownLayer) {
    showAt(900);
    QTest::mouseClick(&tile(5), Qt::LeftButton);
    QTest::mouseClick(&tile(5), Qt::LeftButton, Qt::ShiftModifier);  // taken, in the plain layer shown
    for (auto modifier : {Qt::ControlModifier, Qt::AltModifier, Qt::MetaModifier})
        QTest::mouseClick(&tile(5), Qt::LeftButton, modifier);
    QTest::mouseClick(&tile(5), Qt::RightButton);
    EXPECT_EQ(sent, (std::vector<std::string>{"F5", "F5"}));

    // The second click of a double click is no click.
    sent.clear();
    const QPointF centre = QRectF(tile(6).rect()).center();
    QTest::mouseClick(&tile(6), Qt::LeftButton);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, centre, tile(6).mapToGlobal(centre), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&tile(6), &dbl);
    EXPECT_TRUE(tile(6).isPressed());
    QTest::mouseRelease(&tile(6), Qt::LeftButton);
    EXPECT_FALSE(tile(6).isPressed());
    EXPECT_EQ(sent, std::vector<std::string>{"F6"});

    sent.clear();
    bar->reload({Modifier::shift});
    QTest::mouseClick(&tile(5), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(sent, std::vector<std::string>{"shift+F5"});

    // An unbound tile: no highlight, no click.
    QTest::mousePress(&tile(1), Qt::LeftButton);
    EXPECT_FALSE(tile(1).isPressed());
    QTest::mouseRelease(&tile(1), Qt::LeftButton);
    EXPECT_EQ(sent.size(), 1u);
}

TEST_F(FunctionKeyBarTest, AClickOnAChordTheKeymapNoLongerBindsSendsNothing) {
    workspace.keymapValue.bindings.erase(KeyChord(Key::function(5)));  // not yet rebuilt
    EXPECT_TRUE(tile(5).processClick(Qt::NoModifier, 1));               // the tile still looks bound
    EXPECT_TRUE(sent.empty());
}

TEST_F(FunctionKeyBarTest, HiddenEntriesToggledAloneDoNotRebuild) {
    workspace.keymapValue.bindings[KeyChord(Key::function(7))] = CommandID::toggleHiddenEntries;
    workspace.hiddenShown = true;
    bar->refreshForKeymap();
    EXPECT_TRUE(tile(7).showsCheckmark());
    EXPECT_EQ(tile(7).shownTitle(), "Versteckte Einträge");

    workspace.hiddenShown = false;
    bar->reload({});
    EXPECT_EQ(bar->rebuildCount(), 2);
    EXPECT_TRUE(tile(7).showsCheckmark());  // the window controller sets the mark itself
    auto model = tile(7).model();
    model.isChecked = false;
    tile(7).apply(model);
    EXPECT_FALSE(tile(7).showsCheckmark());
}

TEST_F(FunctionKeyBarTest, TilesAreAccessibleButtonsNamedByKey) {
    EXPECT_EQ(tile(5).objectName(), "zorv.functionBar.f5");
    auto* accessible = QAccessible::queryAccessibleInterface(&tile(5));
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Kopieren");
    EXPECT_EQ(accessible->text(QAccessible::Help), "Kopieren (F5)\nAls ZIP sichern (Umschalt+F5)\nAls ZIP sichern (Alt+F5)");
    EXPECT_EQ(Tooltips::attachedText(&tile(5)), accessible->text(QAccessible::Help));
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(sent, std::vector<std::string>{"F5"});

    bar->reload({Modifier::shift});
    auto* unbound = QAccessible::queryAccessibleInterface(&tile(1));
    EXPECT_EQ(unbound->text(QAccessible::Name), "Umschalt+F1");  // no title: the badge
    EXPECT_EQ(unbound->text(QAccessible::Help), "Hilfe (F1)\nDatenträger links (Alt+F1)");
    EXPECT_TRUE(unbound->state().disabled);
    EXPECT_FALSE(tile(1).accessibilityPress());
}

TEST(FunctionKeyBar, FollowsTheKeysItIsGiven) {
    testing::FakeFunctionBarWorkspace workspace;
    FunctionKeyBar one(workspace, {12});
    ASSERT_EQ(one.tiles().size(), 1u);
    EXPECT_EQ(one.tiles()[0]->objectName(), "zorv.functionBar.f12");
    EXPECT_EQ(one.tiles()[0]->shownBadge(), "F12");

    FunctionKeyBar none(workspace, {});
    EXPECT_TRUE(none.tiles().empty());
    EXPECT_EQ(none.wideWidth(), 0);
    none.resize(10, none.height());
    none.show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(none.isStacked());

    // A bar that goes away leaves the workspace's observers.
    {
        FunctionKeyBar gone(workspace);
        EXPECT_EQ(workspace.observerCount(), 3u);
    }
    EXPECT_EQ(workspace.observerCount(), 2u);
    workspace.setActiveSide(PaneSide::right);
}

TEST(FunctionKeyBar, ThresholdAndTitleMeasures) {
    EXPECT_EQ(FunctionKeyBar::wideThreshold({}, 40), 0);
    // ceil(40 + 28 + 50.2) = 119 per tile; 3 tiles, 2 gaps of 6, insets of 8.
    EXPECT_EQ(FunctionKeyBar::wideThreshold({10, 50.2, 30}, 40), 119 * 3 + 12 + 16);
    const QFont font = QApplication::font();
    EXPECT_EQ(FunctionKeyTile::titleBlockWidth("", true, font), 22);
    EXPECT_EQ(FunctionKeyTile::titleBlockWidth("", false, font), 0);
    EXPECT_EQ(FunctionKeyTile::titleBlockWidth("Kopieren", true, font),
              FunctionKeyTile::titleBlockWidth("Kopieren", false, font) + 22);
}

TEST(FunctionKeyTile, ABlockedModelDropsThePressedHighlightAtOnce) {
    FunctionKeyTileModel model;
    model.key = 5;
    model.badge = "F5";
    model.title = "Kopieren";
    model.state = FunctionKeyTileModel::State::bound;
    FunctionKeyTile tile(model);
    tile.resize(120, FunctionKeyTile::height);
    int clicks = 0;
    tile.onClick = [&] { ++clicks; };
    QTest::mousePress(&tile, Qt::LeftButton);
    EXPECT_TRUE(tile.isPressed());
    model.isEnabled = false;
    tile.apply(model);
    EXPECT_FALSE(tile.isPressed());
    EXPECT_EQ(tile.opacity(), FunctionKeyTile::disabledOpacity);
    QTest::mouseRelease(&tile, Qt::LeftButton);
    EXPECT_EQ(clicks, 0);

    int contrast = 0;
    tile.increaseContrastReader = [&] { return contrast++ > 0; };
    EXPECT_EQ(tile.badgeBorderWidth(), 1);
    tile.reapplyContrast();
    EXPECT_EQ(tile.badgeBorderWidth(), 2);
}

// Pictures of the bar: wide, stacked, the Shift layer and the quick view blocking tiles.
TEST(FunctionKeyBarScreenshots, WideStackedShiftAndBlocked) {
    testing::FakeFunctionBarWorkspace workspace;
    workspace.keymapValue.bindings[KeyChord(Key::function(7), {Modifier::shift})] = CommandID::toggleHiddenEntries;
    workspace.hiddenShown = true;
    QWidget window;
    testing::fillWithChromeBackground(window);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 8, 0, 0);
    auto* bar = new FunctionKeyBar(workspace);
    layout->addWidget(bar);

    auto shoot = [&](int width, const char* name) {
        window.resize(width, bar->height() + 8);
        window.show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(testing::saveScreenshot(window, name));
    };
    const int wide = static_cast<int>(bar->wideWidth());
    shoot(wide, "FunctionKeyBar-wide");
    EXPECT_FALSE(bar->isStacked());
    shoot(900, "FunctionKeyBar-stacked");
    EXPECT_TRUE(bar->isStacked());
    bar->reload({Modifier::shift});
    shoot(wide, "FunctionKeyBar-wide-shift");
    shoot(900, "FunctionKeyBar-stacked-shift");
    bar->reload({});
    workspace.setQuickViewSide(PaneSide::left);
    shoot(900, "FunctionKeyBar-stacked-quickview");
    shoot(640, "FunctionKeyBar-narrow");
}

}  // namespace
}  // namespace zorvik::paneui
