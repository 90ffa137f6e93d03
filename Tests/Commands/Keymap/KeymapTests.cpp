#include "Commands/Keymap/Keymap.h"
#include "Commands/Keymap/KeymapFile.h"
#include "Commands/Keymap/SystemChords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <unordered_set>

using namespace zorvik::commands;

namespace ZORVIK_UNITY_ID {

KeyChord chord(std::string_view text) {
    auto c = KeyChord::parse(text);
    EXPECT_TRUE(c.has_value()) << text;
    return c.value_or(KeyChord(Key::named(KeyKind::escape)));
}

Keymap mapOf(std::initializer_list<std::pair<const char*, CommandID>> rows) {
    Keymap map;
    for (const auto& [text, id] : rows) map.bindings.emplace(chord(text), id);
    return map;
}

KeymapFile fileOf(std::map<std::string, std::string> bindings, std::int64_t version = 1) {
    return KeymapFile{version, std::move(bindings)};
}

std::unordered_set<std::string> chordTexts(const Keymap& map, const CommandID& id) {
    std::unordered_set<std::string> out;
    for (const auto& c : map.chords(id)) out.insert(c.text());
    return out;
}

TEST(Keymap, OverlayOfAFileOnABase) {
    const Keymap base = mapOf({{"F5", CommandID::copy}, {"cmd+shift+c", CommandID::copy}});

    // A file chord takes the file's command; the command's other chords stay.
    auto moved = Keymap::load(fileOf({{"F5", "move"}}), base);
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(moved->keymap.command(chord("F5")), CommandID::move);
    EXPECT_EQ(chordTexts(moved->keymap, CommandID::copy), std::unordered_set<std::string>{"cmd+shift+c"});
    EXPECT_TRUE(moved->unknownLines.empty());

    auto added = Keymap::loadFile(fileOf({{"ctrl+x", "copy"}}), base);
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(added->chords(CommandID::copy).size(), 3u);

    // Unknown commands (also the empty text) change nothing and come back as written.
    for (const char* unknown : {"Copy", "", "frobnicate"}) {
        auto loaded = Keymap::load(fileOf({{"F5", unknown}}), base);
        ASSERT_TRUE(loaded.has_value());
        EXPECT_EQ(loaded->keymap, base);
        EXPECT_EQ(loaded->unknownLines, (std::vector<RawKeymapLine>{{"F5", unknown}}));
    }

    // Two names of one chord: the one that sorts last decides.
    auto twice = Keymap::load(fileOf({{"CMD+A", "markAll"}, {"cmd+a", "markNone"}}), base);
    ASSERT_TRUE(twice.has_value());
    EXPECT_EQ(twice->keymap.command(chord("cmd+a")), CommandID::markNone);

    EXPECT_EQ(Keymap::loadFile(fileOf({}), base), base);
}

TEST(Keymap, OverlayFailsAsAWhole) {
    const Keymap base = mapOf({{"F5", CommandID::copy}});
    EXPECT_EQ(Keymap::load(fileOf({{"F6", "move"}}, 2), base).error(), KeymapError::unsupportedVersion(2));
    // The first bad text in sorted order is named, even beside valid bindings.
    EXPECT_EQ(Keymap::load(fileOf({{"F6", "move"}, {"cmd+x+y", "copy"}, {"alt+x", "copy"}}), base).error(),
              KeymapError::badChord("alt+x"));

    auto viaJSON = Keymap::loadJSON(R"({"version":1,"bindings":{"F6":"move"}})", base);
    ASSERT_TRUE(viaJSON.has_value());
    EXPECT_EQ(viaJSON->command(chord("F6")), CommandID::move);
    auto notJSON = Keymap::loadJSON("{version: 1", base);
    ASSERT_FALSE(notJSON.has_value());
    EXPECT_TRUE(std::holds_alternative<zorvik::filekitcore::DecodingError>(notJSON.error()));
    auto badChord = Keymap::loadJSON(R"({"version":1,"bindings":{"cmd+":"move"}})", base);
    ASSERT_FALSE(badChord.has_value());
    EXPECT_EQ(std::get<KeymapError>(badChord.error()), KeymapError::badChord("cmd+"));
}

TEST(Keymap, OverridesDescribeTheDifferenceToTheBase) {
    const Keymap base = mapOf({{"F5", CommandID::copy}, {"F6", CommandID::move}, {"cmd+z", CommandID::undo}});
    auto same = base.overrides(base);
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(*same, fileOf({}));

    Keymap edited = base;
    edited.bindings.insert_or_assign(chord("F5"), CommandID::move);
    edited.bindings.emplace(chord("cmd+shift+c"), CommandID::copy);
    auto file = edited.overrides(base);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(*file, fileOf({{"F5", "move"}, {"cmd+shift+c", "copy"}}));
    EXPECT_EQ(Keymap::loadFile(*file, base), edited);

    // A map that lacks base chords cannot be written; the text that sorts first is named.
    Keymap lacking = base;
    lacking.bindings.erase(chord("F6"));
    lacking.bindings.erase(chord("cmd+z"));
    EXPECT_EQ(lacking.overrides(base).error(), KeymapError::notExpressible("F6"));
}

TEST(Keymap, LookupsOfUnboundChordsAndCommands) {
    const Keymap base = mapOf({{"F5", CommandID::copy}});
    EXPECT_TRUE(base.chords(CommandID::move).empty());
    EXPECT_EQ(base.command(chord("F6")), std::nullopt);
    EXPECT_EQ(std::hash<Keymap>{}(base), std::hash<Keymap>{}(mapOf({{"F5", CommandID::copy}})));
}

TEST(BuiltInPreset, BindingsWithoutSystemChords) {
    const Keymap& preset = Keymap::builtInPreset();
    // The shipped table's 96 chords less the six that the desktop takes for itself (three of them
    // Super chords: Super+N, Super+M, Super+Tab).
    EXPECT_EQ(preset.bindings.size(), 90u);
    for (const auto& system : SystemChords::all())
        EXPECT_EQ(preset.command(system), std::nullopt) << system.text();

    // The commands that lost a system chord keep their others.
    EXPECT_EQ(chordTexts(preset, CommandID::deletePermanently), std::unordered_set<std::string>{"shift+F8"});
    EXPECT_EQ(chordTexts(preset, CommandID::editExternally), std::unordered_set<std::string>{"cmd+opt+e"});
    EXPECT_EQ(chordTexts(preset, CommandID::volumesRight), std::unordered_set<std::string>{"cmd+2"});
    EXPECT_EQ(chordTexts(preset, CommandID::batchRename), (std::unordered_set<std::string>{"shift+F2", "cmd+shift+m"}));
    // Quick connect and the next tab keep their menu items and the palette.
    EXPECT_TRUE(preset.chords(CommandID::quickConnect).empty());
    EXPECT_TRUE(preset.chords(CommandID::nextTab).empty());
    // The terminal's tab steps lie on chords the desktops leave free (not the workspace switch).
    EXPECT_EQ(chordTexts(preset, CommandID::selectNextTerminalTab), std::unordered_set<std::string>{"cmd+pageDown"});
    EXPECT_EQ(chordTexts(preset, CommandID::selectPreviousTerminalTab), std::unordered_set<std::string>{"cmd+pageUp"});

    std::map<std::size_t, std::size_t> commandsByChordCount;
    for (const auto& id : CommandID::known()) ++commandsByChordCount[preset.chords(id).size()];
    EXPECT_EQ(commandsByChordCount[0], 25u);
    EXPECT_EQ(preset.chords(CommandID::deepSearch).size(), 4u);
    for (const auto& id : {CommandID::saveAsZip, CommandID::rename, CommandID::toggleQuickView})
        EXPECT_EQ(preset.chords(id).size(), 3u) << id.rawValue;
    for (const auto& id : {CommandID::back, CommandID::sortByName, CommandID::openWith, CommandID::compareGroupToTab})
        EXPECT_TRUE(preset.chords(id).empty()) << id.rawValue;

    const std::pair<const char*, CommandID> lookups[] = {
        {"cmd+opt++", CommandID::markByPattern},   {"cmd+opt+shift++", CommandID::markByPattern},
        {"cmd+opt+-", CommandID::unmarkByPattern}, {"delete", CommandID::parent},
        {"cmd+delete", CommandID::trash},          {"opt+delete", CommandID::clearDirection},
        {"shift+ctrl+return", CommandID::insertPathsIntoTerminal},
        {"cmd+shift+s", CommandID::syncCompared},
    };
    for (const auto& [text, id] : lookups) EXPECT_EQ(preset.command(chord(text)), id) << text;
    EXPECT_EQ(preset.command(chord("cmd+opt+delete")), std::nullopt);

    std::unordered_set<std::string> texts;
    for (const auto& [c, id] : preset.bindings) {
        EXPECT_TRUE(CommandID::known().contains(id)) << id.rawValue;
        EXPECT_EQ(KeyChord::parse(c.text()), c) << c.text();
        EXPECT_TRUE(texts.insert(c.text()).second) << "twice: " << c.text();
    }
    auto self = preset.overrides(preset);
    ASSERT_TRUE(self.has_value());
    EXPECT_EQ(*self, fileOf({}));
}

}  // namespace ZORVIK_UNITY_ID
