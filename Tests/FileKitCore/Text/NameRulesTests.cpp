#include "FileKitCore/Text/EntryNameRules.h"
#include "FileKitCore/Text/NamePattern.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace zorvik::filekitcore;

namespace ZORVIK_UNITY_ID {
std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}
const std::string astral = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units, four bytes

TEST(EntryNameRules, NameRows) {
    struct Row {
        std::string name;
        bool traversalSafe, valid;
    };
    const std::vector<Row> rows = {
        {"", false, false},
        {".", false, false},
        {"..", false, false},
        {"a/b", false, false},
        {std::string("a\0b", 3), false, false},
        {"...", true, true},
        {" ", true, true},
        {".hidden", true, true},
        {"a:b\x01", true, true},
        {repeat("a", 300), true, false},
        {repeat("a", 255), true, true},
        {repeat("a", 256), true, false},
        {repeat(astral, 63), true, true},            // 126 units, 252 bytes
        {repeat(astral, 64), true, false},           // 128 units, but 256 bytes
        {repeat(astral, 128), true, false},          // 256 units
        {repeat("\xE2\x82\xAC", 85), true, true},    // "€": 85 units, 255 bytes
        {repeat("\xE2\x82\xAC", 86), true, false},   // 86 units, 258 bytes
        {"\xFF\xFE", true, true},                    // bytes that are not UTF-8
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name.substr(0, 20));
        EXPECT_EQ(EntryNameRules::isTraversalSafe(row.name), row.traversalSafe);
        EXPECT_EQ(EntryNameRules::isValidEntryName(row.name), row.valid);
    }
    EXPECT_EQ(EntryNameRules::nameLength(repeat(astral, 128)), 256u);
    EXPECT_EQ(EntryNameRules::nameLength("a\xFF" "b"), 3u);
}

TEST(EntryNameRules, InternalNames) {
    EXPECT_TRUE(EntryNameRules::isInternalName(".zorv-rn-abc"));
    EXPECT_TRUE(EntryNameRules::isInternalName(".zorv-1234.tmp"));
    EXPECT_FALSE(EntryNameRules::isInternalName("zorv-rn-abc"));
    EXPECT_FALSE(EntryNameRules::isInternalName(".ZORV-1234.tmp"));
    EXPECT_TRUE(EntryNameRules::intermediateRenamePrefix.starts_with(EntryNameRules::internalPrefix));
}

TEST(NamePattern, Folding) {
    EXPECT_EQ(NamePattern::fold("B\xC3\xA4r.TXT"), "bar.txt");           // Bär.TXT
    EXPECT_EQ(NamePattern::fold("\xC3\x89t\xC3\xA9"), "ete");             // Été
    EXPECT_EQ(NamePattern::fold("\xEF\xBC\xA1\xEF\xBD\x82"), "ab");       // full-width Ａｂ
    EXPECT_EQ(NamePattern::fold("\xC4\xB0stanbul"), "istanbul");          // İ without Turkish rules
    EXPECT_EQ(NamePattern::fold("Stra\xC3\x9F" "e"), "strasse");          // ß
    EXPECT_EQ(NamePattern::fold("e\xCC\x81"), NamePattern::fold("\xC3\xA9"));
}

TEST(NamePattern, Matching) {
    const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";  // two regional indicators
    struct Row {
        std::string pattern, name;
        bool expected;
    };
    const std::vector<Row> rows = {
        {"", "anything", true},
        {" \n\t", "anything", true},
        {"\xC3\xA4", "B\xC3\xA4r.txt", true},  // ä in Bär.txt
        {"\xC3\xA4", "BAR", true},
        {"BAR", "b\xC3\xA4r.md", true},
        {"e\xCC\x81t\xC3\xA9", "\xC3\xA9t\xC3\xA9", true},
        {"*.TXT", "notes.txt", true},
        {"*.TXT", ".txt", true},
        {"*.TXT", "notes.txt.bak", false},
        {"note", "Footnotes", true},
        {"note*", "Footnotes", false},
        {"?", "x", true},
        {"?", "xy", false},
        {"?", flag, true},
        {"a?c", "abc", true},
        {"a?c", "a\xC3\xA9" "c", true},
        {"a?c", "ae\xCC\x81" "c", true},  // decomposed é is one character
        {"a?c", "ac", false},
        {"*", "", true},
        {"*", "anything", true},
        {"**", "anything", true},
        {"*b", "xab", true},
        {"*b", "*ab", false},
        {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false},
        {"[ab]", "x[ab]y", true},
        {"[ab]", "a", false},
        {" a", "x a", true},
        {" a", "a", false},
        {"bad", "x\xFF" "bad", true},  // bytes that are not UTF-8 in the name
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pattern + " ~ " + row.name);
        EXPECT_EQ(NamePattern(row.pattern).matches(row.name), row.expected);
    }
}

// Plain ASCII patterns and names are compared byte by byte; every answer must be the one the
// comparison of user-perceived characters gives, also where either side is not plain ASCII.
TEST(NamePattern, ByteMatchingOfPlainASCIIGivesTheAnswersOfCharacterMatching) {
    const std::string kelvin = "\xE2\x84\xAA";  // KELVIN SIGN, folds to k
    struct Row {
        std::string pattern, name;
        bool expected;
    };
    const std::vector<Row> rows = {
        {"*.txt", "NOTES.TXT", true},
        {"*.TXT", "notes.txt", true},
        {"*.txt", "notes.txt.bak", false},
        {"*.txt", ".txt", true},
        {"*.txt", "txt", false},
        {"NOTE", "footnotes", true},
        {"note", "not", false},
        {"a?c", "AbC", true},
        {"a?c", "a\r\nc", true},    // a carriage return and a line feed are one character
        {"a??c", "a\r\nc", false},
        {"a??c", "a\rxc", true},
        {"a\r\nc", "a\r\nc", true},
        {"*k*", kelvin, true},        // a plain pattern against a name that is not
        {"*k*", "Park", true},
        {kelvin + "*", "kilo", true},   // and the other way round
        {kelvin, "KILO", true},
        {"e*", "\xC3\xA9t\xC3\xA9", true},  // été: diacritics are ignored
        {"ete", "e\xCC\x81te\xCC\x81", true},  // the same decomposed
        {"?te", "e\xCC\x81te", true},
        {"??te", "e\xCC\x81te", false},
        {"strasse", "Stra\xC3\x9F" "e", true},
        {"*a*", "\xEF\xBC\xA1", true},  // full-width A
        {"bad", "x\xFF" "bad", true},
        {"*", "", true},
        {"", "x", true},
        {"*b", "*ab", false},
        {"[ab]", "x[AB]y", true},
        {"@", "a@b", true},
        {"Z", "z", true},
        {"[", "{", false},  // bytes next to the letters are not folded
        {"`", "@", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pattern + " ~ " + row.name);
        const NamePattern pattern(row.pattern);
        EXPECT_EQ(pattern.matches(row.name), row.expected);
        EXPECT_EQ(pattern.matchesByCharacters(row.name), row.expected);
    }

    // Patterns of up to four characters from a small alphabet against every name of up to three.
    const std::string alphabet = "aA*?.\r\n";
    auto text = [&](std::uint32_t code, std::size_t length) {
        std::string out;
        for (std::size_t i = 0; i < length; ++i, code /= alphabet.size()) out += alphabet[code % alphabet.size()];
        return out;
    };
    std::vector<std::string> texts;
    for (std::size_t length = 0, count = 1; length <= 4; ++length, count *= alphabet.size()) {
        for (std::uint32_t code = 0; code < count; ++code) texts.push_back(text(code, length));
    }
    const std::size_t names = 1 + alphabet.size() + alphabet.size() * alphabet.size() +
                              alphabet.size() * alphabet.size() * alphabet.size();
    int compared = 0;
    for (std::size_t p = 0; p < texts.size(); p += 3) {
        const NamePattern pattern(texts[p]);
        for (std::size_t n = 0; n < names; ++n) {
            const std::string& name = texts[n];
            if (pattern.matches(name) != pattern.matchesByCharacters(name)) {
                ADD_FAILURE() << "pattern \"" << texts[p] << "\" name \"" << name << "\"";
                return;
            }
            ++compared;
        }
    }
    EXPECT_GT(compared, 300000);
}

TEST(NamePattern, Fields) {
    NamePattern p(" *.Txt ");
    EXPECT_EQ(p.raw(), " *.Txt ");
    EXPECT_EQ(p.folded(), " *.txt ");
    EXPECT_EQ(p.foldedCharacters().size(), 7u);
    EXPECT_TRUE(p.usesWildcards());
    EXPECT_FALSE(p.isEmpty());
    EXPECT_TRUE(NamePattern(" \n").isEmpty());
    EXPECT_FALSE(NamePattern("\xEF\xBC\x8A").usesWildcards());  // full-width asterisk
    EXPECT_EQ(NamePattern("\xC3\xA9"), NamePattern("e\xCC\x81"));
    EXPECT_EQ(std::hash<NamePattern>{}(NamePattern("\xC3\xA9")), std::hash<NamePattern>{}(NamePattern("e\xCC\x81")));
    EXPECT_NE(NamePattern("a"), NamePattern("A"));
}

}  // namespace ZORVIK_UNITY_ID
