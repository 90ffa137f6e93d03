#include "Commands/Editor/EditorChordPolicy.h"

#include <gtest/gtest.h>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::commands;

TEST(EditorChordPolicy, routesToAppTable) {
    struct Case {
        const char* chord;
        bool toApp;
    };
    const Case cases[] = {
        {"escape", true},      {"cmd+escape", true},      {"shift+escape", true},   {"F5", true},
        {"shift+F1", true},    {"a", false},              {"shift+a", false},       {"opt+x", false},
        {"ctrl+x", false},     {"shift+tab", false},      {"return", false},        {"opt+left", false},
        {"cmd+left", false},   {"cmd+shift+up", false},   {"cmd+delete", false},    {"cmd+forwardDelete", false},
        {"cmd+return", true},  {"cmd+tab", true},         {"cmd+space", true},      {"cmd+home", true},
        {"cmd+pageDown", true}, {"cmd+insert", true},     {"cmd+a", false},         {"cmd+c", false},
        {"cmd+x", false},      {"cmd+v", false},          {"cmd+z", false},         {"cmd+f", false},
        {"cmd+g", false},      {"cmd+e", false},          {"cmd+shift+z", false},   {"cmd+shift+g", false},
        {"cmd+opt+f", false},  {"cmd+shift+c", true},     {"cmd+opt+g", true},      {"cmd+ctrl+f", true},
        {"cmd+s", true},       {"cmd+1", true},           {"cmd+opt+shift+f", true}, {"cmd+shift+f", true},
    };
    for (const auto& c : cases) {
        const auto chord = KeyChord::parse(c.chord);
        ASSERT_TRUE(chord) << c.chord;
        EXPECT_EQ(EditorChordPolicy::routesToApp(*chord), c.toApp) << c.chord;
    }
}

TEST(EditorChordPolicy, textShortcutsHoldOnlyTheThreeModifierSets) {
    const auto& table = EditorChordPolicy::textShortcuts();
    EXPECT_EQ(table.size(), 3u);
    EXPECT_EQ(table.at(ModifierSet{Modifier::command}.bits()).size(), 8u);
    EXPECT_EQ(table.at(ModifierSet{Modifier::command, Modifier::shift}.bits()),
              (std::set<std::string>{"z", "g"}));
    EXPECT_EQ(table.at(ModifierSet{Modifier::command, Modifier::option}.bits()), (std::set<std::string>{"f"}));
}

}  // namespace ZORVIK_UNITY_ID
