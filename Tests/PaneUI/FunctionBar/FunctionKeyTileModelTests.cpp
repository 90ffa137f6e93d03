#include "PaneUI/FunctionBar/FunctionKeyTileModel.h"

#include "PaneUI/FunctionBar/FakeFunctionBarWorkspace.h"

#include <gtest/gtest.h>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using commands::CommandID;
using commands::KeyChord;
using commands::Modifier;
using commands::ModifierSet;
using State = FunctionKeyTileModel::State;

class TileModelTest : public ::testing::Test {
protected:
    FunctionKeyTileModel make(int key, ModifierSet layer, bool blocks = false, bool hidden = false) const {
        return FunctionKeyTileModel::make(key, layer, keymap, registry, blocks, hidden);
    }

    commands::Keymap keymap = commands::Keymap::builtInPreset();
    commands::CommandRegistry registry = testing::functionKeyRegistry();
};

TEST_F(TileModelTest, BuildsBoundShiftAndUnboundTiles) {
    auto copy = make(5, {});
    EXPECT_EQ(copy.key, 5);
    EXPECT_EQ(copy.badge, "F5");
    EXPECT_EQ(copy.title, "Kopieren");
    EXPECT_EQ(copy.state, State::bound);
    EXPECT_TRUE(copy.isEnabled);
    EXPECT_EQ(copy.commandID, CommandID::copy);
    EXPECT_EQ(copy.tooltip, "Kopieren (F5)\nAls ZIP sichern (Umschalt+F5)\nAls ZIP sichern (Alt+F5)");

    auto zip = make(5, {Modifier::shift});
    EXPECT_EQ(zip.badge, "Umschalt+F5");
    EXPECT_EQ(zip.title, "Als ZIP sichern");  // the trailing "…" goes
    EXPECT_EQ(zip.state, State::modifierBound);
    EXPECT_EQ(zip.tooltip, copy.tooltip);

    // Shift+F1 is bound nowhere; F10 nowhere in any layer.
    auto unboundShift = make(1, {Modifier::shift});
    EXPECT_EQ(unboundShift.state, State::unbound);
    EXPECT_EQ(unboundShift.title, "");
    EXPECT_TRUE(unboundShift.isEnabled);
    EXPECT_FALSE(unboundShift.commandID.has_value());
    EXPECT_EQ(unboundShift.tooltip, "Hilfe (F1)\nDatenträger links (Alt+F1)");  // plain and Alt, no Shift line
    EXPECT_EQ(make(10, {}).tooltip, "");

    // A bound identifier the registry lacks counts as unbound.
    keymap.bindings[KeyChord(commands::Key::function(2), {Modifier::option})] = CommandID::volumesRight;
    auto unregistered = make(2, {Modifier::option});
    EXPECT_EQ(unregistered.state, State::unbound);
    EXPECT_EQ(unregistered.title, "");
}

TEST_F(TileModelTest, ShortLabelsAndTheQuickViewRules) {
    EXPECT_EQ(make(8, {}).title, "Löschen");
    EXPECT_EQ(make(1, {}).title, "Hilfe");
    EXPECT_EQ(make(3, {}).title, "Vorschau");
    EXPECT_EQ(make(9, {}).title, "Filter");

    // The quick view on the active side: refused commands grey out, the filter becomes search.
    auto trash = make(8, {}, true);
    EXPECT_FALSE(trash.isEnabled);
    EXPECT_EQ(trash.state, State::bound);
    auto filter = make(9, {}, true);
    EXPECT_EQ(filter.title, "Suchen");
    EXPECT_TRUE(filter.isEnabled);
    EXPECT_EQ(filter.tooltip, "Suchen (F9)\nSuchen (Umschalt+F9)");
    EXPECT_TRUE(make(3, {}, true).isEnabled);
    EXPECT_TRUE(make(10, {}, true).isEnabled);  // unbound tiles are never "blocked"
}

TEST_F(TileModelTest, ACommandWithoutAHandlerKeepsItsTitleAndShowsDisabled) {
    registry = registry.withoutHandlers({CommandID::toggleQuickView, CommandID::edit});
    for (int key : {3, 4}) {
        const auto tile = make(key, {});
        EXPECT_EQ(tile.state, State::bound) << key;
        EXPECT_FALSE(tile.isEnabled) << key;
    }
    EXPECT_EQ(make(3, {}).title, "Vorschau");
    EXPECT_TRUE(make(5, {}).isEnabled);
}

TEST_F(TileModelTest, ChecksTheHiddenEntriesTileOnlyWhileHiddenEntriesShow) {
    keymap.bindings[KeyChord(commands::Key::function(7))] = CommandID::toggleHiddenEntries;
    EXPECT_TRUE(make(7, {}, false, true).isChecked);
    EXPECT_FALSE(make(7, {}, false, false).isChecked);
    EXPECT_FALSE(make(5, {}, false, true).isChecked);
}

}  // namespace
}  // namespace zorvik::paneui
