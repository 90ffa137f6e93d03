#include "Highlighting/Service/HighlightFeed.h"
#include "Highlighting/Service/HighlightLimits.h"
#include "Highlighting/Service/HighlightPrinting.h"
#include "Highlighting/Service/HighlightThreadExecutor.h"
#include "Highlighting/Service/Highlighter.h"

#include "LumoraCore/TextMate/Model/RawGrammar.h"

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/Stream.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace zorvik::highlighting;
using zorvik::filekitcore::ManualClock;
using zorvik::filekitcore::ManualMainQueue;
using zorvik::filekitcore::Stream;

namespace ZORVIK_UNITY_ID {

using Events = std::vector<HighlightEvent>;
using Runs = std::vector<RoleRun>;
using enum SyntaxRole;
using namespace std::chrono_literals;

constexpr auto bound = 60s;  // reached only when something is broken

constexpr const char* keywordGrammar =
    R"json({"scopeName": "source.hand", "patterns": [{"match": "\\bkw\\b", "name": "keyword.control.hand"}]})json";

GrammarBundle handBundle(std::map<std::string, std::string> userFiles = {}) {
    auto grammar = zorvik::lumoracore::RawGrammar::decode(keywordGrammar);
    EXPECT_TRUE(grammar.has_value());
    return GrammarBundle{"source.hand", {grammar.value_or(zorvik::lumoracore::RawGrammar{})}, {}, std::move(userFiles)};
}

// `lines` lines "kw", 3 UTF-16 units each with the line feed.
std::string keywordText(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) text += "kw\n";
    return text;
}

HighlightRequest request(const std::string& text, std::string fileName = "a.hand") {
    return HighlightRequest(text, static_cast<std::int64_t>(text.size()), std::move(fileName));
}

// A door that one thread waits at until another opens it; tells whether someone waits.
class Door {
public:
    bool waitOpen() {
        std::unique_lock guard(lock_);
        ++waiting_;
        changed_.notify_all();
        const bool opened = changed_.wait_for(guard, bound, [&] { return open_; });
        --waiting_;
        return opened;
    }
    bool waitForWaiter() {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, bound, [&] { return waiting_ > 0; });
    }
    void open() {
        std::lock_guard guard(lock_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
};

// A catalog answering by file name; "held.*" names wait at the door before they answer.
class ScriptedGrammars final : public HighlightGrammars {
public:
    GrammarResolution resolve(const std::string& fileName, const std::string&) override {
        ++calls;
        if (fileName.starts_with("held.")) door.waitOpen();
        if (fileName.ends_with(".broken")) return GrammarResolution::broken("Grammatik/kaputt.tmLanguage.json");
        if (fileName.ends_with(".none")) return GrammarResolution::none();
        if (fileName.ends_with(".user")) return GrammarResolution::grammar(handBundle({{"source.hand", "hand.json"}}));
        return GrammarResolution::grammar(handBundle());
    }
    bool userGrammarsAllowed() const override { return open.load(); }

    std::atomic<int> calls{0};
    std::atomic<bool> open{true};
    Door door;
};

// Every event of a stream until its end; fails the test when it does not end in time.
Events readAll(Stream<HighlightEvent>& stream) {
    std::stop_source expire;
    bool expired = false;
    Events events;
    {
        std::jthread timer([&](std::stop_token own) {
            std::mutex lock;
            std::condition_variable_any never;
            std::unique_lock guard(lock);
            if (!never.wait_for(guard, own, bound, [] { return false; }) && !own.stop_requested()) {
                expired = true;
                expire.request_stop();
            }
        });
        while (auto next = stream.next(expire.get_token())) {
            if (!next->has_value()) break;
            events.push_back(std::move(**next));
        }
    }
    EXPECT_FALSE(expired) << "the stream did not end";
    return events;
}

bool isTerminal(const HighlightEvent& event) { return !std::holds_alternative<HighlightEvent::Block>(event.value); }

// Blocks first, then at most one ending.
void expectWellFormed(const Events& events) {
    for (std::size_t i = 0; i + 1 < events.size(); ++i) EXPECT_FALSE(isTerminal(events[i])) << "event " << i;
}

std::size_t threadsNamed(const std::string& name) {
    std::size_t count = 0;
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) return 0;
    while (const dirent* task = ::readdir(tasks)) {
        if (task->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + task->d_name + "/comm");
        std::string shown;
        std::getline(comm, shown);
        if (shown == name) ++count;
    }
    ::closedir(tasks);
    return count;
}

class HighlighterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Highlight threads of earlier tests may still be ending.
        ASSERT_TRUE(HighlightThreadExecutor::awaitThreadsEnded(std::chrono::steady_clock::now() + bound));
    }
    void TearDown() override {
        for (auto& door : doors) door->open();
        highlighter.reset();
        other.reset();
        EXPECT_TRUE(HighlightThreadExecutor::awaitThreadsEnded(std::chrono::steady_clock::now() + bound));
    }

    // A highlighter whose jobs wait after line `heldLine` of texts with more lines, until
    // `doors` of that job opens.
    std::unique_ptr<Highlighter> make(std::shared_ptr<ScriptedGrammars> scripted, int heldLine = 0) {
        auto door = std::make_shared<Door>();
        doors.push_back(door);
        return std::make_unique<Highlighter>(scripted, clock, [this, door, heldLine](std::int64_t line) {
            ++linesDone;
            if (line == heldLine) door->waitOpen();
        });
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ScriptedGrammars> grammars = std::make_shared<ScriptedGrammars>();
    std::vector<std::shared_ptr<Door>> doors;
    std::atomic<int> linesDone{0};
    std::unique_ptr<Highlighter> highlighter;
    std::unique_ptr<Highlighter> other;
};

TEST_F(HighlighterTest, SizeLimitIsAnsweredAtOnceWithoutTheCatalogOrAThread) {
    highlighter = make(grammars);
    const std::string text = "kw\n";
    auto above = highlighter->highlight(HighlightRequest(text, HighlightLimits::maxBytes + 1, "a.hand"));
    EXPECT_EQ(readAll(above), Events{HighlightEvent::skipped(HighlightSkip::tooLarge())});
    auto none = highlighter->highlight(request(text, "a.none"));
    EXPECT_EQ(readAll(none), Events{HighlightEvent::skipped(HighlightSkip::noGrammar())});
    EXPECT_EQ(grammars->calls.load(), 1);
    // Nothing admitted yet: neither a highlight thread nor the watchdog.
    EXPECT_EQ(HighlightThreadExecutor::liveThreads(), 0u);
    EXPECT_EQ(threadsNamed("zorvik.hlwatch"), 0u);

    auto at = highlighter->highlight(HighlightRequest(text, HighlightLimits::maxBytes, "a.hand"));
    EXPECT_EQ(readAll(at), (Events{HighlightEvent::block({{0, 2, keyword}}), HighlightEvent::finished()}));
    EXPECT_EQ(grammars->calls.load(), 2);
}

TEST_F(HighlighterTest, ResolutionsAndTheClosedGateBecomeSkipReasons) {
    highlighter = make(grammars);
    struct Case {
        const char* fileName;
        bool gateOpen;
        HighlightSkip skip;
    };
    const Case cases[] = {
        {"a.broken", true, HighlightSkip::grammarError("Grammatik/kaputt.tmLanguage.json")},
        {"a.none", true, HighlightSkip::noGrammar()},
        {"a.user", false, HighlightSkip::noGrammar()},
    };
    for (const Case& c : cases) {
        grammars->open = c.gateOpen;
        auto stream = highlighter->highlight(request(keywordText(3), c.fileName));
        EXPECT_EQ(readAll(stream), Events{HighlightEvent::skipped(c.skip)}) << c.fileName;
    }
    grammars->open = true;
    auto user = highlighter->highlight(request(keywordText(1), "a.user"));
    EXPECT_EQ(readAll(user), (Events{HighlightEvent::block({{0, 2, keyword}}), HighlightEvent::finished()}));
}

TEST_F(HighlighterTest, ARequestMadeBeforeTheFirstIsResolvedReplacesItSilently) {
    highlighter = make(grammars);
    auto first = highlighter->highlight(request(keywordText(2), "held.hand"));
    ASSERT_TRUE(grammars->door.waitForWaiter());
    auto second = highlighter->highlight(request(keywordText(2)));
    grammars->door.open();
    EXPECT_EQ(readAll(first), Events{});
    EXPECT_EQ(readAll(second), (Events{HighlightEvent::block({{0, 2, keyword}, {3, 2, keyword}}),
                                       HighlightEvent::finished()}));
}

// 200 requests from four threads, all resolved only once every one was made: the newest alone
// finishes, the others end with nothing, and each stream ends once.
TEST_F(HighlighterTest, OfManyRequestsFromSeveralThreadsOnlyTheNewestFinishes) {
    highlighter = make(grammars);
    std::vector<Stream<HighlightEvent>> streams(200);
    {
        std::vector<std::jthread> callers;
        for (int t = 0; t < 4; ++t)
            callers.emplace_back([&, t] {
                for (int i = 0; i < 50; ++i) streams[t * 50 + i] = highlighter->highlight(request(keywordText(3), "held.hand"));
            });
    }
    grammars->door.open();
    int finished = 0;
    for (auto& stream : streams) {
        const Events events = readAll(stream);
        expectWellFormed(events);
        if (events == Events{HighlightEvent::block({{0, 2, keyword}, {3, 2, keyword}, {6, 2, keyword}}),
                             HighlightEvent::finished()}) {
            ++finished;
        } else {
            EXPECT_EQ(events, Events{});
        }
        // After its end a stream stays ended.
        auto after = stream.next();
        ASSERT_TRUE(after.has_value());
        EXPECT_FALSE(after->has_value());
    }
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(grammars->calls.load(), 200);
}

TEST_F(HighlighterTest, AConsumerThatStopsReadingStopsTheJobAtItsNextCheck) {
    highlighter = make(grammars, 1);
    {
        auto dropped = highlighter->highlight(request(keywordText(500)));
        ASSERT_TRUE(doors[0]->waitForWaiter());
    }
    doors[0]->open();
    highlighter.reset();
    ASSERT_TRUE(HighlightThreadExecutor::awaitThreadsEnded(std::chrono::steady_clock::now() + bound));
    EXPECT_EQ(linesDone.load(), 1);
}

// The first job holds the thread past the start grace without looking at its cancellation: the
// second request is answered tooSlow, and its job, when it begins at last, sends nothing.
TEST_F(HighlighterTest, ARequestStuckBehindABusyJobIsAnsweredTooSlow) {
    highlighter = make(grammars, 1);
    auto busy = highlighter->highlight(request(keywordText(300)));
    ASSERT_TRUE(doors[0]->waitForWaiter());
    // Apart from the first job's start deadline, so that the watchdog's sleep tells which it is.
    clock->advance(100ms);
    auto late = highlighter->highlight(request(keywordText(300)));
    ASSERT_TRUE(clock->waitForSleeperUntil(clock->now() + HighlightLimits::cancelGrace, bound));
    clock->advance(HighlightLimits::cancelGrace);
    EXPECT_EQ(readAll(late), Events{HighlightEvent::skipped(HighlightSkip::tooSlow())});
    doors[0]->open();
    const Events first = readAll(busy);
    expectWellFormed(first);
    EXPECT_TRUE(first.empty() || !isTerminal(first.back()));
    highlighter.reset();
    ASSERT_TRUE(HighlightThreadExecutor::awaitThreadsEnded(std::chrono::steady_clock::now() + bound));
    EXPECT_EQ(linesDone.load(), 1);  // the late job ran no line
}

TEST_F(HighlighterTest, TwoHighlightersNeitherReplaceNorWaitForEachOther) {
    highlighter = make(grammars, 1);
    other = make(grammars);
    auto held = highlighter->highlight(request(keywordText(2)));
    ASSERT_TRUE(doors[0]->waitForWaiter());
    auto free = other->highlight(request(keywordText(1)));
    EXPECT_EQ(readAll(free), (Events{HighlightEvent::block({{0, 2, keyword}}), HighlightEvent::finished()}));
    doors[0]->open();
    EXPECT_EQ(readAll(held), (Events{HighlightEvent::block({{0, 2, keyword}, {3, 2, keyword}}),
                                     HighlightEvent::finished()}));
}

// The window closing while a job runs: the stream ends without an ending, the threads go.
TEST_F(HighlighterTest, ReleasingTheHighlighterEndsItsRunningRequest) {
    highlighter = make(grammars, 1);
    auto running = highlighter->highlight(request(keywordText(300)));
    ASSERT_TRUE(doors[0]->waitForWaiter());
    highlighter.reset();
    doors[0]->open();
    const Events events = readAll(running);
    EXPECT_TRUE(events.empty() || !isTerminal(events.back()));
    EXPECT_TRUE(HighlightThreadExecutor::awaitThreadsEnded(std::chrono::steady_clock::now() + bound));
    EXPECT_EQ(threadsNamed("zorvik.hlwatch"), 0u);
}

// --- Feed ----------------------------------------------------------------------------------

TEST(HighlightFeed, DeliversInOrderOnTheMainQueueAndNothingAfterRelease) {
    ManualMainQueue queue;
    Events received;
    int ended = 0;
    auto [stream, continuation] = zorvik::filekitcore::makeStream<HighlightEvent>();
    Door terminated;
    continuation.onTermination([&](zorvik::filekitcore::StreamTermination) { terminated.open(); });
    const Events sent{HighlightEvent::block({{0, 2, keyword}}), HighlightEvent::block({{3, 1, number}})};
    {
        HighlightFeed feed(std::move(stream), queue, [&](const HighlightEvent& e) { received.push_back(e); },
                           [&] { ++ended; });
        for (const auto& event : sent) continuation.yield(event);
        for (int i = 0; i < 600 && received.size() < sent.size(); ++i) {
            queue.waitForWork(100ms);
            queue.drain();
        }
        EXPECT_EQ(received, sent);
        // Queued before the release, run after it: not delivered.
        continuation.yield(HighlightEvent::finished());
        ASSERT_TRUE(queue.waitForWork(bound));
    }
    queue.drain();
    EXPECT_EQ(received, sent);
    EXPECT_EQ(ended, 0);
    // The released feed dropped the stream: the producer sees its end.
    EXPECT_TRUE(terminated.waitOpen());
}

TEST(HighlightFeed, TellsTheEndAfterTheLastEvent) {
    ManualMainQueue queue;
    std::vector<std::string> seen;
    auto [stream, continuation] = zorvik::filekitcore::makeStream<HighlightEvent>();
    HighlightFeed feed(std::move(stream), queue, [&](const HighlightEvent&) { seen.push_back("event"); },
                       [&] { seen.push_back("end"); });
    continuation.yield(HighlightEvent::finished());
    continuation.finish();
    for (int i = 0; i < 600 && seen.size() < 2; ++i) {
        queue.waitForWork(100ms);
        queue.drain();
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"event", "end"}));
}

}  // namespace ZORVIK_UNITY_ID
