#include "FileKitCore/Text/LineDiff.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/wait.h>
#include <sstream>
#include <set>
#include <string>
#include <vector>

namespace zorvik::filekitcore {
namespace ZORVIK_UNITY_ID {

namespace fs = std::filesystem;

std::vector<std::string_view> views(const std::vector<std::string>& v) { return {v.begin(), v.end()}; }

std::vector<DiffHunk> diff(const std::vector<std::string>& l, const std::vector<std::string>& r) {
    const auto lv = views(l), rv = views(r);
    return LineDiff::hunks(lv, rv);
}

DiffHunk hunk(std::size_t l0, std::size_t l1, std::size_t r0, std::size_t r1) { return {{l0, l1}, {r0, r1}}; }

std::vector<std::string> numbered(std::size_t n, const std::string& prefix) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i) + "\n");
    return out;
}

// The hunks are well formed, and the lines between them pair up equal in order.
void expectValidScript(const std::vector<std::string>& l, const std::vector<std::string>& r, const std::vector<DiffHunk>& hunks) {
    std::size_t li = 0, ri = 0;
    auto unchangedUpTo = [&](std::size_t lEnd, std::size_t rEnd) {
        ASSERT_EQ(lEnd - li, rEnd - ri);
        for (; li < lEnd; ++li, ++ri) ASSERT_EQ(l[li], r[ri]) << "unchanged lines " << li << " / " << ri;
    };
    for (std::size_t h = 0; h < hunks.size(); ++h) {
        const DiffHunk& d = hunks[h];
        ASSERT_FALSE(d.left.isEmpty() && d.right.isEmpty());
        ASSERT_LE(d.left.lowerBound, d.left.upperBound);
        ASSERT_LE(d.right.lowerBound, d.right.upperBound);
        if (h > 0) {
            ASSERT_GT(d.left.lowerBound, li) << "hunks touch";
        }
        unchangedUpTo(d.left.lowerBound, d.right.lowerBound);
        li = d.left.upperBound;
        ri = d.right.upperBound;
    }
    unchangedUpTo(l.size(), r.size());
}

// Changed line numbers (1-based) of each side as GNU diff reports them.
struct ChangedLines {
    std::set<std::size_t> left, right;
};

ChangedLines changedLines(const std::vector<DiffHunk>& hunks) {
    ChangedLines c;
    for (const auto& h : hunks) {
        for (auto i = h.left.lowerBound; i < h.left.upperBound; ++i) c.left.insert(i + 1);
        for (auto i = h.right.lowerBound; i < h.right.upperBound; ++i) c.right.insert(i + 1);
    }
    return c;
}

class GnuDiff {
public:
    GnuDiff() {
        std::string tmpl = (fs::temp_directory_path() / "linediff-XXXXXX").string();
        dir_ = mkdtemp(tmpl.data());
    }
    ~GnuDiff() { fs::remove_all(dir_); }

    ChangedLines run(const std::vector<std::string>& l, const std::vector<std::string>& r) {
        write(dir_ / "left", l);
        write(dir_ / "right", r);
        const std::string cmd = "/usr/bin/diff --minimal '" + (dir_ / "left").string() + "' '" + (dir_ / "right").string() + "'";
        FILE* pipe = popen(cmd.c_str(), "r");
        EXPECT_NE(pipe, nullptr);
        std::string output;
        char buf[4096];
        while (pipe && std::fgets(buf, sizeof buf, pipe)) output += buf;
        const int status = pipe ? pclose(pipe) : -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1) << output;

        ChangedLines c;
        std::istringstream in(output);
        for (std::string line; std::getline(in, line);) {
            // Command lines of the normal format: "L1[,L2]{a|c|d}R1[,R2]".
            std::size_t l0 = 0, l1 = 0, r0 = 0, r1 = 0;
            char op = 0;
            if (!parseCommand(line, l0, l1, op, r0, r1)) continue;
            if (op != 'a')
                for (auto i = l0; i <= l1; ++i) c.left.insert(i);
            if (op != 'd')
                for (auto i = r0; i <= r1; ++i) c.right.insert(i);
        }
        return c;
    }

private:
    static bool parseRange(std::string_view s, std::size_t& from, std::size_t& to) {
        const auto comma = s.find(',');
        auto number = [](std::string_view d, std::size_t& out) {
            if (d.empty() || d.find_first_not_of("0123456789") != std::string_view::npos) return false;
            out = std::stoul(std::string(d));
            return true;
        };
        if (comma == std::string_view::npos) return number(s, from) && number(s, to);
        return number(s.substr(0, comma), from) && number(s.substr(comma + 1), to);
    }
    static bool parseCommand(std::string_view line, std::size_t& l0, std::size_t& l1, char& op, std::size_t& r0,
                             std::size_t& r1) {
        const auto at = line.find_first_of("acd");
        if (at == std::string_view::npos) return false;
        op = line[at];
        return parseRange(line.substr(0, at), l0, l1) && parseRange(line.substr(at + 1), r0, r1);
    }
    static void write(const fs::path& p, const std::vector<std::string>& lines) {
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        for (const auto& l : lines) out << l;
    }
    fs::path dir_;
};

TEST(LineDiff, SplitsLinesKeepingTerminators) {
    using V = std::vector<std::string_view>;
    EXPECT_EQ(LineDiff::lines(""), V{});
    EXPECT_EQ(LineDiff::lines("a\n"), V{"a\n"});
    EXPECT_EQ(LineDiff::lines("\n"), V{"\n"});
    EXPECT_EQ(LineDiff::lines("a\nb"), (V{"a\n", "b"}));
    EXPECT_EQ(LineDiff::lines("a\r\nb\rc\n\n"), (V{"a\r\n", "b\rc\n", "\n"}));
}

TEST(LineDiff, EdgeCases) {
    struct Case {
        std::string name;
        std::vector<std::string> left, right;
        std::vector<DiffHunk> expected;
    };
    const Case cases[] = {
        {"identical", {"a\n", "b\n"}, {"a\n", "b\n"}, {}},
        {"left empty", {}, {"a\n", "b\n", "c\n"}, {hunk(0, 0, 0, 3)}},
        {"right empty", {"a\n"}, {}, {hunk(0, 1, 0, 0)}},
        {"missing final line feed", {"a\n", "b\n"}, {"a\n", "b"}, {hunk(1, 2, 1, 2)}},
        {"CR LF against LF", {"a\r\n", "b\r\n"}, {"a\n", "b\n"}, {hunk(0, 2, 0, 2)}},
        {"insertion in the middle", {"a\n", "c\n"}, {"a\n", "b\n", "c\n"}, {hunk(1, 1, 1, 2)}},
        {"two hunks", {"a\n", "x\n", "c\n", "y\n", "e\n"}, {"a\n", "c\n", "z\n", "e\n"}, {hunk(1, 2, 1, 1), hunk(3, 4, 2, 3)}},
        {"composed and decomposed letters are equal", {"caf\xC3\xA9\n"}, {"cafe\xCC\x81\n"}, {}},
        {"Kelvin sign and K are equal", {"\xE2\x84\xAA\n", "x\n"}, {"K\n", "y\n"}, {hunk(1, 2, 1, 2)}},
        {"ill-formed bytes compare as bytes", {"\xFF\n", "\xFE\n"}, {"\xFF\n", "\xFD\n"}, {hunk(1, 2, 1, 2)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(diff(c.left, c.right), c.expected);
    }
}

TEST(LineDiff, CanonicalEquivalenceHoldsInsideTheChangedMiddle) {
    // The decomposed line must pair up through the id table, not only in the prefix.
    const std::vector<std::string> l = {"x\n", "\xC3\xA9\n", "q\n", "y\n"};
    const std::vector<std::string> r = {"z\n", "e\xCC\x81\n", "w\n", "y\n"};
    EXPECT_EQ(diff(l, r), (std::vector<DiffHunk>{hunk(0, 1, 0, 1), hunk(2, 3, 2, 3)}));
}

TEST(LineDiff, LargeInputs) {
    {
        // One changed line among 10000 distinct ones.
        auto l = numbered(10000, "line "), r = l;
        r[5000] = "changed\n";
        EXPECT_EQ(diff(l, r), std::vector<DiffHunk>{hunk(5000, 5001, 5000, 5001)});
    }
    {
        // Over the limit without a single unique line: one changed block.
        const std::vector<std::string> l(4000, "same left\n"), r(4000, "same right\n");
        EXPECT_EQ(diff(l, r), std::vector<DiffHunk>{hunk(0, 4000, 0, 4000)});
    }
    {
        // Left: U then k x-lines; right: k-1 or k x-lines then U. Up to the limit the exact
        // search moves only U; above it the region is cut at the unique U.
        auto make = [](std::size_t leftX, std::size_t rightX) {
            std::vector<std::string> l{"U\n"}, r(rightX, "x\n");
            l.insert(l.end(), leftX, "x\n");
            r.push_back("U\n");
            return std::pair{l, r};
        };
        const auto [l1, r1] = make(2999, 2999);  // 3000 + 3000 lines
        EXPECT_EQ(diff(l1, r1), (std::vector<DiffHunk>{hunk(0, 1, 0, 0), hunk(3000, 3000, 2999, 3000)}));
        const auto [l2, r2] = make(3000, 2999);  // 3001 + 3000 lines
        EXPECT_EQ(diff(l2, r2), (std::vector<DiffHunk>{hunk(0, 0, 0, 2999), hunk(1, 3001, 3000, 3000)}));
    }
}

TEST(LineDiff, CancellableHunks) {
    auto l = numbered(20000, "a"), r = numbered(20000, "b");
    const auto lv = views(l), rv = views(r);
    std::stop_source stop;
    auto live = LineDiff::cancellableHunks(lv, rv, stop.get_token());
    ASSERT_TRUE(live);
    EXPECT_EQ(*live, LineDiff::hunks(lv, rv));
    stop.request_stop();
    EXPECT_FALSE(LineDiff::cancellableHunks(lv, rv, stop.get_token()));
}

// Random small files from a tiny alphabet: many equally short scripts exist, so compare
// the number of changed lines per side with GNU diff, and check that ours is a valid script.
TEST(LineDiff, AgreesWithGnuDiffOnRandomInputs) {
    GnuDiff gnu;
    std::mt19937 rng(20240611);
    const std::vector<std::string> alphabet = {"a\n", "b\n", "c\n", "d\n", "e\n"};
    for (int round = 0; round < 150; ++round) {
        std::uniform_int_distribution<std::size_t> len(0, 30), pick(0, 2 + static_cast<std::size_t>(round % 3));
        std::vector<std::string> l, r;
        for (auto n = len(rng); n > 0; --n) l.push_back(alphabet[pick(rng)]);
        for (auto n = len(rng); n > 0; --n) r.push_back(alphabet[pick(rng)]);
        SCOPED_TRACE(::testing::Message() << "round " << round);
        const auto hunks = diff(l, r);
        expectValidScript(l, r, hunks);
        const auto ours = changedLines(hunks), theirs = gnu.run(l, r);
        EXPECT_EQ(ours.left.size(), theirs.left.size());
        EXPECT_EQ(ours.right.size(), theirs.right.size());
    }
}

// Distinct lines edited by deletions, fresh insertions and replacements: the shortest
// script is unique, so the changed line numbers must match GNU diff's exactly. The large
// rounds exceed the search limit and go through the unique-line cuts.
TEST(LineDiff, MatchesGnuDiffOnEditedInputs) {
    GnuDiff gnu;
    std::mt19937 rng(7);
    int fresh = 0;
    for (int round = 0; round < 60; ++round) {
        const std::size_t n = round < 50 ? std::uniform_int_distribution<std::size_t>(0, 40)(rng) : 4000;
        const auto l = numbered(n, "base ");
        std::vector<std::string> r;
        std::uniform_int_distribution<int> op(0, 9);
        for (const auto& line : l) {
            switch (op(rng)) {
            case 0: break;  // deleted
            case 1: r.push_back("new " + std::to_string(fresh++) + "\n"); break;  // replaced
            case 2: r.push_back("new " + std::to_string(fresh++) + "\n"); r.push_back(line); break;
            default: r.push_back(line);
            }
        }
        if (op(rng) == 0) r.push_back("tail\n");
        SCOPED_TRACE(::testing::Message() << "round " << round << " lines " << n);
        const auto hunks = diff(l, r);
        expectValidScript(l, r, hunks);
        const auto ours = changedLines(hunks), theirs = gnu.run(l, r);
        EXPECT_EQ(ours.left, theirs.left);
        EXPECT_EQ(ours.right, theirs.right);
    }
}

}  // namespace
}  // namespace zorvik::filekitcore
