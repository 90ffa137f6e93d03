#include "Highlighting/Service/HighlightJob.h"
#include "Support/BuildPaths.h"
#include "Highlighting/Service/HighlightLimits.h"
#include "Highlighting/Service/HighlightPrinting.h"
#include "Highlighting/Service/HighlightThreadExecutor.h"
#include "Highlighting/Service/RoleTheme.h"

#include "LumoraCore/TextMate/Model/RawGrammar.h"
#include "LumoraCore/TextMate/Scopes/ZorvikPatch.h"
#include "LumoraCore/TextMate/Theme/ScopeStack.h"
#include "LumoraCore/TextMate/Theme/Theme.h"

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/Stream.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace zorvik::highlighting;
using zorvik::filekitcore::ManualClock;
using zorvik::lumoracore::RawGrammar;
using zorvik::lumoracore::Theme;

namespace ZORVIK_UNITY_ID {

using Events = std::vector<HighlightEvent>;
using Runs = std::vector<RoleRun>;
using enum SyntaxRole;

// A generous bound on waits for another thread: reached only when something is broken.
std::chrono::steady_clock::time_point bound() { return std::chrono::steady_clock::now() + std::chrono::seconds(60); }

// A grammar small enough to read: keywords, an operator, numbers, strings, block comments that
// span lines, parentheses that nest without limit, and heredocs whose end repeats their word.
constexpr const char* handGrammar = R"json({
  "scopeName": "source.hand",
  "patterns": [
    {"match": "\\bkw\\b", "name": "keyword.control.hand"},
    {"match": "\\+", "name": "keyword.operator.hand"},
    {"match": "[0-9]+", "name": "constant.numeric.hand"},
    {"match": "\"[^\"]*\"", "name": "string.quoted.double.hand"},
    {"begin": "/\\*", "end": "\\*/", "name": "comment.block.hand"},
    {"begin": "<<(\\S+)", "end": "^\\1\\1$", "name": "string.unquoted.heredoc.hand"},
    {"begin": "\\(", "end": "\\)", "name": "meta.parens.hand", "patterns": [{"include": "$self"}]}
  ]
})json";

RawGrammar decoded(const std::string& json) {
    auto grammar = RawGrammar::decode(json);
    EXPECT_TRUE(grammar.has_value()) << grammar.error().describe();
    return grammar.value_or(RawGrammar{});
}

GrammarBundle handBundle(std::string target = "source.hand") {
    std::string json = handGrammar;
    json.replace(json.find("source.hand"), 11, target);
    return GrammarBundle{target, {decoded(json)}, {}, {}};
}

std::string repeated(const std::string& piece, std::size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

struct JobSetup {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::function<bool()> isCancelled = [] { return false; };
    std::function<bool()> userGrammarsAllowed = [] { return true; };
    HighlightJob::LineObserver afterLine;
};

// Runs a job on this thread, as the highlight thread would, and gathers what it emits.
Events run(const std::string& text, GrammarBundle bundle, const JobSetup& setup = {}) {
    // The engine's clock stands still, so no line runs out of time on a slow machine, unless the
    // test bound a clock of its own.
    std::optional<zorvik::lumoracore::ZorvikPatchClock::Binding> stillClock;
    if (zorvik::lumoracore::ZorvikPatchClock::override() == nullptr)
        stillClock.emplace(std::make_shared<const zorvik::lumoracore::ZorvikClockOverride>([] { return 1u; }));
    HighlightThreadExecutor executor;  // never started: run() is called here
    const auto job = HighlightJob::make(HighlightRequest(text, static_cast<std::int64_t>(text.size()), "file"),
                                        std::move(bundle), executor, setup.clock, setup.isCancelled,
                                        setup.userGrammarsAllowed, setup.afterLine);
    Events events;
    job->run([&](HighlightEvent event) { events.push_back(std::move(event)); });
    return events;
}

Events finishedAfter(std::vector<Runs> blocks) {
    Events events;
    for (Runs& runs : blocks) events.push_back(HighlightEvent::block(std::move(runs)));
    events.push_back(HighlightEvent::finished());
    return events;
}

// The keyword runs of `count` lines "kw" (3 units each with the line feed), from line `first` on.
Runs keywordLines(std::int64_t first, std::int64_t count) {
    Runs runs;
    for (std::int64_t i = first; i < first + count; ++i) runs.push_back({3 * i, 2, keyword});
    return runs;
}

// --- Runs of one line ---------------------------------------------------------------------------

std::uint32_t colour(std::uint32_t id) { return id << 15; }

TEST(HighlightJobRuns, TokensBecomeRunsMergedWithinALineOnly) {
    // Colour ids: 0 none, 1 plain, 2 keyword, 3 string; 4 lies outside the table.
    const std::vector<SyntaxRole> roles{plain, plain, keyword, string};
    const LineCutter::Line line{"", 100, 10, 1};
    struct Case {
        const char* name;
        std::vector<std::uint32_t> words;
        Runs runs;
    };
    const std::vector<Case> cases{
        {"no words", {}, {}},
        {"one word is no token", {0}, {}},
        {"last token runs to the line's end", {0, colour(2), 4, colour(3)}, {{100, 4, keyword}, {104, 6, string}}},
        {"same role side by side merges", {0, colour(2), 2, colour(2), 5, colour(3)},
         {{100, 5, keyword}, {105, 5, string}}},
        {"plain between keeps them apart", {0, colour(2), 2, colour(1), 3, colour(2)},
         {{100, 2, keyword}, {103, 7, keyword}}},
        {"no colour and unknown ids give nothing", {0, colour(0), 2, colour(4), 4, colour(3)}, {{104, 6, string}}},
        {"other fields of the word do not count", {0, colour(2) | 0xFF000000u | 0x7FFFu}, {{100, 10, keyword}}},
        {"odd word count drops the last word", {0, colour(3), 6}, {{100, 10, string}}},
        {"the line feed token is cut off", {0, colour(2), 10, colour(3)}, {{100, 10, keyword}}},
        {"empty tokens skipped", {0, colour(2), 0, colour(3), 4, colour(2)}, {{100, 4, string}, {104, 6, keyword}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Runs runs;
        HighlightJob::appendRuns(c.words, line, roles, runs);
        EXPECT_EQ(runs, c.runs);
    }

    // A run of the previous line that ends where this line's first run starts stays apart.
    Runs runs{{95, 5, keyword}};
    HighlightJob::appendRuns(std::vector<std::uint32_t>{0, colour(2)}, line, roles, runs);
    EXPECT_EQ(runs, (Runs{{95, 5, keyword}, {100, 10, keyword}}));
}

TEST(HighlightJob, TheBlamedFileIsTheTargetsElseTheBytewiseSmallestElseNone) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> userFiles;
        std::optional<std::string> blamed;
    };
    const std::vector<Case> cases{
        {"no user files", {}, std::nullopt},
        {"the target's own", {{"source.hand", "zz/hand.json"}, {"source.a", "aa/a.json"}}, "zz/hand.json"},
        {"smallest by bytes", {{"source.b", "\xC3\xA4/b.json"}, {"source.c", "a/c.json"}, {"source.d", "Z/d.json"}},
         "Z/d.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The registry has no grammar for the target: the job fails with the blamed file.
        GrammarBundle bundle = handBundle();
        bundle.target = "source.hand";
        bundle.grammars.clear();
        bundle.userFiles = c.userFiles;
        EXPECT_EQ(HighlightJob::errorFile(bundle), c.blamed);
        EXPECT_EQ(run("kw", bundle), (Events{HighlightEvent::skipped(HighlightSkip::grammarError(c.blamed))}));
    }
}

// --- The line loop over a hand-made grammar -----------------------------------------------------

TEST(HighlightJob, BlocksGoOutAfterLine200ThenBy64KiUnitsAndAtTheEnd) {
    EXPECT_EQ(run("", handBundle()), finishedAfter({}));
    EXPECT_EQ(run(repeated("kw\n", 150), handBundle()), finishedAfter({keywordLines(0, 150)}));
    EXPECT_EQ(run(repeated("kw\n", 450), handBundle()), finishedAfter({keywordLines(0, 200), keywordLines(200, 250)}));

    // Lines of 20,000 units: 60,003 units after three lines, 80,004 after four.
    const std::string wide = "kw" + std::string(19'998, ' ') + "\n";
    Runs firstFour, fifth;
    for (std::int64_t i = 0; i < 4; ++i) firstFour.push_back({20'001 * i, 2, keyword});
    fifth.push_back({20'001 * 4, 2, keyword});
    EXPECT_EQ(run(repeated(wide, 5), handBundle()), finishedAfter({firstFour, fifth}));
}

TEST(HighlightJob, AnOverlongLineGetsNoRunsAndTheNextStartsFromTheStateBeforeIt) {
    struct Case {
        std::size_t units;
        Runs thirdLine;
    };
    // Line 1 opens a comment, line 2 would close it, line 3 holds a keyword.
    const std::vector<Case> cases{
        // Tokenised: the comment ends in line 2, and line 3's keyword is a keyword.
        {20'000, {{0, 2, comment}, {3, 2, comment}, {20'004, 2, keyword}}},
        // Not tokenised: line 3 is still inside the comment.
        {20'001, {{0, 2, comment}, {20'005, 2, comment}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.units);
        const std::string text = "/*\n*/" + std::string(c.units - 2, ' ') + "\nkw";
        EXPECT_EQ(run(text, handBundle()), finishedAfter({c.thirdLine}));
    }

    // A text of 4 MiB on one line: nothing to colour, and done.
    const std::string huge = repeated("kw ", 4 * 1024 * 1024 / 3);
    EXPECT_EQ(run(huge, handBundle()), finishedAfter({}));
}

TEST(HighlightJob, RunsCountUTF16UnitsFromTheTextsStartAcrossEveryLineEnding) {
    const std::string grinning = "\xF0\x9F\x98\x80";  // two units
    // "kw+" is one keyword run; a keyword at the end of a line and one at the start of the next
    // stay two runs.
    const std::string text = "kw+\r\nkw\r\"s\"\n\xFF" + grinning + "kw 12\r\n+\nkw";
    const Runs runs{
        {0, 3, keyword},   // kw+ (CR LF)
        {5, 2, keyword},   // kw (CR)
        {8, 3, string},    // "s" (LF)
        {15, 2, keyword},  // U+FFFD and the emoji take 3 units
        {18, 2, number},   // 12 (CR LF)
        {22, 1, keyword},  // + (LF)
        {24, 2, keyword},  // kw
    };
    EXPECT_EQ(run(text, handBundle()), finishedAfter({runs}));
}

TEST(HighlightJob, LimitsOfTheEngineEndTheJobOrOnlyTheLine) {
    // Nesting beyond the rule stack's limit after the first block went out: that block stays.
    const std::string deep = repeated("kw\n", 200) + repeated("(", 1100);
    EXPECT_EQ(run(deep, handBundle()),
              (Events{HighlightEvent::block(keywordLines(0, 200)), HighlightEvent::skipped(HighlightSkip::tooDeep())}));

    // A heredoc word whose doubled end pattern is too long costs that line its runs only.
    const std::string word = repeated("\xE3\x81\x82", 19'000);  // 57,000 bytes, 114,000 in the end pattern
    const std::string text = "kw <<" + word + "\nkw";
    EXPECT_EQ(run(text, handBundle()), finishedAfter({{{19'006, 2, keyword}}}));

    // A pattern that does not compile is the grammar's fault, and so is its user file's.
    GrammarBundle broken{"source.bad", {decoded(R"({"scopeName": "source.bad", "patterns": [{"match": "(kw"}]})")},
                         {}, {{"source.bad", "mine/bad.json"}}};
    EXPECT_EQ(run("kw", broken), (Events{HighlightEvent::skipped(HighlightSkip::grammarError("mine/bad.json"))}));
}

// Strings whose value after "=" is tokenised again for keywords.
constexpr const char* assignmentGrammar = R"json({
  "scopeName": "source.assign",
  "patterns": [{"match": "(\\w+)=(\\w+)", "name": "string.assign",
                "captures": {"2": {"patterns": [{"match": "kw", "name": "keyword.assign"}]}}}]
})json";

TEST(HighlightJob, ALineOverItsTimeLimitKeepsTheRunsUpToItsStopAndTheNextStartsFromTheStateBeforeIt) {
    struct Case {
        const char* name;
        std::string text;
        GrammarBundle bundle;
        Runs runs;
    };
    const std::vector<Case> cases{
        // Line 2 stops before the search pass after the one that finds the first "kw": the text
        // after that keyword stays uncoloured; line 3 is still inside the comment, as the state
        // before line 2 says.
        {"between two passes", "/*\n*/ kw kw\nkw", handBundle(),
         {{0, 2, comment}, {3, 2, comment}, {6, 2, keyword}, {12, 2, comment}}},
        // Line 2 stops inside the capture tokenised again, after its first keyword: the rest of
        // the value gets no colour of the enclosing match.
        {"inside a capture tokenised again", "b=kw\na=kwkw\nkw",
         GrammarBundle{"source.assign", {decoded(assignmentGrammar)}, {}, {}},
         {{0, 2, string}, {2, 2, keyword}, {5, 2, string}, {7, 2, keyword}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The engine's clock stands still but in line 2, where it jumps past the line's 500 ms at
        // its fourth reading: the deadline's, then one before each search pass.
        std::uint64_t now = 1'000'000'000;
        int readings = 0;
        bool jumping = false;
        zorvik::lumoracore::ZorvikPatchClock::Binding binding(
            std::make_shared<const zorvik::lumoracore::ZorvikClockOverride>([&]() -> std::uint64_t {
                if (jumping && ++readings == 4) now += 501'000'000;
                return now;
            }));
        JobSetup setup;
        setup.afterLine = [&](std::int64_t done) { jumping = done == 1; };
        EXPECT_EQ(run(c.text, c.bundle, setup), finishedAfter({c.runs}));
        EXPECT_GE(readings, 4);
    }
}

TEST(HighlightJob, CancellationInsideOrAfterALineSendsNothingMore) {
    // Inside the first line: the tokenizer asks the same question.
    {
        JobSetup setup;
        int calls = 0;
        std::int64_t lines = 0;
        setup.isCancelled = [&] { return ++calls > 2; };
        setup.afterLine = [&](std::int64_t done) { lines = done; };
        EXPECT_EQ(run("kw kw kw kw kw\nkw", handBundle(), setup), Events{});
        EXPECT_EQ(lines, 0);
        EXPECT_GT(calls, 2);
    }
    // After a line.
    struct Case {
        std::int64_t cancelAfter;
        Events events;
    };
    const std::vector<Case> cases{
        {1, {}},
        {200, {}},  // the block due after line 200 is not sent
        {201, {HighlightEvent::block(keywordLines(0, 200))}},
        {450, {HighlightEvent::block(keywordLines(0, 200))}},  // nor the last block
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cancelAfter);
        JobSetup setup;
        std::atomic<bool> cancelled = false;
        setup.isCancelled = [&] { return cancelled.load(); };
        setup.afterLine = [&](std::int64_t done) {
            if (done == c.cancelAfter) cancelled = true;
        };
        EXPECT_EQ(run(repeated("kw\n", 450), handBundle(), setup), c.events);
    }
}

TEST(HighlightJob, UserGrammarsSwitchedOffEndTheJobAtTheStartOrAfterALine) {
    GrammarBundle mine = handBundle();
    mine.userFiles = {{"source.hand", "hand/hand.tmLanguage.json"}};
    struct Case {
        std::int64_t closeAfter;  // 0: closed from the start
        Events events;
    };
    const std::vector<Case> cases{
        {0, {HighlightEvent::skipped(HighlightSkip::noGrammar())}},
        {1, {HighlightEvent::skipped(HighlightSkip::noGrammar())}},
        {250, {HighlightEvent::block(keywordLines(0, 200)), HighlightEvent::skipped(HighlightSkip::noGrammar())}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.closeAfter);
        JobSetup setup;
        bool open = c.closeAfter != 0;
        setup.userGrammarsAllowed = [&] { return open; };
        setup.afterLine = [&](std::int64_t done) {
            if (done == c.closeAfter) open = false;
        };
        EXPECT_EQ(run(repeated("kw\n", 450), mine, setup), c.events);
    }
    // Without user grammars the gate does not count.
    JobSetup closed;
    closed.userGrammarsAllowed = [] { return false; };
    EXPECT_EQ(run("kw", handBundle(), closed), finishedAfter({{{0, 2, keyword}}}));
}

TEST(HighlightJob, TheFileDeadlineEndsTheJobAndDropsThePendingRuns) {
    struct Case {
        const char* target;
        std::chrono::milliseconds elapsed;  // after line 250
        Events events;
    };
    const Events tooSlow{HighlightEvent::block(keywordLines(0, 200)), HighlightEvent::skipped(HighlightSkip::tooSlow())};
    const Events finished = finishedAfter({keywordLines(0, 200), keywordLines(200, 250)});
    const std::vector<Case> cases{
        {"source.hand", std::chrono::milliseconds(5'000), finished},
        {"source.hand", std::chrono::milliseconds(5'001), tooSlow},
        {"source.cpp", std::chrono::milliseconds(15'000), finished},
        {"source.cpp", std::chrono::milliseconds(15'001), tooSlow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " " + std::to_string(c.elapsed.count()));
        JobSetup setup;
        setup.afterLine = [&](std::int64_t done) {
            if (done == 250) setup.clock->advance(c.elapsed);
        };
        EXPECT_EQ(run(repeated("kw\n", 450), handBundle(c.target), setup), c.events);
    }
}

TEST(HighlightJob, StartRunsOnTheHighlightThreadAndEventsForADroppedStreamAreDropped) {
    ASSERT_TRUE(HighlightThreadExecutor::awaitThreadsEnded(bound()));
    std::vector<zorvik::filekitcore::YieldResult> yields;  // written on the highlight thread
    std::promise<std::string> done;
    auto ended = done.get_future();
    {
        HighlightThreadExecutor executor;
        auto [stream, continuation] = zorvik::filekitcore::makeStream<HighlightEvent>();
        { auto dropped = std::move(stream); }  // the consumer is gone before anything was sent
        const auto job = HighlightJob::make(HighlightRequest(repeated("kw\n", 450), 1350, "f"), handBundle(), executor,
                                            std::make_shared<ManualClock>(), [] { return false; }, [] { return true; });
        job->start([&yields, continuation](HighlightEvent event) mutable {
                       yields.push_back(continuation.yield(std::move(event)));
                   },
                   [&] {
                       char name[16] = {};
                       pthread_getname_np(pthread_self(), name, sizeof name);
                       done.set_value(name);
                   });
    }  // the executor is released with the job still queued: it runs all the same
    ASSERT_EQ(ended.wait_until(bound()), std::future_status::ready);
    EXPECT_EQ(ended.get(), HighlightThreadExecutor::threadName);
    using enum zorvik::filekitcore::YieldResult;
    EXPECT_EQ(yields, (std::vector{terminated, terminated, terminated}));  // two blocks and the ending
    EXPECT_TRUE(HighlightThreadExecutor::awaitThreadsEnded(bound()));
}

// --- Shipped grammars ---------------------------------------------------------------------------

std::string contentOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct ShippedGrammars {
    std::map<std::string, RawGrammar> byScope;
    std::map<std::string, std::string> scopeOfID;
    std::map<std::string, std::vector<std::string>> injections;
};

// Every staged grammar, read once per process, with the injections the manifest declares.
const ShippedGrammars& shipped() {
    static const ShippedGrammars grammars = [] {
        ShippedGrammars loaded;
        const std::filesystem::path folder = std::filesystem::path(ZORVIK_STAGED_GRAMMARS);
        const auto manifest = nlohmann::json::parse(contentOf(folder / "manifest.json"), nullptr, false);
        if (manifest.is_discarded()) {
            ADD_FAILURE() << "no readable manifest in " << folder;
            return loaded;
        }
        for (const auto& entry : manifest.at("grammars")) {
            const std::string scope = entry.at("scopeName");
            auto grammar = RawGrammar::decodePreservingKeyOrder(contentOf(folder / entry.at("file").get<std::string>()));
            if (!grammar) {
                ADD_FAILURE() << scope << ": " << grammar.error().describe();
                continue;
            }
            loaded.scopeOfID[entry.at("id").get<std::string>()] = scope;
            loaded.byScope.emplace(scope, std::move(*grammar));
            for (const auto& into : entry.value("injectTo", nlohmann::json::array()))
                loaded.injections[into.get<std::string>()].push_back(scope);
        }
        return loaded;
    }();
    return grammars;
}

// The target's grammar first, then every other shipped grammar.
GrammarBundle shippedBundle(const std::string& target) {
    GrammarBundle bundle{target, {}, shipped().injections, {}};
    if (const auto it = shipped().byScope.find(target); it != shipped().byScope.end()) bundle.grammars.push_back(it->second);
    for (const auto& [scope, grammar] : shipped().byScope)
        if (scope != target) bundle.grammars.push_back(grammar);
    return bundle;
}

TEST(HighlightJobShipped, ACppSnippetGetsItsRolesAtExactUTF16Offsets) {
    const std::string grinning = "\xF0\x9F\x98\x80";
    const std::string text = "// note " + grinning + "\nint n = 42; /* c */\nauto s = \"a" + grinning + "b\";\n";
    const Runs runs{
        {0, 10, comment},  // the whole line, the emoji's two units included
        {11, 3, keyword},  // int
        {17, 1, keyword},  // =
        {19, 2, number},   // 42
        {22, 8, comment},  // " /* c */": the grammar's block comment takes the space before it
        {31, 4, keyword},  // auto
        {38, 1, keyword},  // =
        {40, 6, string},   // "a😀b", quotes included
    };
    EXPECT_EQ(run(text, shippedBundle("source.cpp")), finishedAfter({runs}));
}

// The role the role theme gives a token with these scopes (outermost first), as the engine
// decides it: each scope takes the foreground its path matches, else keeps its parent's.
SyntaxRole roleOfScopes(const Theme& theme, const std::vector<std::string>& scopes) {
    std::uint32_t foreground = theme.getDefaults().foregroundID;
    zorvik::lumoracore::ScopeStackPtr path;
    for (const std::string& scope : scopes) {
        path = zorvik::lumoracore::ScopeStack::make(path, scope);
        if (const auto style = theme.match(path); style && style->foregroundID != 0) foreground = style->foregroundID;
    }
    const auto roles = RoleTheme::roles(theme.getColorMap());
    return foreground < roles.size() ? roles[foreground] : plain;
}

// The runs a sample's expected tokens stand for: one line per token, "<line> <start>-<end>
// <scopes>", lines counted from 1, offsets in UTF-16 units of the line.
Runs expectedRuns(const std::string& text, const std::string& tokens, const Theme& theme) {
    std::vector<LineCutter::Line> lines;
    for (LineCutter cutter(text); const auto line = cutter.next();) lines.push_back(*line);
    Runs runs;
    std::size_t lineOfLastRun = 0;
    std::istringstream rows(tokens);
    for (std::string row; std::getline(rows, row);) {
        if (row.empty()) continue;
        std::istringstream fields(row);
        std::size_t number = 0;
        std::int64_t start = 0, end = 0;
        char dash = 0;
        fields >> number >> start >> dash >> end;
        std::vector<std::string> scopes;
        for (std::string scope; fields >> scope;) scopes.push_back(scope);
        if (number == 0 || number > lines.size()) {
            ADD_FAILURE() << "no line " << number << " for: " << row;
            continue;
        }
        const LineCutter::Line& line = lines[number - 1];
        end = std::min(end, line.utf16Length);
        const SyntaxRole role = roleOfScopes(theme, scopes);
        if (end <= start || role == plain) continue;
        const std::int64_t location = line.utf16Start + start;
        if (lineOfLastRun == number && runs.back().role == role && runs.back().location + runs.back().length == location)
            runs.back().length += end - start;
        else
            runs.push_back({location, end - start, role});
        lineOfLastRun = number;
    }
    return runs;
}

TEST(HighlightJobShipped, ACancellationWhileTheGrammarsRulesAreBuiltEndsTheJobBeforeItsFirstLine) {
    // Building the rules of the C++ grammar asks the job's question thousands of times.
    JobSetup setup;
    int asked = 0;
    std::int64_t lines = 0;
    setup.isCancelled = [&] { return ++asked > 20; };
    setup.afterLine = [&](std::int64_t done) { lines = done; };
    EXPECT_EQ(run(repeated("int x = 1;\n", 100), shippedBundle("source.cpp"), setup), Events{});
    EXPECT_EQ(lines, 0);
    EXPECT_GT(asked, 20);
}

TEST(HighlightJobShipped, EverySampleGetsTheRolesOfItsExpectedTokens) {
    const auto theme = RoleTheme::makeTheme();
    ASSERT_TRUE(theme.has_value());
    // Roles each family's sample must show.
    const std::map<std::string, std::vector<SyntaxRole>> families{
        {"c", {keyword, string, comment, number, type}},
        {"cpp", {keyword, string, comment, number, type}},
        {"python", {keyword, string, comment, number, function}},
        {"javascript", {keyword, string, comment, number}},
        {"typescript", {keyword, string, comment, number, type}},
        {"java", {keyword, string, comment, number, type}},
        {"rust", {keyword, string, comment, number, type}},
        {"go", {keyword, string, comment, number, type}},
        {"shellscript", {keyword, string, comment}},
        {"json", {key, string, number, constant}},
        {"css", {key, comment, number}},
        {"html", {key, string, comment}},
        {"xml", {key, string, comment}},
        {"markdown", {heading, link, string}},
        {"sql", {keyword, string, comment, number}},
        {"log", {timestamp, error, warning, info}},
        {"diff", {heading, info, function, error, warning}},
    };
    std::map<std::string, std::vector<SyntaxRole>> seen;
    const std::filesystem::path samples(ZORVIK_SAMPLES_DIR);
    for (const auto& item : std::filesystem::directory_iterator(samples)) {
        if (item.path().extension() != ".sample") continue;
        const std::string id = item.path().stem().string();
        SCOPED_TRACE(id);
        const auto scope = shipped().scopeOfID.find(id);
        ASSERT_NE(scope, shipped().scopeOfID.end());
        const std::string text = contentOf(item.path());
        const Runs expected =
            expectedRuns(text, contentOf(std::filesystem::path(item.path()).replace_extension(".tokens")), **theme);

        const Events events = run(text, shippedBundle(scope->second));
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), HighlightEvent::finished());
        Runs got;
        for (const HighlightEvent& event : events)
            if (const auto* block = std::get_if<HighlightEvent::Block>(&event.value))
                got.insert(got.end(), block->runs.begin(), block->runs.end());
        const auto [mismatch, _] = std::ranges::mismatch(got, expected);
        EXPECT_EQ(got.size(), expected.size());
        if (mismatch != got.end())
            ADD_FAILURE() << "first difference at run " << (mismatch - got.begin()) << ": "
                          << ::testing::PrintToString(*mismatch) << " where the tokens say "
                          << (static_cast<std::size_t>(mismatch - got.begin()) < expected.size()
                                  ? ::testing::PrintToString(expected[mismatch - got.begin()])
                                  : "nothing");
        for (const RoleRun& r : got) seen[id].push_back(r.role);
    }
    for (const auto& [id, roles] : families) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(seen.contains(id)) << "no sample";
        for (const SyntaxRole role : roles)
            EXPECT_NE(std::ranges::find(seen[id], role), seen[id].end()) << ::testing::PrintToString(role);
    }
}

}  // namespace ZORVIK_UNITY_ID
