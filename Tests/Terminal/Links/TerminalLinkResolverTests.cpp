#include "Terminal/Links/CommandCwdLedger.h"
#include "Terminal/Links/TerminalLinkResolver.h"

#include <gtest/gtest.h>

using namespace zorvik::terminal;

namespace ZORVIK_UNITY_ID {

using T = TerminalLinkTarget;
using C = TerminalLinkCandidate;
using Cands = std::vector<C>;
using Maybe = std::optional<std::string>;
namespace R = TerminalLinkResolver;

const std::string home = "/Users/u";

TEST(TerminalLinks, Resolve) {
    struct Row {
        std::string text;
        Maybe commandCwd;
        std::string shellCwd;
        T target;
    };
    const Row rows[] = {
        {"   ", {}, "/w", T::none()},
        {"", {}, "/w", T::none()},
        {"\t\xE2\x80\xA8\xC2\xA0 \r\n", {}, "/w", T::none()},
        {"ssh://example:1", {}, "/w", T::web("ssh://example:1")},
        {"  https://example.org/a?b  ", {}, "/w", T::web("https://example.org/a?b")},
        {"ssh://example:99999", {}, "/w", T::none()},  // the parser refuses the port
        {"mailto:x", {}, "/w", T::web("mailto:x")},
        {"MAILTO:x", {}, "/w", T::web("MAILTO:x")},
        {"tel:+123", {}, "/w", T::web("tel:+123")},
        {"notes:3", {}, "/w", T::path("/w/notes", 3)},
        {"localhost:8080", {}, "/w", T::path("/w/localhost", 8080)},
        {"C:12", {}, "/w", T::path("/w/C", 12)},
        {"src/main.c:42:7", {}, "/w", T::path("/w/src/main.c", 42, 7)},
        {"src/main.c:42:7", "/cmd", "/w", T::path("/cmd/src/main.c", 42, 7)},
        {"a.c:12:5", {}, "/w", T::path("/w/a.c", 12, 5)},
        {"a.c:12:", {}, "/w", T::path("/w/a.c", 12)},
        {"a.c:12", {}, "/w", T::path("/w/a.c", 12)},
        {"a.c:0", {}, "/w", T::path("/w/a.c")},
        {"a.c:0:4", {}, "/w", T::path("/w/a.c", std::nullopt, 4)},
        {"a:b:7", {}, "/w", T::path("/w/a:b", 7)},
        {"a.c:", {}, "/w", T::path("/w/a.c:")},
        {"a.c:99999999999999999999", {}, "/w", T::path("/w/a.c:99999999999999999999")},
        {"a.c:-1", {}, "/w", T::path("/w/a.c:-1")},
        {":12", {}, "/w", T::none()},
        {"~", {}, "/w", T::path(home)},
        {"~/x/../y", {}, "/w", T::path(home + "/y")},
        {"~bob/x", {}, "/w", T::path("/w/~bob/x")},
        {"../x", {}, "/", T::path("/x")},
        {"/a/./b//c/", {}, "/w", T::path("/a/b/c")},
        {"/..", {}, "/w", T::path("/")},
        {"x", {}, "rel", T::none()},
        {"x", {}, "", T::path("/x")},
        {"file:///tmp/a%20b.txt:3", {}, "/w", T::path("/tmp/a b.txt", 3)},
        {"file://LOCALHOST/tmp/x:9", {}, "/w", T::path("/tmp/x", 9)},
        {"file://localhost/tmp/../x", {}, "/w", T::path("/x")},
        {"file:/tmp/a", {}, "/w", T::path("/tmp/a")},
        {"file://other/tmp/x", {}, "/w", T::none()},
        {"file:relative", {}, "/w", T::none()},
        {"file:///a%zz", {}, "/w", T::none()},
        {"file:///tmp/a%2Fb", {}, "/w", T::path("/tmp/a/b")},  // the parser decodes "/" in the path
        {"file:///tmp/a%00b", {}, "/w", T::none()},
        {std::string("file:///tmp/a\0b", 15), {}, "/w", T::none()},
        {std::string("https://a\0.evil", 15), {}, "/w", T::none()},
        {std::string("/tmp/a\0b:3", 10), {}, "/w", T::none()},
        {"x", {}, std::string("/w\0v", 4), T::none()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(R::resolve(row.text, row.commandCwd, row.shellCwd, home), row.target);
    }
}

TEST(TerminalLinks, Candidates) {
    struct Row {
        std::string text;
        std::string base;
        Cands candidates;
    };
    const Row rows[] = {
        {"   ", "/w", {}},
        {"ssh://example:1", "/w", {}},
        {"mailto:x", "/w", {}},
        {"a.c:12:5", "/w", {C{"/w/a.c:12:5", {}, {}}, C{"/w/a.c", 12, 5}}},
        {"main.c:42:7: warning", "/w",
         {C{"/w/main.c:42:7: warning", {}, {}}, C{"/w/main.c", 42, 7}, C{"/w/main.c:42", 7, {}}}},
        {"~/x:3", "/w", {C{home + "/x:3", {}, {}}, C{home + "/x", 3, {}}}},
        {"x", "rel", {}},
        {"file://LOCALHOST/tmp/x:9", "/w", {C{"/tmp/x:9", {}, {}}, C{"/tmp/x", 9, {}}}},
        {"file://other/tmp/x", "/w", {}},
        {"file:///tmp/a%00b", "/w", {}},
        {"12:30:01/var/log/x.log:3", "/w",
         {C{"/w/12:30:01/var/log/x.log:3", {}, {}}, C{"/w/12:30:01/var/log/x.log", 3, {}},
          C{"/var/log/x.log:3", {}, {}}, C{"/var/log/x.log", 3, {}}}},
        // A combining mark in the stamp: no stamp, no cuts behind it.
        {"12:3\xCC\x81/x:4", "/w", {C{"/w/12:3\xCC\x81/x:4", {}, {}}, C{"/w/12:3\xCC\x81/x", 4, {}}}},
        // A stamp before a path with a combining mark.
        {"1:2/e\xCC\x81:5", "/w", {C{"/w/1:2/e\xCC\x81:5", {}, {}}, C{"/w/1:2/e\xCC\x81", 5, {}}, C{"/e\xCC\x81:5", {}, {}},
                                  C{"/e\xCC\x81", 5, {}}}},
        {"1:2/", "/w", {C{"/w/1:2", {}, {}}}},
        {"a/b:1/c:1", "/w", {C{"/w/a/b:1/c:1", {}, {}}, C{"/w/a/b:1/c", 1, {}}}},
        {"x:1:2:3", "/w", {C{"/w/x:1:2:3", {}, {}}, C{"/w/x:1", 2, 3}, C{"/w/x", 1, 2}}},
        {std::string("a\0b:3", 5), "/w", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(R::candidates(row.text, std::nullopt, row.base, home), row.candidates);
    }
}

TEST(TerminalLinks, CandidatesAreCappedAndDistinct) {
    // "a:1:1:1:…": every prefix is a further path; only the first eight come.
    std::string text = "a";
    for (int i = 0; i < 20; ++i) text += ":1";
    const Cands capped = R::candidates(text, std::nullopt, "/w", home);
    ASSERT_EQ(capped.size(), R::maxCandidates);
    EXPECT_EQ(capped[0], (C{"/w/" + text, {}, {}}));
    EXPECT_EQ(capped[1], (C{"/w/" + text.substr(0, text.size() - 4), 1, 1}));
    EXPECT_EQ(capped[2], (C{"/w/a", 1, 1}));
    // Two cuts with the same normalised path: the earlier keeps its line and column.
    EXPECT_EQ(R::candidates("./x:3:4", std::nullopt, "/w", home), (Cands{C{"/w/x:3:4", {}, {}}, C{"/w/x", 3, 4}}));
    EXPECT_EQ(R::candidates("x/..//x/.:7", std::nullopt, "/w", home), (Cands{C{"/w/x/.:7", {}, {}}, C{"/w/x", 7, {}}}));
}

TEST(TerminalLinks, LargeTexts) {
    const std::string colons(1000, ':');
    EXPECT_EQ(R::resolve(colons, std::nullopt, "/w", home), T::path("/w/" + colons));
    EXPECT_EQ(R::candidates(colons, std::nullopt, "/w", home), (Cands{C{"/w/" + colons, {}, {}}}));
    std::string many;
    for (int i = 0; i < 1000; ++i) many += "7:";
    many += std::string(4000 - many.size(), 'x');
    EXPECT_EQ(R::candidates(many, std::nullopt, "/w", home).size(), R::maxCandidates);
    const std::string blanks(4000, ' ');
    EXPECT_EQ(R::resolve(blanks, std::nullopt, "/w", home), T::none());
}

TEST(CommandCwdLedger, RowsAndFolders) {
    CommandCwdLedger ledger;
    ledger.record(10, "/a");
    ledger.record(20, "/b");
    const std::pair<std::int64_t, Maybe> lookups[] = {{25, "/b"}, {20, "/b"}, {19, "/a"}, {10, "/a"}, {9, {}}};
    for (const auto& [row, cwd] : lookups) EXPECT_EQ(ledger.cwd(row), cwd) << row;

    ledger.record(20, "/c");
    EXPECT_EQ(ledger.entries(), (std::vector<CommandCwdLedger::Entry>{{10, "/a"}, {20, "/c"}}));
    ledger.record(15, "/d");
    EXPECT_EQ(ledger.entries(), (std::vector<CommandCwdLedger::Entry>{{15, "/d"}}));
    ledger.forget();
    EXPECT_TRUE(ledger.entries().empty());
    EXPECT_EQ(ledger.cwd(100), std::nullopt);

    for (std::int64_t row = 0; row < 513; ++row) ledger.record(row, "/f" + std::to_string(row));
    ASSERT_EQ(ledger.entries().size(), CommandCwdLedger::capacity);
    EXPECT_EQ(ledger.entries().front(), (CommandCwdLedger::Entry{1, "/f1"}));
    EXPECT_EQ(ledger.cwd(0), std::nullopt);
    EXPECT_EQ(ledger.cwd(1000), "/f512");
}

}  // namespace ZORVIK_UNITY_ID
