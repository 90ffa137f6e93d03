// The search window's store: checking and starting runs, batches on the main queue, the run's
// state, stopping, handing the hits to the active pane and revealing one. Runs come from a
// scripted engine that the test feeds, or from the real engine over a temp tree.

#include "Commands/Search/SearchWindowStore.h"
#include "Commands/Workspace/WorkspaceFixture.h"

#include "Search/SearchEngine.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>

namespace zorvik::testsupport {
namespace ZORVIK_UNITY_ID {

using zorvik::commands::SearchWindowStore;
using zorvik::filekitcore::Stream;
using zorvik::filekitcore::StreamContinuation;
using zorvik::search::SearchError;
using zorvik::search::SearchEvent;
using zorvik::search::SearchFailure;
using zorvik::search::SearchProgress;
using zorvik::search::SearchQuery;
using zorvik::search::SearchSummary;
using State = SearchWindowStore::State;
using namespace std::chrono_literals;

search::SearchHit found(const std::filesystem::path& file) {
    search::SearchHit h;
    h.path = FSPath::local(file.string());
    h.item.id = FileID::inode(1, std::hash<std::string>{}(file.string()));
    h.item.name = file.filename().string();
    h.relativePath = {h.item.name};
    return h;
}

class SearchStoreTest : public WorkspaceFixture {
protected:
    std::shared_ptr<ManualClock> ticks = std::make_shared<ManualClock>();
    std::vector<StreamContinuation<SearchEvent>> feeds;  // one per run the engine opened
    std::vector<SearchQuery> opened;
    std::shared_ptr<SearchWindowStore> search;
    std::vector<SearchWindowStore::Change> changes;
    Subscription watch;

    void make(bool scripted = true) {
        buildDefault();
        SearchWindowStore::Config c;
        c.workspace = store;
        c.fileSystem = local;
        c.mainQueue = &queue;
        c.clock = ticks;
        if (scripted) {
            c.engine = [this](const SearchQuery& q, const std::shared_ptr<FileSystem>&) {
                auto [stream, feed] = filekitcore::makeStream<SearchEvent>();
                opened.push_back(q);
                feeds.push_back(feed);
                return std::move(stream);
            };
        }
        search = SearchWindowStore::make(std::move(c));
        watch = search->observe([this](SearchWindowStore::Change change) { changes.push_back(change); });
    }
    ~SearchStoreTest() override {
        watch.cancel();
        for (auto& feed : feeds) feed.finish();
        search.reset();
        queue.drain();
    }
    StreamContinuation<SearchEvent>& feed() { return feeds.back(); }
    bool settledAs(State::Kind kind) { return pumpUntil([&] { return search->state().kind == kind; }); }
};

TEST_F(SearchStoreTest, CriteriaAreCheckedInOrderAndARefusalChangesNothingElse) {
    make();
    const FSPath home = search->query().root;
    const FSPath archive(filekitcore::FSEndpoint::archive(filekitcore::ArchiveID()), {"a"}, true);
    struct Case {
        const char* name;
        std::function<void(SearchQuery&)> edit;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"relative root wins over a bad depth",
         [](SearchQuery& q) {
             q.root = FSPath::local("relativ/ordner");
             q.maxDepth = 0;
         },
         "Bitte eine absolute Wurzel angeben"},
        {"archive text before validation",
         [&](SearchQuery& q) {
             q.root = archive;
             q.content = search::ContentQuery("(", true, true);
         },
         "Inhaltssuche ist in Archiven nicht verfügbar."},
        {"invalid pattern", [&](SearchQuery& q) { q.content = search::ContentQuery("(", true, true); },
         "Ungültiges Suchmuster: ("},
        {"inverted sizes",
         [](SearchQuery& q) {
             q.minSize = 10;
             q.maxSize = 1;
         },
         "Die Mindestgröße ist größer als die Höchstgröße."},
        {"depth", [](SearchQuery& q) { q.maxDepth = 0; }, "Die Suchtiefe muss mindestens 1 sein."},
        {"cap", [](SearchQuery& q) { q.contentSizeCap = 100; }, "Die Kappe für die Inhaltssuche muss mindestens 4096 Byte sein."},
    };
    for (const Case& c : cases) {
        SearchQuery q(home);
        c.edit(q);
        search->setQuery(q);
        search->start();
        EXPECT_EQ(search->validationError(), c.message) << c.name;
        EXPECT_EQ(search->state(), State::idle()) << c.name;
    }
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(search->generation(), 0u);
    EXPECT_EQ(SearchWindowStore::message(search::SearchQueryError::of(search::SearchQueryError::Kind::contentSearchUnavailable)),
              "Inhaltssuche ist in Archiven nicht verfügbar.");
    search->clearValidationError();
    EXPECT_FALSE(search->validationError());
}

TEST_F(SearchStoreTest, HitsArriveInBatchesAndTheRunEndsDoneWithItsSummary) {
    make();
    search->start();
    ASSERT_EQ(opened.size(), 1u);
    search->start();  // while running: nothing
    EXPECT_EQ(opened.size(), 1u);
    std::vector<int> order;
    search->awaitSettled([&] { order.push_back(1); });
    search->awaitSettled([&] { order.push_back(2); });
    for (int i = 0; i < 450; ++i) feed().yield(found(temp.path() / ("f" + std::to_string(i))));
    SearchSummary summary;
    summary.matches = 450;
    feed().yield(summary);
    ASSERT_TRUE(settledAs(State::Kind::done));
    EXPECT_EQ(search->state(), State::done(summary));
    EXPECT_EQ(search->summary(), summary);
    EXPECT_EQ(search->hits().size(), 450u);
    EXPECT_EQ(search->mainActorHops(), 4);  // 200, 200, 50 and the end
    EXPECT_EQ(std::count(changes.begin(), changes.end(), SearchWindowStore::Change::hits), 3);  // the empty reset is silent
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    bool atOnce = false;
    search->awaitSettled([&] { atOnce = true; });
    EXPECT_TRUE(atOnce);
}

TEST_F(SearchStoreTest, HowARunEndsDecidesItsStateAndWhetherItCanBeHandedOver) {
    make();
    struct Case {
        const char* name;
        std::function<void(StreamContinuation<SearchEvent>&)> end;
        State state;
        bool handOver;
    };
    const FSPath root = search->query().root;
    const std::vector<Case> cases = {
        {"stalled", [](auto& f) { f.finish(AnyError(SearchError::stalled(17))); }, State::failed(SearchFailure::tooManyTimeouts(17)), true},
        {"root with errno", [&](auto& f) { f.finish(AnyError(SearchError::rootUnreadable(root, EACCES))); },
         State::failed(SearchFailure::root(EACCES)), false},
        {"root without errno", [&](auto& f) { f.finish(AnyError(SearchError::rootUnreadable(root, std::nullopt))); },
         State::failed(SearchFailure::root(std::nullopt)), false},
        {"another errno", [](auto& f) { f.finish(AnyError(PosixError(EIO))); }, State::failed(SearchFailure::root(EIO)), false},
        {"no summary", [](auto& f) { f.finish(); }, State::stopped(), true},
    };
    for (const Case& c : cases) {
        search->start();
        feed().yield(found(temp.path() / "left" / "a"));
        c.end(feed());
        ASSERT_TRUE(settledAs(c.state.kind)) << c.name;
        EXPECT_EQ(search->state(), c.state) << c.name;
        EXPECT_FALSE(search->summary()) << c.name;
        EXPECT_EQ(search->hits().size(), 1u) << c.name;
        EXPECT_EQ(search->handOver(), c.handOver) << c.name;
        if (c.handOver) {
            const auto& shown = store->source().stack().active().pane.results;
            ASSERT_TRUE(shown) << c.name;
            EXPECT_TRUE(shown->isIncomplete()) << c.name;
            store->source().leaveResults();
            settle();
        }
    }
}

TEST_F(SearchStoreTest, StopKeepsWhatTheRunProducedAndANewStartDropsTheOldRunsDeliveries) {
    make();
    EXPECT_FALSE(search->handOver());  // before any run
    search->stop();                    // idle: nothing
    EXPECT_EQ(search->state(), State::idle());

    // A stream that tells when the pipeline asks for its second event: the first is queued then.
    // Its state is shared: a stopped pipeline may still ask once more after the test moved on.
    struct Pulls {
        std::mutex mutex;
        std::condition_variable_any changed;
        int count = 0;
        bool waitFor(int n) {
            std::unique_lock lock(mutex);
            return changed.wait_for(lock, 20s, [&] { return count >= n; });
        }
    };
    auto pulls = std::make_shared<Pulls>();
    const FSPath root = search->query().root;
    std::optional<SearchWindowStore::Engine> pulled = [pulls, root](const SearchQuery&, const std::shared_ptr<FileSystem>&) {
        return filekitcore::makePullStream<SearchEvent>(
            [pulls, root](std::stop_token stop) -> filekitcore::StreamNext<SearchEvent> {
                std::unique_lock lock(pulls->mutex);
                if (++pulls->count == 1) return SearchEvent(SearchProgress{2, 5, root});
                pulls->changed.notify_all();
                pulls->changed.wait(lock, stop, [] { return false; });
                return std::optional<SearchEvent>();
            });
    };
    SearchWindowStore::Config c;
    c.workspace = store;
    c.fileSystem = local;
    c.mainQueue = &queue;
    c.clock = ticks;
    c.engine = pulled;
    auto held = SearchWindowStore::make(std::move(c));
    held->start();
    ASSERT_TRUE(pulls->waitFor(2));
    held->stop();  // the progress is on its way or in the queue: it still lands
    EXPECT_EQ(held->state(), State::stopped());
    ASSERT_TRUE(pumpUntil([&] { return held->progress().has_value(); }));
    EXPECT_EQ(held->progress(), (SearchProgress{2, 5, root}));
    EXPECT_EQ(held->state(), State::stopped());
    held.reset();

    // A delivery of a stopped run that reaches the main thread after the next start is dropped,
    // and counted.
    {
        std::lock_guard lock(pulls->mutex);
        pulls->count = 0;
    }
    SearchWindowStore::Config again;
    again.workspace = store;
    again.fileSystem = local;
    again.mainQueue = &queue;
    again.clock = ticks;
    again.engine = pulled;
    held = SearchWindowStore::make(std::move(again));
    held->start();
    ASSERT_TRUE(pulls->waitFor(2));
    held->stop();
    held->start();  // the new run's stream has nothing to say
    ASSERT_TRUE(pumpUntil([&] { return held->mainActorHops() == 1; }));
    EXPECT_FALSE(held->progress());
    EXPECT_EQ(held->state(), State::running());
    held.reset();

    // A new start drops what the old run still delivers.
    search->start();
    auto old = feed();  // a copy: the next start adds to the list
    search->stop();
    search->start();
    EXPECT_EQ(search->generation(), 2u);
    old.yield(search::SearchHit{});
    old.yield(SearchSummary{});
    feed().yield(SearchSummary{});
    ASSERT_TRUE(settledAs(State::Kind::done));
    EXPECT_TRUE(search->hits().empty());
}

TEST_F(SearchStoreTest, AHundredThousandHitsTakeFiveHundredDeliveries) {
    make();
    search->start();
    for (int i = 0; i < 100000; ++i) feed().yield(found(temp.path() / ("f" + std::to_string(i))));
    feed().yield(SearchSummary{});
    ASSERT_TRUE(settledAs(State::Kind::done));
    EXPECT_EQ(search->hits().size(), 100000u);
    EXPECT_EQ(search->mainActorHops(), 501);  // no tick came: the clock stood still
}

TEST_F(SearchStoreTest, WhileRunningThePrefillWaitsAndAHandOverStopsTheRun) {
    make();
    search->start();
    store->setShowsHiddenEntries(true);
    search->prefillFromActivePane();
    EXPECT_FALSE(search->query().includeHidden);
    feed().yield(found(temp.path() / "left" / "a"));
    ASSERT_TRUE(pumpUntil([&] {
        if (search->hits().empty()) ticks->advance(search->batchInterval);
        return !search->hits().empty();
    }));
    ASSERT_TRUE(search->handOver());
    EXPECT_EQ(search->state(), State::stopped());
    const auto& shown = store->source().stack().active().pane.results;
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isIncomplete());
    EXPECT_EQ(shown->hits().size(), 1u);
}

TEST_F(SearchStoreTest, ADestroyedStoreEndsItsRun) {
    make();
    search->start();
    auto feedOfRun = feed();
    feedOfRun.yield(found(temp.path() / "x"));
    ASSERT_TRUE(ticks->waitForSleepers(1, 20s));
    watch.cancel();
    search.reset();
    ticks->advance(search::SearchDelivery::defaultBatchInterval);
    // The pipeline's delivery is answered "gone", it stops and drops the engine's stream.
    EXPECT_TRUE(pumpUntil([&] { return feedOfRun.isTerminated(); }));
}

TEST_F(SearchStoreTest, TheTitleNamesThePatternAndTheRootWithoutItsEndpoint) {
    SearchQuery q(FSPath::local(std::vector<std::string>{"Users", "anna"}, true));
    q.namePattern = "*.txt";
    EXPECT_EQ(SearchWindowStore::title(q), "*.txt in /Users/anna");
    q.namePattern = "";
    q.root = FSPath::local(std::vector<std::string>{"rel"}, false);
    EXPECT_EQ(SearchWindowStore::title(q), "* in rel");
}

// The real engine over a temp tree and the real workspace.
TEST_F(SearchStoreTest, ARealRunLandsInTheActivePaneAndARevealMovesThePaneToTheHit) {
    touch(dir("left/sub") / "needle.txt");
    make(false);
    store->setShowsHiddenEntries(true);
    search->prefillFromActivePane();
    EXPECT_EQ(search->query().root, folder("left"));
    EXPECT_TRUE(search->query().includeHidden);
    search->editQuery([](SearchQuery& q) { q.namePattern = "*.txt"; });
    search->start();
    ASSERT_TRUE(settledAs(State::Kind::done));
    ASSERT_EQ(search->hits().size(), 1u);
    EXPECT_EQ(search->summary()->matches, 1);

    ASSERT_TRUE(search->handOver());
    const auto& shown = store->source().stack().active().pane;
    ASSERT_TRUE(shown.results);
    EXPECT_EQ(shown.results->title(), "*.txt in " + folder("left").posix());
    EXPECT_FALSE(shown.results->isIncomplete());
    EXPECT_EQ(shown.results->returnTo.location, FSLocation(folder("left")));
    store->source().leaveResults();
    settle();
    EXPECT_EQ(store->source().stack().active().pane.location, FSLocation(folder("left")));

    search->reveal(search->hits().front());
    settle();
    const auto& pane = store->source().stack().active().pane;
    EXPECT_EQ(pane.location.path, folder("left/sub"));
    ASSERT_TRUE(pane.cursorItem());
    EXPECT_EQ(pane.cursorItem()->name, "needle.txt");

    // A hit without a parent leaves the pane alone.
    search::SearchHit rootHit;
    rootHit.path = FSPath::local("/");
    search->reveal(rootHit);
    settle();
    EXPECT_EQ(store->source().stack().active().pane.location.path, folder("left/sub"));
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::testsupport
