#include "Search/ContentScanner.h"
#include "FileKitCore/Text/Regex.h"
#include "Search/MatchDeadline.h"
#include "Search/ReadStallWatcher.h"
#include "Search/SearchEngine.h"
#include "Search/Support/ScriptedContents.h"
#include "Search/Support/Threads.h"

#include "LocalFS/LocalFS.h"
#include "LocalFS/Support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zorvik::search {
namespace ZORVIK_UNITY_ID {

using filekitcore::FileKind;
using filekitcore::FSPath;
using filekitcore::ManualClock;
using filekitcore::TaskContext;
using localfs::writetests::ScratchFolder;
using localfs::writetests::writeFile;
using Reason = ContentSkipReason;
using namespace std::chrono_literals;

constexpr auto guard = 20s;
constexpr std::optional<std::int64_t> defaultCap = SearchQuery::defaultContentSizeCap;

ContentOutcome skipped(Reason reason) { return ContentOutcome::skipped(reason); }

ContentMatcher literal(const std::string& text, bool caseSensitive = true) {
    return ContentMatcher::build(ContentQuery(text, false, caseSensitive));
}
ContentMatcher regex(const std::string& text, bool caseSensitive = true) {
    return ContentMatcher::build(ContentQuery(text, true, caseSensitive));
}

std::string utf16(const std::u16string& text, bool littleEndian) {
    std::string out = littleEndian ? std::string("\xFF\xFE") : std::string("\xFE\xFF");
    for (char16_t unit : text) {
        const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
        out += littleEndian ? std::string{low, high} : std::string{high, low};
    }
    return out;
}

class ContentScannerTest : public ::testing::Test {
protected:
    localfs::LocalFS fs{nullptr};
    ScratchFolder folder;
    ManualClock clock;
    std::shared_ptr<PendingMatches> pending = std::make_shared<PendingMatches>(SearchEngine::maxPendingRegexTimeouts);

    // The hit for the entry at `name`, as the walker would hand it over.
    SearchHit hitFor(const std::string& name) {
        const FSPath path = FSPath::local((folder / name).string());
        auto item = fs.stat(path);
        EXPECT_TRUE(item) << name;
        return SearchHit{path, item.value_or(filekitcore::FileItem{}), {name}, 1};
    }
    SearchHit fileWith(const std::string& name, const std::string& content) {
        writeFile(folder / name, content);
        return hitFor(name);
    }
    ContentOutcome scan(const SearchHit& hit, const ContentMatcher& matcher, std::optional<std::int64_t> cap = defaultCap,
                        filekitcore::FileSystem* via = nullptr, const ContentScanner::Test& match = {}) {
        return ContentScanner::scan(hit, matcher, cap, SearchEngine::defaultRegexMatchTimeout, clock, pending, match,
                                    via != nullptr ? *via : fs);
    }
    // A regular-expression scan on a thread of its own, timed out on the clock.
    ContentOutcome scanUntilTimedOut(const SearchHit& hit, const ContentMatcher& matcher,
                                     const ContentScanner::Test& match = {}) {
        ContentOutcome out;
        const auto deadline = clock.now() + SearchEngine::defaultRegexMatchTimeout;
        std::thread scanner([&] { out = scan(hit, matcher, defaultCap, nullptr, match); });
        EXPECT_TRUE(clock.waitForSleeperUntil(deadline, guard));
        clock.advance(SearchEngine::defaultRegexMatchTimeout);
        scanner.join();
        return out;
    }
};

TEST_F(ContentScannerTest, ClassifiesDecodesAndTestsRealFiles) {
    struct Case {
        const char* what;
        std::string content;
        ContentMatcher matcher;
        ContentOutcome expected;
    };
    std::string nulAt4095(5000, 'x'), nulAt4097(5000, 'x');
    nulAt4095[4095] = '\0';
    nulAt4097[4097] = '\0';
    std::string hundred(100, 'y');
    hundred[50] = '\0';
    const std::vector<Case> cases = {
        {"NUL inside the window", nulAt4095 + "needle", literal("needle"), skipped(Reason::binary)},
        {"NUL after the window", nulAt4097 + "needle", literal("needle"), ContentOutcome::match()},
        {"short file classified whole", hundred, literal("y"), skipped(Reason::binary)},
        {"UTF-16 LE", utf16(u"Grüße aus Köln", true), literal("Köln"), ContentOutcome::match()},
        {"UTF-16 BE", utf16(u"Grüße aus Köln", false), regex("K.ln"), ContentOutcome::match()},
        {"UTF-32 mark", std::string("\xFF\xFE\0\0K\0\0\0", 8), literal("K"), skipped(Reason::binary)},
        {"invalid UTF-8 still tested", "ab\xC3\x28 cd needle", literal("needle"), ContentOutcome::match()},
        {"invalid UTF-8 as U+FFFD", "ab\xFF" "cd", regex("b\\x{FFFD}c"), ContentOutcome::match()},
        {"empty file, literal", "", literal("x"), ContentOutcome::noMatch()},
        {"empty file, regex", "", regex("^$"), ContentOutcome::match()},
        {"case differs, sensitive", "Hello World", literal("hello world", true), ContentOutcome::noMatch()},
        {"case differs, insensitive", "Hello World", literal("hello world", false), ContentOutcome::match()},
        {"full folding", "DIE STRASSE", literal("straße", false), ContentOutcome::match()},
        {"regex case flag off", "Hello", regex("hello", true), ContentOutcome::noMatch()},
        {"regex case flag on", "Hello", regex("hello", false), ContentOutcome::match()},
        {"pattern that does not compile", "(((", regex("("), ContentOutcome::noMatch()},
        {"UTF-8 mark left out", "\xEF\xBB\xBFneedle", regex("^needle"), ContentOutcome::match()},
        {"insensitive, at the very end", "xxxxNeEdLe", literal("NEEDLE", false), ContentOutcome::match()},
        {"insensitive, cut off at the end", "xxxxneedl", literal("needle", false), ContentOutcome::noMatch()},
        {"literal longer than the text", "ne", literal("needle"), ContentOutcome::noMatch()},
        {"match across chunk boundaries", std::string(200'000, 'q') + "needle", literal("needle"),
         ContentOutcome::match()},
        {"literal across a read block", std::string(256 * 1024 - 3, 'q') + "needle", literal("needle"),
         ContentOutcome::match()},
        {"insensitive literal across a read block", std::string(256 * 1024 - 3, 'q') + "NeEdLe",
         literal("needle", false), ContentOutcome::match()},
        {"regex across a read block", std::string(256 * 1024 - 3, 'q') + "needle42", regex("needle[0-9]+"),
         ContentOutcome::match()},
        {"NUL in the window of a file read in blocks", std::string(10, 'x') + '\0' + std::string(300'000, 'x') + "needle",
         literal("needle"), skipped(Reason::binary)},
    };
    int n = 0;
    for (const auto& c : cases) {
        const SearchHit hit = fileWith("case" + std::to_string(n++), c.content);
        EXPECT_EQ(scan(hit, c.matcher), c.expected) << c.what;
    }
}

TEST_F(ContentScannerTest, LiteralsMatchCanonicallyEquivalentSpellings) {
    const std::string composed = "Caf\xC3\xA9";     // é as one code point
    const std::string decomposed = "Cafe\xCC\x81";  // e + combining acute
    struct Case {
        std::string text, needle;
        bool caseSensitive;
        bool found;
    };
    const std::vector<Case> cases = {
        {composed, decomposed, true, true},
        {decomposed, composed, true, true},
        {decomposed, "CAF\xC3\x89", false, true},   // É, folded
        {decomposed, "CAF\xC3\x89", true, false},
        {composed, "Cafe", true, false},  // no diacritic folding
        {"\xEF\xBC\xA2", "b", false, false},  // fullwidth B: no width folding
    };
    int n = 0;
    for (const auto& c : cases) {
        const SearchHit hit = fileWith("nfc" + std::to_string(n++), "Im " + c.text + " am Markt");
        EXPECT_EQ(scan(hit, literal(c.needle, c.caseSensitive)),
                  c.found ? ContentOutcome::match() : ContentOutcome::noMatch())
            << n;
    }
}

TEST_F(ContentScannerTest, DecidesWithoutReadingWhereItCan) {
    // Paths that do not exist: any attempt to read them would end as unreadable.
    auto hit = [](FileKind kind, std::int64_t size, std::uint32_t flags = 0) {
        filekitcore::FileItem item;
        item.name = "absent";
        item.kind = kind;
        item.logicalSize = size;
        item.flags = flags;
        return SearchHit{FSPath::local("/nonexistent-zorvik/absent"), item, {"absent"}, 1};
    };
    EXPECT_EQ(scan(hit(FileKind::directory, 0), literal("x")), ContentOutcome::noMatch());
    EXPECT_EQ(scan(hit(FileKind::symlink, 0), literal("x")), ContentOutcome::noMatch());
    EXPECT_EQ(scan(hit(FileKind::other, 0), literal("x")), ContentOutcome::noMatch());
    EXPECT_EQ(scan(hit(FileKind::file, 10, filekitcore::FileItem::datalessFlag), literal("x")),
              skipped(Reason::dataless));
    EXPECT_EQ(scan(hit(FileKind::file, 4097), literal("x"), 4096), skipped(Reason::tooLarge));
    EXPECT_EQ(scan(hit(FileKind::file, 1), literal("x"), 0), skipped(Reason::tooLarge));
    EXPECT_EQ(scan(hit(FileKind::file, 0), literal("x")), skipped(Reason::unreadable));

    // A real folder and a real link to a file.
    std::filesystem::create_directory(folder / "sub");
    writeFile(folder / "target", "x");
    std::filesystem::create_symlink(folder / "target", folder / "link");
    EXPECT_EQ(scan(hitFor("sub"), literal("x")), ContentOutcome::noMatch());
    EXPECT_EQ(scan(hitFor("link"), literal("x")), ContentOutcome::noMatch());
}

TEST_F(ContentScannerTest, CapAndListedSize) {
    const std::string exact(4096, 'c');
    EXPECT_EQ(scan(fileWith("exact", exact), literal("c"), 4096), ContentOutcome::match());
    EXPECT_EQ(scan(fileWith("above", exact + "c"), literal("c"), 4096), skipped(Reason::tooLarge));
    EXPECT_EQ(scan(fileWith("uncapped", std::string(40 * 1024 * 1024, 'u') + "end"), literal("end"), std::nullopt),
              ContentOutcome::match());
    EXPECT_EQ(scan(fileWith("empty", ""), regex("^$"), 0), ContentOutcome::match());

    // Listed larger than what is read: the file shrank.
    SearchHit shrunk = fileWith("shrunk", "short text");
    shrunk.item.logicalSize = 100;
    EXPECT_EQ(scan(shrunk, literal("short")), skipped(Reason::unreadable));
    // Listed smaller than what is read: everything read is tested, within the cap.
    SearchHit grown = fileWith("grown", std::string(5000, 'g') + "tail");
    grown.item.logicalSize = 10;
    EXPECT_EQ(scan(grown, literal("tail")), ContentOutcome::match());
    EXPECT_EQ(scan(grown, literal("tail"), 4096), skipped(Reason::tooLarge));
}

// A text without an expression's leading literal is answered without running the expression;
// the answer is always the expression's own, case folding of any script included.
TEST_F(ContentScannerTest, TheLeadingLiteralNeverChangesAnAnswer) {
    struct Pattern {
        const char* text;
        const char* leading;
    };
    for (const Pattern& p : {Pattern{"needle[0-9]+", "needle"}, Pattern{"^Straße", "Stra"}, Pattern{"^strasse", "strasse"},
                             Pattern{"abc?d", "ab"}, Pattern{"kelvin+", "kelvi"}, Pattern{"a|needle", ""},
                             Pattern{"(needle)", ""}, Pattern{"key: value\\d", "key: value"}, Pattern{"x{2}y", ""}}) {
        EXPECT_EQ(ContentMatcher::leadingLiteral(p.text), p.leading) << p.text;
    }
    const std::vector<std::string> patterns = {"needle[0-9]+", "strasse\\d", "kelvin\\d", "sun\\d", "ss\\b", "abc?d"};
    const std::vector<std::string> texts = {
        "a needle7 in it", "A NEEDLE7 IN IT", "no pin here", "STRASSE1", "STRA\xC3\x9F" "E1", "stra\xC3\x9F" "e",
        "\xE2\x84\xAA" "ELVIN2",  // the Kelvin sign folds to k
        "\xC5\xBF" "UN3",          // the long s folds to s
        "Gr\xC3\xBC\xC3\x9F" "e a\xC3\x9F",
        "xABDx", "xabcdx", "Caf\xC3\xA9 abd"};
    int n = 0;
    for (const std::string& text : texts) {
        const SearchHit hit = fileWith("leading" + std::to_string(n++), text);
        for (const std::string& pattern : patterns) {
            for (const bool caseSensitive : {true, false}) {
                auto expression = filekitcore::Regex::compile(pattern, {.caseInsensitive = !caseSensitive});
                ASSERT_TRUE(expression) << pattern;
                const bool own = expression->findsMatch(text).value_or(false);
                EXPECT_EQ(scan(hit, regex(pattern, caseSensitive)), own ? ContentOutcome::match() : ContentOutcome::noMatch())
                    << pattern << (caseSensitive ? "" : " (ignoring case) ") << " in " << text;
            }
        }
    }
    // The refusals come first, as they would from the deadline.
    const SearchHit without = fileWith("without", "nothing of it");
    auto full = std::make_shared<PendingMatches>(0);
    EXPECT_EQ(ContentScanner::scan(without, regex("needle[0-9]"), defaultCap, SearchEngine::defaultRegexMatchTimeout,
                                   clock, full, {}, fs),
              skipped(Reason::regexSuspended));
}

TEST_F(ContentScannerTest, SpecialFilesAreUnreadableNotAHang) {
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (folder / "sock").string();
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    for (const char* name : {"fifo", "sock"}) {
        SearchHit hit = hitFor(name);
        hit.item.kind = FileKind::file;  // as a listing that mistook it would hand it over
        EXPECT_EQ(scan(hit, literal("x")), skipped(Reason::unreadable)) << name;
    }
    SearchHit device{FSPath::local("/dev/zero"), *fs.stat(FSPath::local("/dev/zero")), {"zero"}, 1};
    device.item.kind = FileKind::file;
    EXPECT_EQ(scan(device, literal("x")), skipped(Reason::unreadable));
    ::close(sock);
}

TEST_F(ContentScannerTest, ScriptedStreamsThatFailGrowOrStall) {
    ASSERT_TRUE(testing::waitForSearchThreadsToEnd(guard));
    filekitcore::FileItem item;
    item.name = "scripted";
    item.logicalSize = 4;
    const SearchHit hit{FSPath::local("/scripted"), item, {"scripted"}, 1};
    auto runScan = [&](testing::ScriptedContents& script, std::optional<std::int64_t> cap, ContentOutcome& out,
                       TaskContext context = TaskContext::makeRoot()) {
        return std::thread([&, cap, context] {
            TaskContext::Scope scope(context);
            out = scan(hit, literal("text"), cap, &script);
        });
    };
    {  // a failure after a chunk
        testing::ScriptedContents script;
        script.give("te");
        script.fail();
        EXPECT_EQ(scan(hit, literal("text"), defaultCap, &script), skipped(Reason::unreadable));
    }
    {  // grows past the cap while read
        testing::ScriptedContents script;
        script.give(std::string(4096, 't'));
        script.give("text");
        EXPECT_EQ(scan(hit, literal("text"), 4096, &script), skipped(Reason::tooLarge));
    }
    {  // slow but delivering: a chunk within each limit keeps the read going
        testing::ScriptedContents script;
        ContentOutcome out;
        const auto start = clock.now();
        std::thread scanner = runScan(script, defaultCap, out);
        ASSERT_TRUE(script.waitForPulls(1));
        ASSERT_TRUE(clock.waitForSleeperUntil(start + SearchEngine::defaultListTimeout, guard));
        clock.advance(3s);
        script.give("te");
        ASSERT_TRUE(script.waitForPulls(2));
        clock.advance(2s);  // the first limit passes with a chunk in it
        ASSERT_TRUE(clock.waitForSleeperUntil(start + 3s + SearchEngine::defaultListTimeout, guard));
        script.give("xt");
        script.end();
        scanner.join();
        EXPECT_EQ(out, ContentOutcome::match());
    }
    {  // stalls: nothing for the limit ends the test as unreadable
        testing::ScriptedContents script;
        ContentOutcome out;
        TaskContext context = TaskContext::makeRoot();
        std::atomic<bool> done{false};
        const auto start = clock.now();
        std::thread scanner([&] {
            TaskContext::Scope scope(context);
            out = scan(hit, literal("text"), defaultCap, &script);
            done = true;
        });
        ASSERT_TRUE(script.waitForPulls(1));
        ASSERT_TRUE(clock.waitForSleeperUntil(start + SearchEngine::defaultListTimeout, guard));
        clock.advance(SearchEngine::defaultListTimeout);
        const auto until = std::chrono::steady_clock::now() + guard;
        while (!done && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        EXPECT_TRUE(done) << "the stalled read was not ended";
        context.requestStop();  // ends a read that the limit failed to end
        scanner.join();
        EXPECT_EQ(out, skipped(Reason::unreadable));
    }
    {  // cancelled while reading, and before the call
        testing::ScriptedContents script;
        ContentOutcome out;
        TaskContext context = TaskContext::makeRoot();
        std::thread scanner = runScan(script, defaultCap, out, context);
        ASSERT_TRUE(script.waitForPulls(1));
        context.requestStop();
        scanner.join();
        EXPECT_EQ(out, skipped(Reason::unreadable));
        std::thread again = runScan(script, defaultCap, out, context);
        again.join();
        EXPECT_EQ(out, skipped(Reason::unreadable));
    }
    EXPECT_TRUE(testing::waitForSearchThreadsToEnd(guard));
}

TEST_F(ContentScannerTest, CatastrophicPatternEndsItsThreadSoonAfterTheDeadline) {
    ASSERT_TRUE(testing::waitForSearchThreadsToEnd(guard));
    const SearchHit slow = fileWith("slow", std::string(4096, 'a') + "!");
    EXPECT_EQ(scanUntilTimedOut(slow, regex("(a+)+$")), skipped(Reason::regexTimedOut));
    // The abandoned test stops at its next match callback: the count falls back, the thread ends.
    const auto until = std::chrono::steady_clock::now() + guard;
    while (pending->current() != 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    EXPECT_EQ(pending->current(), 0);
    EXPECT_TRUE(testing::waitForSearchThreadsToEnd(guard));
    // On a text where the same expression runs out of backtracking room, it ends by itself.
    const SearchHit huge = fileWith("huge", std::string(1024 * 1024, 'a') + "!");
    EXPECT_EQ(scan(huge, regex("(a+)+$")), ContentOutcome::noMatch());
}

TEST_F(ContentScannerTest, FiveSlowTestsAtOnceTheFifthIsSuspended) {
    ASSERT_TRUE(testing::waitForSearchThreadsToEnd(guard));
    const SearchHit file = fileWith("text", "aaa");
    std::mutex mutex;
    std::condition_variable_any released;
    bool open = false;
    // A test that ignores abandonment and runs until the test lets it go.
    const ContentScanner::Test slowTest = [&](const std::string&) {
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return open; });
        return true;
    };
    for (int i = 0; i < SearchEngine::maxPendingRegexTimeouts; ++i)
        EXPECT_EQ(scanUntilTimedOut(file, regex("a"), slowTest), skipped(Reason::regexTimedOut)) << i;
    EXPECT_EQ(pending->current(), SearchEngine::maxPendingRegexTimeouts);
    EXPECT_EQ(scan(file, regex("a+")), skipped(Reason::regexSuspended));
    EXPECT_EQ(scan(file, literal("aa")), ContentOutcome::match());
    {
        std::lock_guard lock(mutex);
        open = true;
    }
    released.notify_all();
    const auto until = std::chrono::steady_clock::now() + guard;
    while (pending->current() != 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    EXPECT_EQ(pending->current(), 0);
    EXPECT_TRUE(testing::waitForSearchThreadsToEnd(guard));
    EXPECT_EQ(ContentScanner::sharedPending()->limit(), 4);
    EXPECT_EQ(ContentScanner::sharedPending(), ContentScanner::sharedPending());
}

// Waits, bounded by `guard`, until `condition` holds.
bool eventually(const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + guard;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

TEST(ReadStallWatcherTest, OneThreadStopsEachReadThatStallsAndOnlyThat) {
    ASSERT_TRUE(testing::waitForSearchThreadsToEnd(guard));
    ManualClock clock;
    const auto start = clock.now();
    {
        ReadStallWatcher watcher(clock, 5s);
        EXPECT_EQ(clock.sleeperCount(), 0u) << "an idle watcher sleeps on the clock";
        std::stop_source slow, stuck;
        ReadStallWatcher::Watch slowWatch(watcher, slow);
        ReadStallWatcher::Watch stuckWatch(watcher, stuck);
        EXPECT_EQ(testing::searchThreadCount(), 1u);
        ASSERT_TRUE(clock.waitForSleeperUntil(start + 5s, guard));
        clock.advance(3s);
        slowWatch.chunkArrived();
        clock.advance(2s);  // the stuck read's limit passes; the slow one had a chunk within it
        ASSERT_TRUE(eventually([&] { return stuck.stop_requested(); }));
        EXPECT_TRUE(stuckWatch.stalled());
        EXPECT_FALSE(slow.stop_requested());
        EXPECT_FALSE(slowWatch.stalled());
        ASSERT_TRUE(clock.waitForSleeperUntil(start + 8s, guard));
        {
            std::stop_source later;
            ReadStallWatcher::Watch laterWatch(watcher, later);  // starts at 5 s: its limit is 10 s
            clock.advance(3s);
            ASSERT_TRUE(eventually([&] { return slow.stop_requested(); }));
            EXPECT_TRUE(slowWatch.stalled());
            EXPECT_FALSE(laterWatch.stalled());
            ASSERT_TRUE(clock.waitForSleeperUntil(start + 10s, guard));
        }
        // The last read gone, nothing sleeps on the clock any more.
        EXPECT_TRUE(eventually([&] { return clock.sleeperCount() == 0; }));
        EXPECT_EQ(testing::searchThreadCount(), 1u);
    }
    EXPECT_TRUE(testing::waitForSearchThreadsToEnd(guard));
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::search
