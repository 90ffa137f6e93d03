#include "PaneUI/Palette/PaletteMatcher.h"

#include "FileKitCore/Text/NamePattern.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using K = PaletteItemKind;
using Ranges = std::vector<PaletteTextRange>;

PaletteItem item(K kind, std::string title, std::vector<std::string> terms = {}, bool enabled = true) {
    PaletteItem i;
    i.kind = kind;
    i.id = std::string(paletteItemKindName(kind)) + ":" + title;
    i.title = std::move(title);
    i.searchTerms = std::move(terms);
    i.isEnabled = enabled;
    return i;
}

// A visited folder: its id is the path, its title the last component.
PaletteItem folder(std::string path, std::string title = {}) {
    PaletteItem i;
    i.kind = K::folder;
    if (title.empty()) {
        std::string trimmed = path;
        while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
        const auto slash = trimmed.rfind('/');
        title = slash == std::string::npos || trimmed == "/" ? trimmed : trimmed.substr(slash + 1);
    }
    i.id = std::move(path);
    i.title = std::move(title);
    return i;
}

std::vector<PaletteMatch> rank(std::string_view query, const std::vector<PaletteItem>& items,
                               const std::map<std::string, double>& strengths = {}) {
    return PaletteMatcher::rank(query, items, [&](const std::string& id) {
        auto found = strengths.find(id);
        return found == strengths.end() ? 0.0 : found->second;
    });
}

std::vector<std::string> titles(const std::vector<PaletteMatch>& matches) {
    std::vector<std::string> out;
    for (const PaletteMatch& m : matches) out.push_back(m.item.title);
    return out;
}

// One item against one query: its score and highlighted ranges, or no match.
struct Case {
    const char* name;
    PaletteItem item;
    std::string query;
    std::optional<double> score;
    Ranges highlighted;
};

TEST(PaletteMatcher, ScoresAndHighlightsOfSingleItems) {
    const PaletteItem neuerOrdner = item(K::command, "Neuer Ordner");
    const PaletteItem einstellungen = item(K::setting, "Einstellungen", {"settings"});
    const PaletteItem web = folder("/Users/anna/Projekte/Web");
    const Case cases[] = {
        {"after a space, bonus", neuerOrdner, "ord", 6, {{6, 9}}},
        {"two words", neuerOrdner, "neu ord", 9, {{0, 3}, {6, 9}}},
        {"inside a word", neuerOrdner, "rdn", 5, {{7, 10}}},
        {"any order in titles", neuerOrdner, "ordner neu", 9, {{0, 3}, {6, 12}}},
        {"overlaps joined", neuerOrdner, "ord rdn", 7, {{6, 10}}},
        {"case and width", neuerOrdner, "ＮＥＵＥＲ", 7, {{0, 5}}},
        {"not in the title, no terms", neuerOrdner, "xyz", std::nullopt, {}},
        {"search term only", einstellungen, "sett", 3, {}},
        {"title and term", einstellungen, "ein sett", 6, {{0, 3}}},
        {"in neither", einstellungen, "xyz", std::nullopt, {}},
        {"folder, two words", web, "proj web", 10, {{0, 3}}},
        {"folder, title only", web, "web", 7, {{0, 3}}},
        {"folder, wrong order", web, "web proj", std::nullopt, {}},
        {"folder, one occurrence for two words", web, "anna anna", std::nullopt, {}},
        {"abbreviation outside the title", web, "pj", 0, {}},
        {"abbreviation stops at a slash", web, "pw", std::nullopt, {}},
        {"abbreviation into the title", folder("/Users/anna/Projekte"), "pj", 4, {{0, 1}, {3, 4}}},
        {"trailing slash", folder("/Users/anna/Projekte/Web/", "Web"), "proj web", 10, {{0, 3}}},
        {"the root", folder("/", "/"), "/", 7, {{0, 1}}},
        {"later follow-up worth more", folder("/src/web/x/web"), "src web", 10, {{0, 3}}},
        {"follow-up may not overlap", folder("/web"), "we web", std::nullopt, {}},
        {"seven words: a folder uses six", folder("/a/b/c/d/e/f"), "a b c d e f zzz", 22, {{0, 1}}},
        {"seven words: a title uses all", item(K::command, "a b c d e f"), "a b c d e f zzz", std::nullopt, {}},
        {"umlaut in the query", item(K::command, "Müller"), "müller", 7, {{0, 7}}},
        {"upper case without umlaut", item(K::command, "Müller"), "MULLER", 7, {{0, 7}}},
        {"combining mark", item(K::command, "Cafe\u0301 Bar"), "cafe", 7, {{0, 6}}},
        {"emoji before the word", item(K::command, "🚀 Start"), "start", 6, {{5, 10}}},
        {"full-width title", item(K::command, "Ｆｉｌｅ"), "file", 7, {{0, 12}}},
        {"ill-formed UTF-8: matched, not highlighted", item(K::command, "Bad\xFFName"), "name", 6, {}},
        {"markup is text", item(K::command, "<b>Fett</b> & Co"), "<b>", 7, {{0, 3}}},
        {"ampersand", item(K::command, "<b>Fett</b> & Co"), "& co", 8, {{12, 13}, {14, 16}}},
        {"non-ASCII space belongs to the word", neuerOrdner, "neu\u00A0ord", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<PaletteMatch> matches = rank(c.query, {c.item});
        if (!c.score) {
            EXPECT_TRUE(matches.empty());
            continue;
        }
        ASSERT_EQ(matches.size(), 1u);
        EXPECT_EQ(matches[0].score, *c.score);
        EXPECT_EQ(matches[0].highlighted, c.highlighted);
        EXPECT_EQ(matches[0].item, c.item);
    }
}

TEST(PaletteMatcher, KindsScoresAndEnablingDecideTheOrder) {
    const std::vector<PaletteItem> byScore{
        item(K::serverPlace, "ordner", {}, false),
        item(K::command, "Neuer Ordner"),
        item(K::setting, "Ordner anzeigen"),
    };
    const auto matches = rank("ord", byScore);
    EXPECT_EQ(titles(matches), (std::vector<std::string>{"Ordner anzeigen", "Neuer Ordner", "ordner"}));
    EXPECT_EQ(matches[0].score, 7);
    EXPECT_EQ(matches[2].score, 7);

    const std::vector<PaletteItem> equal{
        item(K::setting, "Web"),
        item(K::serverPlace, "Web"),
        folder("/x/Web"),
        item(K::command, "Web"),
    };
    std::vector<PaletteItemKind> kinds;
    for (const PaletteMatch& m : rank("web", equal)) kinds.push_back(m.item.kind);
    EXPECT_EQ(kinds, (std::vector<PaletteItemKind>{K::command, K::folder, K::serverPlace, K::setting}));
}

TEST(PaletteMatcher, FoldersOfEqualScoreByStrengthTitleLengthAndPosition) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const std::vector<PaletteItem> folders{
        folder("/e/web"), folder("/c/website"), folder("/f/web"), folder("/b/web"),
        folder("/n/web"), folder("/i/web"),
    };
    const auto matches = rank("web", folders,
                              {{"/b/web", 2}, {"/n/web", nan}, {"/i/web", infinity}, {"/c/website", 0}});
    std::vector<std::string> ids;
    for (const PaletteMatch& m : matches) ids.push_back(m.item.id);
    // NaN counts as 0 and stays in the index order among the zeros.
    EXPECT_EQ(ids, (std::vector<std::string>{"/i/web", "/b/web", "/e/web", "/f/web", "/n/web", "/c/website"}));
}

TEST(PaletteMatcher, QueriesWithoutWordsListTheStrongestFolders) {
    std::vector<PaletteItem> items{item(K::command, "Neuer Ordner"), item(K::setting, "Ordner anzeigen")};
    std::map<std::string, double> strengths;
    for (int i = 0; i < 10; ++i) {
        items.push_back(folder("/home/anna/f" + std::to_string(i)));
        strengths[items.back().id] = i;
    }
    items.push_back(folder("/home/anna/off"));
    items.back().isEnabled = false;
    strengths[items.back().id] = 100;
    for (std::string_view query : {"", "   ", " \t\n "}) {
        SCOPED_TRACE(std::string(query));
        const auto matches = rank(query, items, strengths);
        ASSERT_EQ(matches.size(), PaletteMatcher::emptyQueryLimit);
        for (std::size_t i = 0; i < matches.size(); ++i) {
            EXPECT_EQ(matches[i].item.id, "/home/anna/f" + std::to_string(9 - i));
            EXPECT_EQ(matches[i].score, 0);
            EXPECT_TRUE(matches[i].highlighted.empty());
        }
    }
    // A blank that is not ASCII is part of a word: nothing has it.
    EXPECT_TRUE(rank("\u00A0", items, strengths).empty());
}

TEST(PaletteMatcher, AtMostFiftyMatches) {
    std::vector<PaletteItem> items;
    for (int i = 0; i < 60; ++i) items.push_back(item(K::command, "Befehl " + std::to_string(i)));
    const auto matches = rank("befehl", items);
    ASSERT_EQ(matches.size(), PaletteMatcher::maxResults);
    EXPECT_EQ(matches.front().item.title, "Befehl 0");
    EXPECT_EQ(matches.back().item.title, "Befehl 49");
}

TEST(PaletteMatcher, FoldingIsTheWholeTextsFolding) {
    // Piece by piece where the text holds ASCII: the same bytes as folding all of it at once.
    for (std::string_view text : {"Müller", "MÜLLER", "Cafe\u0301", "Straße", "Ｆｉｌｅ Ä", "ÅSA/ö/x\u0308y", "abc"}) {
        SCOPED_TRACE(std::string(text));
        EXPECT_EQ(PaletteMatcher::foldedBytes(text), filekitcore::NamePattern::fold(text));
    }
    EXPECT_EQ(PaletteMatcher::foldedBytes("Müller"), "muller");
    EXPECT_EQ(PaletteMatcher::foldedBytes("Straße"), "strasse");
    EXPECT_EQ(PaletteMatcher::foldedBytes("Cafe\u0301"), "cafe");
    EXPECT_EQ(PaletteMatcher::foldedBytes("Ab\xFF"), "ab\xFF");
}

TEST(PaletteItems, EqualityCoversEveryField) {
    PaletteItem a = item(K::command, "Kopieren");
    a.keyHint = "F5";
    PaletteItem b = a;
    EXPECT_EQ(a, b);
    b.isEnabled = false;
    EXPECT_NE(a, b);
    b = a;
    b.reason = "Gerade nicht";
    EXPECT_NE(a, b);
    b = a;
    b.kind = K::folder;
    EXPECT_NE(a, b);

    const PaletteMatch m{a, 6, {{0, 3}}};
    EXPECT_EQ(m, (PaletteMatch{a, 6, {{0, 3}}}));
    EXPECT_NE(m, (PaletteMatch{a, 6, {{0, 4}}}));
    EXPECT_NE(m, (PaletteMatch{a, 5, {{0, 3}}}));
    EXPECT_NE(m, (PaletteMatch{b, 6, {{0, 3}}}));
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
