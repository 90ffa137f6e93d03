#include "Terminal/CommandLine/CommandLineParser.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace zorvik::terminal;
using zorvik::filekitcore::FSPath;

namespace ZORVIK_UNITY_ID {

using Words = std::vector<std::string>;
using P = CommandLineParser;

std::vector<std::string> segmentTexts(std::string_view line) {
    const std::u32string s = P::scalars(line);
    std::vector<std::string> out;
    for (std::u32string_view segment : P::segments(s)) {
        std::string text;
        for (const std::string& word : P::words(segment, "", PaneNames::none())) text += "[" + word + "]";
        out.push_back(text);
    }
    return out;
}

TEST(CommandLineSegments, CutAtUnquotedSeparatorsOnly) {
    struct Row {
        std::string_view line;
        std::vector<std::string> segments;  // the words of each segment, bracketed
    };
    const Row rows[] = {
        {"cd 'My Docs'; ls", {"[cd][My Docs]", "[ls]"}},
        {"echo a\\;b", {"[echo][a;b]"}},
        {"; & |", {}},
        {"a; ;b", {"[a]", "[b]"}},
        {"a && b || c", {"[a]", "[b]", "[c]"}},
        {"a\nb", {"[a]", "[b]"}},
        {"x \"a;b\" 'c|d'", {"[x][a;b][c|d]"}},
        {"x \"a\\\";b\"", {"[x][a\";b]"}},
        {"x 'a\\';b", {"[x][a\\]", "[b]"}},  // nothing escapes inside single quotes
        {"x \\", {"[x][]"}},
        {"", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(segmentTexts(row.line), row.segments);
    }
}

TEST(CommandLineWords, QuotingEscapesAndExpansions) {
    PaneNames left;
    left.left = "/Volumes/Data";
    PaneNames unusable;
    unusable.left = "relative";
    struct Row {
        std::string_view line;
        Words words;
        const PaneNames* names = nullptr;
    };
    const Row rows[] = {
        {"cd 'My Docs'", {"cd", "My Docs"}},
        {"x \"a\\\"b\"", {"x", "a\"b"}},
        {"x \"a\\qb\"", {"x", "a\\qb"}},
        {"x 'a\\b'", {"x", "a\\b"}},
        {"x ''", {"x", ""}},
        {"x \"\"y", {"x", "y"}},
        {"x ", {"x"}},
        {"  x   y  ", {"x", "y"}},
        {"cd \\", {"cd", ""}},
        {"a\\ b", {"a b"}},
        {"x 'open quote", {"x", "open quote"}},
        {"x \"open $HOME", {"x", "open /Users/u"}},
        {"a\rb", {"a\rb"}},
        // home and tilde
        {"~", {"/Users/u"}},
        {"~/a", {"/Users/u/a"}},
        {"~ x", {"/Users/u", "x"}},
        {"a~", {"a~"}},
        {"$HOME/x", {"/Users/u/x"}},
        {"${HOME}/x", {"/Users/u/x"}},
        {"a$HOME", {"a/Users/u"}},
        {"$HOME", {"/Users/u"}},
        {"$HOMEX", {"$HOMEX"}},
        {"$HOME_1", {"$HOME_1"}},
        {"$HOME-1", {"/Users/u-1"}},
        {"${HOME", {"${HOME"}},
        {"${HOMEX}", {"${HOMEX}"}},
        {"$(pwd)", {"$(pwd)"}},
        {"$USER", {"$USER"}},
        {"'$HOME'", {"$HOME"}},
        {"\"$HOME\"", {"/Users/u"}},
        {"\"~\"/x", {"~/x"}},
        {"\\~/x", {"~/x"}},
        {"~user/x", {"~user/x"}},
        {"~l/x", {"~l/x"}},
        // pane words
        {"~l/x", {"/Volumes/Data/x"}, &left},
        {"~l", {"/Volumes/Data"}, &left},
        {"cp ~l ~l/", {"cp", "/Volumes/Data", "/Volumes/Data/"}, &left},
        {"~l.txt", {"~l.txt"}, &left},
        {"~lib", {"~lib"}, &left},
        {"~r/x", {"~r/x"}, &left},
        {"x~l", {"x~l"}, &left},
        {"~l/x", {"~l/x"}, &unusable},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(P::words(row.line, "/Users/u", row.names ? *row.names : PaneNames::none()), row.words);
    }
}

TEST(CommandLineWords, IllFormedBytesAndNULNeverBreakAWalk) {
    EXPECT_EQ(P::words(std::string_view("a\xff b\xc3", 5), "/h", PaneNames::none()),
              (Words{"a\xEF\xBF\xBD", "b\xEF\xBF\xBD"}));
    EXPECT_EQ(P::words(std::string_view("a\0b c", 5), "/h", PaneNames::none()), (Words{std::string("a\0b", 3), "c"}));
}

TEST(CommandLineRecognition, AssignmentsAndPrefixCommands) {
    const P::Names copies = P::targetCommands();
    struct Row {
        std::string_view line;
        std::optional<P::RecognizedCommand> found;
    };
    const Row rows[] = {
        {"cp a b", P::RecognizedCommand{"cp", {"a", "b"}}},
        {"FOO=1 BAR=2 cp a b", P::RecognizedCommand{"cp", {"a", "b"}}},
        {"_X= cp a b", P::RecognizedCommand{"cp", {"a", "b"}}},
        {"a1=x=y cp a", P::RecognizedCommand{"cp", {"a"}}},
        {"1FOO=1 cp a b", std::nullopt},
        {"=1 cp a b", std::nullopt},
        {"F-O=1 cp a b", std::nullopt},
        {"\xC3\x84=1 cp a b", std::nullopt},  // a non-ASCII letter in the name
        {"A\xCC\x81=1 cp a b", std::nullopt},  // a combining mark joins the letter
        {"FOO=1", std::nullopt},
        {"sudo -u root env LANG=C /bin/cp a b", P::RecognizedCommand{"cp", {"a", "b"}}},
        {"sudo -E -g wheel cp a b", P::RecognizedCommand{"cp", {"a", "b"}}},
        {"nohup -- cp a b", P::RecognizedCommand{"cp", {"a", "b"}}},
        {"time -p mv x y", P::RecognizedCommand{"mv", {"x", "y"}}},
        {"env -u X cp a b", std::nullopt},  // env's options take no value: "X" is the command
        {"command -- /usr/bin/rsync -a x y", P::RecognizedCommand{"rsync", {"-a", "x", "y"}}},
        {"sudo -u", std::nullopt},
        {"sudo -u root", std::nullopt},
        {"env - cp a b", std::nullopt},
        {"sudo", std::nullopt},
        {"/usr/bin/", std::nullopt},
        {"ls a b", std::nullopt},
        {"CP a b", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(P::argumentsOfRecognizedCommand(P::words(row.line, "/h", PaneNames::none()), copies), row.found);
    }
}

TEST(CommandLineOperands, RemoteWords) {
    const std::pair<std::string_view, bool> rows[] = {
        {"host:dir", true}, {"user@host:", true}, {"host:", true},     {"./a:b", false},
        {"/x:y", false},    {"a", false},         {"", false},         {"a/b:c", false},
        {":x", true},       {"a:\xCC\x81/b", false},  // the colon with a combining mark is no colon
    };
    for (const auto& [word, remote] : rows) {
        SCOPED_TRACE(word);
        EXPECT_EQ(P::isRemote(word), remote);
    }
}

TEST(CommandLineOperands, ResolveAgainstAbsoluteAndRelativeBases) {
    struct Row {
        std::string_view word;
        FSPath base;
        std::optional<FSPath> result;
    };
    const Row rows[] = {
        {"../x", FSPath::local("/a/b"), FSPath::local("/a/x")},
        {"../../..", FSPath::local("/a"), FSPath::local("/")},
        {"..", FSPath::local("a"), std::nullopt},
        {"b/./c", FSPath::local("a"), FSPath::local("a/b/c")},
        {"/x/../y/", FSPath::local("/a"), FSPath::local("/y")},
        {"/x", FSPath::local("rel"), FSPath::local("/x")},
        {"x", FSPath::local("/"), FSPath::local("/x")},
        {".", FSPath::local("/a"), FSPath::local("/a")},
        {"", FSPath::local("/a"), std::nullopt},
        {std::string_view("a\0b", 3), FSPath::local("/w"), std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.word) + " in " + row.base.posix());
        const auto resolved = P::resolve(row.word, row.base);
        ASSERT_EQ(resolved.has_value(), row.result.has_value());
        if (resolved) {
            EXPECT_TRUE(resolved->sameSpelling(*row.result)) << resolved->posix();
            EXPECT_TRUE(resolved->isLocal());
        }
    }
}

TEST(CommandLineQuoting, OneShellWord) {
    const std::pair<std::string_view, std::string_view> rows[] = {
        {"/tmp/a_b-1.txt", "/tmp/a_b-1.txt"},
        {"Gr\xC3\xBC\xC3\x9F" "e", "Gr\xC3\xBC\xC3\x9F" "e"},
        {"e\xCC\x81", "e\xCC\x81"},
        {"a b", "'a b'"},
        {"it's", "'it'\\''s'"},
        {"", "''"},
        {"a\r\nb", "'a\r\nb'"},
        {"a\rb", "'a\rb'"},
        {"$HOME", "'$HOME'"},
        {"a~b", "'a~b'"},
        {"x\xC2\xA0y", "'x\xC2\xA0y'"},  // no-break space is white space
        {";\xCC\x81", "';\xCC\x81'"},     // a separator with a combining mark is still a separator
        {"user@host:1,2+3", "user@host:1,2+3"},
    };
    for (const auto& [text, expected] : rows) {
        SCOPED_TRACE(text);
        EXPECT_EQ(P::quoted(text), expected);
    }
}

TEST(CommandLineLimits, LongLinesAndManySegmentsInLinearTime) {
    std::string line(100'000, 'a');
    line[50'000] = ' ';
    line.front() = '~';
    line[1] = '/';
    const auto words = P::words(line, "/h", PaneNames::none());
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0].size(), 50'000u + 1);

    std::string many;
    for (int i = 0; i < 10'000; ++i) many += "x=1 a;";
    many += "cp a /dst";
    const std::u32string s = P::scalars(many);
    EXPECT_EQ(P::segments(s).size(), 10'001u);
    EXPECT_EQ(P::quoted(line).size(), line.size() + 2);
    // Unclosed quotes and escapes over a long line: still one walk.
    std::string open = "cp '" + std::string(100'000, '\\');
    EXPECT_EQ(P::words(open, "", PaneNames::none()).size(), 2u);
}

}  // namespace ZORVIK_UNITY_ID
