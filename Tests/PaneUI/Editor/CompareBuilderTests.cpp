#include "PaneUI/Editor/Compare/CompareBuilder.h"

#include <gtest/gtest.h>

#include <random>
#include <stop_token>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::paneui;
using zorvik::filekitcore::LineDiff::lines;

using R = CompareRange;

TEST(CompareBuilder, edgeCases) {
    struct Case {
        const char* name;
        std::string mine;
        std::optional<std::string> theirs;
        std::vector<CompareHunkLayout> layouts;
        std::u16string left;
        std::u16string right;
    };
    const Case cases[] = {
        {"right side absent", "a\nb", std::nullopt, {}, u"a\nb", u""},
        {"identical", "a\nb\n", "a\nb\n", {}, u"a\nb\n", u"a\nb\n"},
        {"both empty", "", "", {}, u"", u""},
        {"mine empty", "", "a\n", {{0, 1, 0, 1, R{0, 0}, R{0, 1}, R{0, 2}, R{2, 0}}}, u"\n", u"a\n"},
        {"theirs empty", "a\nb\n", "", {{0, 2, 2, 0, R{0, 4}, R{4, 0}, R{0, 0}, R{0, 2}}}, u"a\nb\n", u"\n\n"},
        {"last line without line feed against two lines",
         "x", "p\nq\n", {{0, 2, 1, 2, R{0, 1}, R{1, 2}, R{0, 4}, R{4, 0}}}, u"x\n\n", u"p\nq\n"},
        {"deleted on the right", "a\nb\nc\n", "a\nc\n", {{1, 2, 1, 0, R{2, 2}, R{4, 0}, R{2, 0}, R{2, 1}}},
         u"a\nb\nc\n", u"a\n\nc\n"},
        {"added on the right", "a\nc\n", "a\nb1\nb2\nc\n", {{1, 3, 0, 2, R{2, 0}, R{2, 2}, R{2, 6}, R{8, 0}}},
         u"a\n\n\nc\n", u"a\nb1\nb2\nc\n"},
        {"final line feed only on one side", "a\nb", "a\nb\n", {{1, 2, 1, 1, R{2, 1}, R{3, 0}, R{2, 2}, R{4, 0}}},
         u"a\nb", u"a\nb\n"},
        // U+1F600 takes two units, U+00E9 one.
        {"astral characters", "\xF0\x9F\x98\x80\n=\n", "\xC3\xA9\n=\n",
         {{0, 1, 1, 1, R{0, 3}, R{3, 0}, R{0, 2}, R{2, 0}}}, u"\U0001F600\n=\n", u"\u00E9\n="
                                                                                  u"\n"},
        // A lone CR stays inside its line.
        {"lone CR", "a\rb\nc\n", "a\rb\nd\n", {{1, 2, 1, 1, R{4, 2}, R{6, 0}, R{4, 2}, R{6, 0}}}, u"a\rb\nc\n",
         u"a\rb\nd\n"},
        {"invalid UTF-8 byte", "\xFF\n=\n", "x\n=\n", {{0, 1, 1, 1, R{0, 2}, R{2, 0}, R{0, 2}, R{2, 0}}},
         u"\uFFFD\n=\n", u"x\n=\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<std::string_view> theirs =
            c.theirs ? std::optional<std::string_view>(*c.theirs) : std::nullopt;
        const CompareBuild build = CompareBuilder::build(c.mine, theirs);
        EXPECT_EQ(build.layouts, c.layouts);
        EXPECT_EQ(build.displayLeft, c.left);
        EXPECT_EQ(build.displayRight, c.right);
        EXPECT_EQ(build.hunks.size(), build.layouts.size());
        std::stop_source stop;
        const auto cancellable = CompareBuilder::build(c.mine, theirs, stop.get_token());
        ASSERT_TRUE(cancellable.has_value());
        EXPECT_EQ(cancellable->layouts, c.layouts);
        EXPECT_EQ(cancellable->displayLeft, c.left);
    }
}

// Every display row stands beside its partner, and every range covers exactly its hunk's lines
// (changed) or line feeds (filler) on the hunk's rows.
TEST(CompareBuilder, generatedTextsStayAligned) {
    std::mt19937 random(7);
    const std::vector<std::string> alphabet = {"a\n", "b\n", "c\n", "d\n", "\xF0\x9F\x98\x80\n", "e\r\n", "f\rg\n"};
    auto text = [&] {
        std::string s;
        const int count = static_cast<int>(random() % 40);
        for (int i = 0; i < count; ++i) s += alphabet[random() % alphabet.size()];
        if (!s.empty() && random() % 3 == 0) s.pop_back();  // last line without a line feed
        return s;
    };
    auto rowOf = [](const std::u16string& s, std::int64_t at) {
        return static_cast<std::int64_t>(std::count(s.begin(), s.begin() + at, u'\n'));
    };
    auto rows = [](const std::u16string& s) {
        std::vector<std::u16string> out(1);
        for (char16_t c : s) {
            if (c == u'\n') out.emplace_back();
            else out.back() += c;
        }
        // The empty end after a final line feed is no row of its own.
        if (out.size() > 1 && out.back().empty()) out.pop_back();
        return out;
    };
    for (int round = 0; round < 400; ++round) {
        const std::string mine = text(), theirs = text();
        SCOPED_TRACE(::testing::Message() << "round " << round);
        const CompareBuild build = CompareBuilder::build(mine, theirs);
        const auto left = lines(mine), right = lines(theirs);
        std::vector<bool> inHunk(rows(build.displayLeft).size() + 1, false);
        for (std::size_t h = 0; h < build.layouts.size(); ++h) {
            const CompareHunkLayout& layout = build.layouts[h];
            const auto& hunk = build.hunks[h];
            for (auto [changed, filler, display, source, range] :
                 {std::tuple{layout.leftChanged, layout.leftFiller, &build.displayLeft, &left, hunk.left},
                  std::tuple{layout.rightChanged, layout.rightFiller, &build.displayRight, &right, hunk.right}}) {
                std::string own;
                for (std::size_t i = range.lowerBound; i < range.upperBound; ++i) own += (*source)[i];
                EXPECT_EQ(display->substr(static_cast<std::size_t>(changed.location), static_cast<std::size_t>(changed.length)),
                          CompareBuilder::toUTF16(own));
                EXPECT_EQ(changed.end(), filler.location);
                const std::u16string fill = display->substr(static_cast<std::size_t>(filler.location),
                                                            static_cast<std::size_t>(filler.length));
                EXPECT_EQ(std::count(fill.begin(), fill.end(), u'\n'), static_cast<std::ptrdiff_t>(fill.size()));
                if (!changed.isEmpty() || !filler.isEmpty()) {
                    EXPECT_EQ(rowOf(*display, changed.isEmpty() ? filler.location : changed.location), layout.firstRow);
                }
            }
            EXPECT_EQ(layout.endRow - layout.firstRow, std::max(layout.leftCount, layout.rightCount));
            for (std::int64_t r = layout.firstRow; r < layout.endRow; ++r) inHunk[static_cast<std::size_t>(r)] = true;
        }
        const auto leftRows = rows(build.displayLeft), rightRows = rows(build.displayRight);
        ASSERT_EQ(leftRows.size(), rightRows.size());
        for (std::size_t r = 0; r < leftRows.size(); ++r) {
            if (!inHunk[r]) {
                EXPECT_EQ(leftRows[r], rightRows[r]) << "row " << r;
            }
        }
    }
}

TEST(CompareBuilder, cancelledBuildEndsWithTheCancellation) {
    std::string long_;
    for (int i = 0; i < 100000; ++i) long_ += "same line\n";
    std::stop_source stop;
    stop.request_stop();
    const auto result = CompareBuilder::build(long_, long_ + "x\n", stop.get_token());
    EXPECT_FALSE(result.has_value());
}

}  // namespace ZORVIK_UNITY_ID
