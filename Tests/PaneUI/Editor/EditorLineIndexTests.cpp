#include "PaneUI/Editor/EditorLineIndex.h"
#include "PaneUI/Editor/EditorTextStore.h"

#include <gtest/gtest.h>

#include <random>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::paneui;
using Starts = std::vector<std::int64_t>;
using namespace std::string_literals;

TEST(EditorLineIndex, startsOfTexts) {
    struct Case {
        std::u16string text;
        Starts starts;
    };
    std::u16string edge(5000, u'x');
    edge[4095] = u'\r';
    edge[4096] = u'\n';
    std::u16string loneAtEdge(5000, u'x');
    loneAtEdge[4095] = u'\r';
    const Case cases[] = {
        {u"", {0}},
        {u"a\n", {0, 2}},
        {u"a\r\nb", {0, 3}},
        {u"a\rb", {0, 2}},
        {u"a\n\rb", {0, 2, 3}},
        {u"\r", {0, 1}},
        {u"\r\n\r\n", {0, 2, 4}},
        {u"a\u2028b\u2029c\u0085d\0e"s, {0}},
        {edge, {0, 4097}},
        {loneAtEdge, {0, 4096}},
    };
    for (const auto& c : cases) EXPECT_EQ(EditorLineIndex(c.text).starts(), c.starts) << c.text.size();
    EXPECT_EQ(EditorLineIndex().starts(), Starts{0});
    EXPECT_EQ(EditorLineIndex(u"a\rb\r\nc\n", EditorLineIndex::Breaks::lineFeedsOnly).starts(), (Starts{0, 5, 7}));
}

// Breaks at every place in and across the runs of units the scan takes at once, in a text that lies
// in one piece and in the gap buffer with its gap inside: the starts are those a plain walk finds.
TEST(EditorLineIndex, startsEqualAPlainWalkWhereverTheBreaksStand) {
    const auto walk = [](const std::u16string& text, EditorLineIndex::Breaks breaks) {
        Starts starts{0};
        for (std::size_t i = 0; i < text.size(); ++i) {
            const bool lf = text[i] == u'\n';
            const bool cr = text[i] == u'\r' && breaks == EditorLineIndex::Breaks::lineBreaks &&
                            (i + 1 == text.size() || text[i + 1] != u'\n');
            if (lf || cr) starts.push_back(static_cast<std::int64_t>(i + 1));
        }
        return starts;
    };
    std::mt19937 random(7);
    const char16_t alphabet[] = {u'\r', u'\n', u'x', u'x', u'x', u'\u2028', u'\x0B', u'\x0C', u'\u0A0D', u'\u0D0A'};
    for (int round = 0; round < 400; ++round) {
        std::u16string text(std::uniform_int_distribution<int>(0, 70)(random), u'x');
        for (auto& unit : text) unit = alphabet[std::uniform_int_distribution<int>(0, 9)(random)];
        for (const auto breaks : {EditorLineIndex::Breaks::lineBreaks, EditorLineIndex::Breaks::lineFeedsOnly}) {
            const Starts expected = walk(text, breaks);
            EXPECT_EQ(EditorLineIndex(text, breaks).starts(), expected) << "round " << round;
            EditorTextStore store(text);
            store.replace(static_cast<std::int64_t>(text.size() / 2), 0, u"");
            EXPECT_EQ(EditorLineIndex(store.units(), breaks).starts(), expected) << "round " << round;
        }
    }
}

// One edit applied to a text and to its index; the index must equal the one built from scratch.
void edit(std::u16string& text, EditorLineIndex& index, std::int64_t at, std::int64_t removed,
          std::u16string_view inserted) {
    text.replace(static_cast<std::size_t>(at), static_cast<std::size_t>(removed), inserted);
    index.applyEdit(at, static_cast<std::int64_t>(inserted.size()),
                    static_cast<std::int64_t>(inserted.size()) - removed, EditorTextUnits::of(text));
}

TEST(EditorLineIndex, editsJoinAndSplitLineBreaks) {
    struct Case {
        std::u16string before;
        std::int64_t at, removed;
        std::u16string inserted;
        Starts starts;
    };
    const Case cases[] = {
        {u"A\rB", 2, 0, u"\n", {0, 3}},   // LF after a lone CR joins them
        {u"A\r\nB", 2, 1, u"", {0, 2}},   // and deleting it splits them again
        {u"a\nb", 1, 0, u"\r", {0, 3}},   // CR before an LF joins them
        {u"a\r\nb", 1, 1, u"", {0, 2}},   // deleting the CR of a pair
        {u"\nab", 0, 0, u"\r", {0, 2}},   // at offset 0
        {u"\rab", 1, 0, u"\n", {0, 2}},   // at offset 1
        {u"ab\r", 3, 0, u"\n", {0, 4}},   // at the very end
        {u"ab\r", 3, 0, u"x", {0, 3}},
        {u"a\r\nb\nc", 0, 6, u"", {0}},   // everything removed
    };
    for (const auto& c : cases) {
        std::u16string text = c.before;
        EditorLineIndex index(text);
        edit(text, index, c.at, c.removed, c.inserted);
        EXPECT_EQ(index.starts(), c.starts) << static_cast<int>(&c - cases);
        EXPECT_EQ(index, EditorLineIndex(text));
    }
}

// Random edit sequences over texts rich in CR and LF, with edits at 0, 1, the end and the 4,096-unit
// chunk edges, through the gap buffer the view uses: the index always equals a rebuild.
TEST(EditorLineIndex, randomEditsEqualARebuild) {
    std::mt19937 random(112);
    const char16_t alphabet[] = {u'\r', u'\n', u'\r', u'\n', u'a', u'\u2028', u'\0', u'\xD83D'};
    auto piece = [&](int maxLength) {
        std::u16string s(std::uniform_int_distribution<int>(0, maxLength)(random), u'x');
        for (auto& unit : s) unit = alphabet[std::uniform_int_distribution<int>(0, 7)(random)];
        return s;
    };
    for (int round = 0; round < 40; ++round) {
        EditorTextStore store(piece(round % 4 == 0 ? 9000 : 60));
        const auto breaks = round % 3 == 2 ? EditorLineIndex::Breaks::lineFeedsOnly : EditorLineIndex::Breaks::lineBreaks;
        EditorLineIndex index(store.units(), breaks);
        for (int step = 0; step < 150; ++step) {
            const std::int64_t length = store.length();
            std::int64_t at = 0;
            switch (std::uniform_int_distribution<int>(0, 5)(random)) {
            case 0: at = 0; break;
            case 1: at = std::min<std::int64_t>(1, length); break;
            case 2: at = length; break;
            case 3: at = std::clamp<std::int64_t>(4095 + std::uniform_int_distribution<int>(-2, 2)(random), 0, length); break;
            default: at = std::uniform_int_distribution<std::int64_t>(0, length)(random);
            }
            const std::int64_t removed = std::uniform_int_distribution<std::int64_t>(0, std::min<std::int64_t>(length - at, 4))(random);
            const std::u16string inserted = piece(4);
            store.replace(at, removed, inserted);
            index.applyEdit(at, static_cast<std::int64_t>(inserted.size()),
                            static_cast<std::int64_t>(inserted.size()) - removed, store.units());
            ASSERT_EQ(index, EditorLineIndex(store.text(), breaks)) << "round " << round << " step " << step;
        }
    }
}

TEST(EditorTextStore, keepsEveryUnitThroughEdits) {
    const std::u16string exact = u"a\r\nb\rc\n\u2028\u2029\uFDD0\u00A0\0\xD83D\xDE00z"s;
    ASSERT_EQ(exact.size(), 15u);
    EditorTextStore store(exact);
    store.replace(2, 0, u"12345");
    store.replace(0, 1, u"");
    store.replace(1, 5, u"");
    store.replace(0, 0, u"a");
    EXPECT_EQ(store.text(), exact);
    EXPECT_EQ(store.contiguous(), exact);
    EXPECT_EQ(store.mid(3, 3), u"b\rc");
}

}  // namespace ZORVIK_UNITY_ID
