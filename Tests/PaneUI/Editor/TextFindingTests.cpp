// What the find bars match: case, where a match stands, counting and both directions.

#include "PaneUI/Editor/TextFinding.h"

#include <gtest/gtest.h>

#include <vector>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using Mode = FindOptions::Mode;

std::vector<qsizetype> allForward(const QString& text, const QString& search, const FindOptions& options) {
    std::vector<qsizetype> found;
    for (qsizetype at = textfinding::next(text, search, 0, options); at >= 0;
         at = textfinding::next(text, search, at + search.size(), options))
        found.push_back(at);
    return found;
}

TEST(TextFinding, matchesByCaseAndWhereTheMatchStands) {
    const QString text = QStringLiteral("Zeile zeile ZEILE Zeilen umzeile_x zeile2 \u00FCzeile zeile.");
    const struct {
        const char* search;
        FindOptions options;
        std::vector<qsizetype> at;
    } cases[] = {
        {"zeile", {false, Mode::contains}, {0, 6, 12, 18, 27, 35, 43, 49}},
        {"zeile", {true, Mode::contains}, {6, 27, 35, 43, 49}},
        {"Zeile", {true, Mode::contains}, {0, 18}},
        {"zeile", {false, Mode::startsWith}, {0, 6, 12, 18, 35, 49}},
        {"zeile", {true, Mode::startsWith}, {6, 35, 49}},
        {"zeile", {false, Mode::wholeWord}, {0, 6, 12, 49}},
        {"zeile", {true, Mode::wholeWord}, {6, 49}},
        {"Zeile", {true, Mode::wholeWord}, {0}},
        {"zeilen", {false, Mode::wholeWord}, {18}},
        {"e z", {false, Mode::contains}, {4, 10, 16, 47}},
        {"", {false, Mode::contains}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.search << " case " << c.options.matchCase << " mode "
                                          << static_cast<int>(c.options.mode));
        const QString search = QString::fromUtf8(c.search);
        EXPECT_EQ(allForward(text, search, c.options), c.at);
        EXPECT_EQ(textfinding::count(text, search, c.options), static_cast<std::int64_t>(c.at.size()));
        // Backwards from the end finds the same matches in the other order.
        std::vector<qsizetype> backwards;
        for (qsizetype at = textfinding::previous(text, search, -1, c.options); at >= 0;
             at = at == 0 ? -1 : textfinding::previous(text, search, at - 1, c.options))
            backwards.push_back(at);
        EXPECT_EQ(std::vector<qsizetype>(backwards.rbegin(), backwards.rend()), c.at);
        for (const qsizetype at : c.at) EXPECT_TRUE(textfinding::matchesAt(text, at, search, c.options)) << at;
    }
    // Letters beyond the basic plane and marks belong to the word they stand in.
    const QString wide = QStringLiteral("\U0001D49Cab ab e\u0301ab");
    EXPECT_EQ(allForward(wide, QStringLiteral("ab"), {false, Mode::wholeWord}), (std::vector<qsizetype>{5}));
    EXPECT_EQ(allForward(wide, QStringLiteral("ab"), {false, Mode::startsWith}), (std::vector<qsizetype>{5}));
}

TEST(TextFinding, countsInPlainGerman) {
    EXPECT_EQ(textfinding::countText(0), QStringLiteral("Kein Treffer"));
    EXPECT_EQ(textfinding::countText(1), QStringLiteral("1 Treffer"));
    EXPECT_EQ(textfinding::countText(2), QStringLiteral("2 Treffer"));
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
