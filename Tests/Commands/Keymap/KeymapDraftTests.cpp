#include "Commands/Keymap/KeymapDraft.h"

#include <gtest/gtest.h>

using namespace zorvik::commands;
using Outcome = KeymapDraft::AssignOutcome;

namespace ZORVIK_UNITY_ID {

KeyChord chord(std::string_view text) { return *KeyChord::parse(text); }

Keymap mapOf(std::initializer_list<std::pair<const char*, CommandID>> rows) {
    Keymap map;
    for (const auto& [text, id] : rows) map.bindings.emplace(chord(text), id);
    return map;
}

const Keymap preset = mapOf({{"F5", CommandID::copy}, {"cmd+shift+c", CommandID::copy}, {"F6", CommandID::move}});

TEST(KeymapDraft, NewDraftOverThePresetIsClean) {
    KeymapDraft draft(Keymap::builtInPreset(), Keymap::builtInPreset());
    EXPECT_FALSE(draft.isDirty());
    EXPECT_TRUE(draft.displaced().empty());
    for (const auto& id : CommandID::known()) EXPECT_TRUE(draft.isDefault(id)) << id.rawValue;
}

TEST(KeymapDraft, AssignReportsWhatHappened) {
    KeymapDraft draft(preset, preset);
    EXPECT_EQ(draft.assign(chord("F5"), CommandID::copy), Outcome::unchanged());
    EXPECT_FALSE(draft.isDirty());

    EXPECT_EQ(draft.assign(chord("ctrl+x"), CommandID::copy), Outcome::added());
    EXPECT_TRUE(draft.isDirty());
    EXPECT_FALSE(draft.isDefault(CommandID::copy));
    EXPECT_TRUE(draft.displaced().empty());

    // A chord bound in the saved map: moving it away and back leaves nothing displaced.
    KeymapDraft moving(preset, preset);
    EXPECT_EQ(moving.assign(chord("F5"), CommandID::move), Outcome::moved(CommandID::copy));
    EXPECT_EQ(moving.displaced(), (std::unordered_map<KeyChord, CommandID>{{chord("F5"), CommandID::copy}}));
    EXPECT_TRUE(moving.firstOwner().empty());
    EXPECT_EQ(moving.assign(chord("F5"), CommandID::copy), Outcome::moved(CommandID::move));
    EXPECT_TRUE(moving.displaced().empty());
    EXPECT_FALSE(moving.isDirty());
}

TEST(KeymapDraft, FirstOwnerOfAChordFreeInTheSavedMap) {
    KeymapDraft draft(preset, preset);
    const KeyChord free = chord("cmd+k");
    EXPECT_EQ(draft.assign(free, CommandID::help), Outcome::added());
    EXPECT_EQ(draft.assign(free, CommandID::undo), Outcome::moved(CommandID::help));
    EXPECT_EQ(draft.assign(free, CommandID::trash), Outcome::moved(CommandID::undo));
    EXPECT_EQ(draft.firstOwner(), (std::unordered_map<KeyChord, CommandID>{{free, CommandID::help}}));
    EXPECT_EQ(draft.displaced(), (std::unordered_map<KeyChord, CommandID>{{free, CommandID::help}}));
}

TEST(KeymapDraft, ResetCommandAndResetAll) {
    KeymapDraft draft(preset, preset);
    draft.assign(chord("F5"), CommandID::move);
    draft.assign(chord("ctrl+x"), CommandID::copy);
    draft.assign(chord("F6"), CommandID::copy);  // taken from move
    draft.resetCommand(CommandID::copy);
    EXPECT_TRUE(draft.isDefault(CommandID::copy));
    EXPECT_EQ(draft.effective().command(chord("F5")), CommandID::copy);
    EXPECT_EQ(draft.effective().command(chord("F6")), CommandID::move);  // back to its preset owner
    EXPECT_EQ(draft.effective().command(chord("ctrl+x")), std::nullopt);
    EXPECT_FALSE(draft.isDirty());

    // A saved map that differs from the preset: resetAll alone leaves the draft dirty.
    const Keymap saved = mapOf({{"F5", CommandID::trash}, {"cmd+shift+c", CommandID::copy}, {"F6", CommandID::move}});
    KeymapDraft edited(preset, saved);
    edited.assign(chord("cmd+k"), CommandID::help);
    edited.assign(chord("cmd+k"), CommandID::undo);
    edited.resetAll();
    EXPECT_EQ(edited.effective(), preset);
    EXPECT_TRUE(edited.firstOwner().empty());
    EXPECT_TRUE(edited.isDirty());
    edited.markSaved();
    EXPECT_EQ(edited.base(), preset);
    EXPECT_FALSE(edited.isDirty());
    EXPECT_TRUE(edited.displaced().empty());
}

}  // namespace ZORVIK_UNITY_ID
