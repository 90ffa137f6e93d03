// The search over real folder trees through the local backend, and over a fake tree where a
// backend hands out what a real one cannot (flags, ids, hanging listings).

#include "Search/ListingTicket.h"
#include "Search/MatchDeadline.h"
#include "Search/SearchEngine.h"
#include "Search/SearchQuery.h"
#include "Search/SearchWalker.h"
#include "Search/Support/FakeTree.h"

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "LocalFS/LocalFS.h"
#include "LocalFS/Support/ScratchFolder.h"
#include "Support/PrivateMountNamespace.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace zorvik::search {
namespace ZORVIK_UNITY_ID {

using filekitcore::AnyError;
using filekitcore::FileItem;
using filekitcore::FSPath;
using filekitcore::ManualClock;
using filekitcore::Stream;
using filekitcore::TaskContext;
using localfs::writetests::ScratchFolder;
using localfs::writetests::writeFile;
using testing::FakeTree;
using Reason = SkippedDirectory::Reason;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr auto never = std::chrono::hours(1);  // a progress interval that never passes

// Everything one run delivered.
struct Outcome {
    std::vector<SearchEvent> events;
    std::optional<AnyError> error;

    std::vector<std::string> hits() const {
        std::vector<std::string> out;
        for (const auto& e : events) {
            if (const auto* hit = std::get_if<SearchHit>(&e)) {
                std::string joined;
                for (const auto& n : hit->relativePath) joined += (joined.empty() ? "" : "/") + n;
                out.push_back(joined);
            }
        }
        return out;
    }
    std::vector<std::string> sortedHits() const {
        auto out = hits();
        std::sort(out.begin(), out.end());
        return out;
    }
    std::optional<SearchSummary> end() const {
        if (events.empty()) return std::nullopt;
        if (const auto* s = std::get_if<SearchSummary>(&events.back())) return *s;
        return std::nullopt;
    }
    std::size_t progressCount() const {
        return static_cast<std::size_t>(
            std::count_if(events.begin(), events.end(), [](const SearchEvent& e) { return std::holds_alternative<SearchProgress>(e); }));
    }
    const SearchError* searchError() const { return error ? error->as<SearchError>() : nullptr; }
};

Outcome drain(Stream<SearchEvent> stream) {
    Outcome out;
    while (true) {
        auto next = stream.next();
        if (!next) {
            out.error = next.error();
            break;
        }
        if (!*next) break;
        out.events.push_back(std::move(**next));
    }
    return out;
}

class SearchEngineTest : public ::testing::Test {
protected:
    ScratchFolder folder;
    std::shared_ptr<localfs::LocalFS> local = std::make_shared<localfs::LocalFS>(nullptr);
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::vector<fs::path> mounts;

    ~SearchEngineTest() override {
        for (auto it = mounts.rbegin(); it != mounts.rend(); ++it) ::umount2(it->c_str(), MNT_DETACH);
    }

    FSPath at(const std::string& relative = {}) const {
        return FSPath::local(relative.empty() ? folder.path().string() : (folder / relative).string());
    }
    void file(const std::string& relative, const std::string& content = "x") {
        fs::create_directories((folder / relative).parent_path());
        writeFile(folder / relative, content);
    }
    void dir(const std::string& relative) { fs::create_directories(folder / relative); }
    SearchQuery query(const std::string& pattern = {}, const FSPath* root = nullptr) const {
        SearchQuery q(root ? *root : at());
        q.namePattern = pattern;
        return q;
    }
    Outcome search(const SearchQuery& q, filekitcore::ClockDuration interval = never) {
        return drain(SearchEngine::run(q, local, interval, SearchEngine::defaultListTimeout,
                                       SearchEngine::defaultRegexMatchTimeout, clock));
    }
};

TEST_F(SearchEngineTest, ARootThatIsNoFolderEndsAtOnceAndAMissingOneIsUnreadable) {
    file("plain.txt");
    const FSPath plain = at("plain.txt");
    const Outcome onFile = search(query("*", &plain));
    ASSERT_EQ(onFile.events.size(), 1u);
    EXPECT_EQ(onFile.end(), SearchSummary{});
    EXPECT_FALSE(onFile.error);

    const FSPath missing = at("missing");
    const Outcome onMissing = search(query("*", &missing));
    EXPECT_TRUE(onMissing.events.empty());
    ASSERT_NE(onMissing.searchError(), nullptr);
    EXPECT_EQ(*onMissing.searchError(), SearchError::rootUnreadable(missing, ENOENT));

    SearchQuery invalid = query();
    invalid.maxDepth = 0;
    const Outcome refused = search(invalid);
    EXPECT_TRUE(refused.events.empty());
    ASSERT_TRUE(refused.error && refused.error->as<SearchQueryError>());
    EXPECT_EQ(*refused.error->as<SearchQueryError>(), SearchQueryError::of(SearchQueryError::Kind::depthBelowOne));
}

TEST_F(SearchEngineTest, AFullWalkReportsHitsInWalkOrderAndCountsEveryEntry) {
    // Names a backend keeps byte for byte: a newline, ESC, invalid UTF-8.
    file("a/b/deep.txt");
    file("a/top.txt");
    file(std::string("line\nbreak.txt"));
    file(std::string("esc\x1b.txt"));
    file(std::string("bad\xff.txt"));
    file("other.md");
    const Outcome out = search(query("*.txt"));
    ASSERT_FALSE(out.error);
    EXPECT_EQ(out.sortedHits(), (std::vector<std::string>{"a/b/deep.txt", "a/top.txt", "bad\xff.txt", "esc\x1b.txt",
                                                          "line\nbreak.txt"}));
    const auto hits = out.hits();
    // depth first: a's subtree is complete before anything after it
    const auto top = std::find(hits.begin(), hits.end(), "a/top.txt") - hits.begin();
    const auto deep = std::find(hits.begin(), hits.end(), "a/b/deep.txt") - hits.begin();
    EXPECT_EQ(std::abs(top - deep), 1);
    ASSERT_TRUE(out.end());
    EXPECT_EQ(out.end()->matches, 5);
    EXPECT_EQ(out.end()->directoriesVisited, 3);
    EXPECT_EQ(out.end()->entriesSeen, 8);
    EXPECT_EQ(out.progressCount(), 0u);
    for (const auto& e : out.events) {
        if (const auto* hit = std::get_if<SearchHit>(&e)) {
            EXPECT_EQ(hit->depth, static_cast<std::int64_t>(hit->relativePath.size()));
            EXPECT_EQ(hit->item.name, hit->relativePath.back());
        }
    }
}

// The listings leave unexamined what can be no hit and is no folder; hits still carry all that an
// examination of the entry tells, and every folder is entered, whatever its name.
TEST_F(SearchEngineTest, HitsAreDescribedInFullAndEveryFolderIsEntered) {
    file("notes.txt", "twelve bytes");
    file("other.dat", "ignored");
    file("plain/inner.TXT", "abc");
    file("named.txt/deeper/last.txt", "");
    ASSERT_EQ(::symlink("notes.txt", (folder / "link.txt").c_str()), 0);
    ASSERT_EQ(::symlink("plain", (folder / "folder-link.dat").c_str()), 0);
    ASSERT_EQ(::mkfifo((folder / "pipe.txt").c_str(), 0644), 0);
    const Outcome out = search(query("*.txt"));
    ASSERT_FALSE(out.error);
    EXPECT_EQ(out.sortedHits(), (std::vector<std::string>{"link.txt", "named.txt", "named.txt/deeper/last.txt", "notes.txt",
                                                          "pipe.txt", "plain/inner.TXT"}));
    for (const auto& e : out.events) {
        if (const auto* hit = std::get_if<SearchHit>(&e)) {
            const auto examined = local->stat(hit->path);
            ASSERT_TRUE(examined) << hit->item.name;
            EXPECT_EQ(hit->item, *examined) << hit->item.name;
        }
    }
    ASSERT_TRUE(out.end());
    EXPECT_EQ(out.end()->directoriesVisited, 4);
    EXPECT_EQ(out.end()->entriesSeen, 10);
    EXPECT_EQ(out.end()->skippedEntries, 0);
}

TEST_F(SearchEngineTest, TheDepthLimitStopsListingAndTesting) {
    file("one.txt");
    file("d1/two.txt");
    file("d1/d2/three.txt");
    SearchQuery q = query("*");
    struct Case {
        std::int64_t depth;
        std::vector<std::string> hits;
        std::int64_t folders;
    };
    for (const Case& c : {Case{1, {"d1", "one.txt"}, 1}, Case{2, {"d1", "d1/d2", "d1/two.txt", "one.txt"}, 2}}) {
        q.maxDepth = c.depth;
        const Outcome out = search(q);
        EXPECT_EQ(out.sortedHits(), c.hits) << c.depth;
        ASSERT_TRUE(out.end());
        EXPECT_EQ(out.end()->directoriesVisited, c.folders) << c.depth;
    }
}

TEST_F(SearchEngineTest, DotFoldersAreNeitherTestedNorEnteredUnlessHiddenEntriesAreAsked) {
    file(".hidden/inner.txt");
    file(".dot.txt");
    file("seen.txt");
    SearchQuery q = query("*.txt");
    const Outcome plain = search(q);
    EXPECT_EQ(plain.hits(), std::vector<std::string>{"seen.txt"});
    ASSERT_TRUE(plain.end());
    EXPECT_EQ(plain.end()->entriesSeen, 3);
    EXPECT_EQ(plain.end()->directoriesVisited, 1);
    q.includeHidden = true;
    EXPECT_EQ(search(q).sortedHits(), (std::vector<std::string>{".dot.txt", ".hidden/inner.txt", "seen.txt"}));
}

TEST_F(SearchEngineTest, ARootThatIsALinkIsSearchedAndHitsLieBelowTheLink) {
    file("real/inside.txt");
    fs::create_directory_symlink(folder / "real", folder / "link");
    const FSPath link = at("link");
    const Outcome out = search(query("*.txt", &link));
    ASSERT_EQ(out.hits(), std::vector<std::string>{"inside.txt"});
    const auto& hit = std::get<SearchHit>(out.events.front());
    EXPECT_EQ(hit.path, at("link/inside.txt"));

    // A link below the root is a hit by its name and never followed.
    fs::create_directory_symlink(folder / "real", folder / "real/loop");
    const FSPath real = at("real");
    EXPECT_EQ(search(query("*", &real)).sortedHits(), (std::vector<std::string>{"inside.txt", "loop"}));
}

// A size bound finds files only: folders (whose own entry is 4 KiB on ext4) and links (a few
// bytes) are no hits, yet the walk still goes into every folder.
TEST_F(SearchEngineTest, SizesFindFilesOnlyAndDatesExcludeToo) {
    file("big/small.bin", "12");
    file("big/deeper/huge.bin", std::string(5000, 'x'));
    file("large.bin", std::string(100, 'x'));
    for (int i = 0; i < 3; ++i) dir("empty" + std::to_string(i));
    fs::create_symlink("large.bin", folder / "link-to-large");
    fs::create_symlink("big", folder / "link-to-big");
    SearchQuery q = query("*");
    q.minSize = 50;
    EXPECT_EQ(search(q).sortedHits(), (std::vector<std::string>{"big/deeper/huge.bin", "large.bin"}));
    q.minSize = 4;
    q.maxSize = 4096;
    const Outcome bounded = search(q);
    EXPECT_EQ(bounded.sortedHits(), (std::vector<std::string>{"large.bin"}));
    ASSERT_TRUE(bounded.end());
    EXPECT_EQ(bounded.end()->directoriesVisited, 6);
    q.minSize.reset();
    q.maxSize = 2;
    EXPECT_EQ(search(q).sortedHits(), (std::vector<std::string>{"big/small.bin"}));
    q.maxSize.reset();
    q.modifiedAfter = std::chrono::system_clock::now() + std::chrono::hours(24);
    const Outcome out = search(q);
    EXPECT_TRUE(out.hits().empty());
    ASSERT_TRUE(out.end());
    EXPECT_EQ(out.end()->directoriesVisited, 6);  // excluded from the hits, still walked
}

TEST_F(SearchEngineTest, ProgressIntervalZeroReportsEveryFolderBoundary) {
    dir("a");
    dir("b");
    const Outcome out = search(query("*"), 0ns);
    std::vector<std::int64_t> visited;
    for (const auto& e : out.events) {
        if (const auto* p = std::get_if<SearchProgress>(&e)) visited.push_back(p->directoriesVisited);
    }
    EXPECT_EQ(visited, (std::vector<std::int64_t>{1, 2, 3}));
}

TEST_F(SearchEngineTest, AFolderOnAnotherDeviceIsRecordedAndAFolderMetTwiceIsEnteredOnce) {
    if (!zorvik::testsupport::testProgramMountsArePrivate) GTEST_FAIL() << "needs a private mount namespace (root)";
    dir("tmp");
    ASSERT_EQ(::mount("tmpfs", (folder / "tmp").c_str(), "tmpfs", 0, "size=1m"), 0) << errno;
    mounts.push_back(folder / "tmp");
    file("tmp/never.txt");
    file("shared/once.txt");
    dir("again");
    ASSERT_EQ(::mount((folder / "shared").c_str(), (folder / "again").c_str(), nullptr, MS_BIND, nullptr), 0) << errno;
    mounts.push_back(folder / "again");

    const Outcome out = search(query("*.txt"));
    ASSERT_FALSE(out.error);
    ASSERT_EQ(out.hits().size(), 1u);  // once.txt, under whichever of its two names came first
    ASSERT_TRUE(out.end());
    EXPECT_EQ(out.end()->skippedDirectories,
              (std::vector<SkippedDirectory>{SkippedDirectory{at("tmp"), std::nullopt, Reason::otherDevice}}));
    EXPECT_EQ(out.end()->directoriesVisited, 2);
}

TEST_F(SearchEngineTest, FoldersInsideACloudRootAreSkippedComparedWithoutCase) {
    file("Cloud/Docs/in.txt");
    file("out.txt");
    SearchQuery q = query("*.txt");
    q.cloudRoots = {FSPath::local(folder.path().string() + "/cLOUD")};
    const Outcome out = search(q);
    EXPECT_EQ(out.hits(), std::vector<std::string>{"out.txt"});
    ASSERT_TRUE(out.end());
    EXPECT_EQ(out.end()->skippedDirectories,
              (std::vector<SkippedDirectory>{SkippedDirectory{at("Cloud"), std::nullopt, Reason::cloudProvider}}));

    // Searching from inside the cloud root itself records nothing of the kind.
    const FSPath inside = at("Cloud");
    SearchQuery fromInside = q;
    fromInside.root = inside;
    const Outcome within = search(fromInside);
    EXPECT_EQ(within.hits(), std::vector<std::string>{"Docs/in.txt"});
    ASSERT_TRUE(within.end());
    EXPECT_TRUE(within.end()->skippedDirectories.empty());
}

TEST_F(SearchEngineTest, AContentSearchHitsOnlyFilesWhoseTextMatches) {
    file("a.txt", "the needle here");
    file("b.txt", "nothing");
    file("needle-folder/c.txt", "another needle");
    SearchQuery q = query("*");
    q.content = ContentQuery("needle", false, true);
    const Outcome out = search(q);
    EXPECT_EQ(out.sortedHits(), (std::vector<std::string>{"a.txt", "needle-folder/c.txt"}));
    ASSERT_TRUE(out.end());
    EXPECT_EQ(out.end()->matches, 2);
}

// Folders read ahead of the walk, among files and links: each is listed once, under its own name,
// and its subtree comes whole in the walk's depth-first order.
TEST_F(SearchEngineTest, ManySubfoldersAreEachListedOnceUnderTheirOwnNameInWalkOrder) {
    std::vector<std::string> expected;
    for (int d = 0; d < 20; ++d) {
        const std::string folderName = "f" + std::to_string(d);
        for (const std::string& name : {folderName + "/a.txt", folderName + "/inner/b.txt"}) {
            file(name);
            expected.push_back(name);
        }
        file(folderName + "/c.dat");
        file("loose" + std::to_string(d) + ".dat");
    }
    fs::create_directory_symlink(folder / "f0", folder / "link.dat");
    std::sort(expected.begin(), expected.end());
    const Outcome out = search(query("*.txt"));
    ASSERT_FALSE(out.error);
    EXPECT_EQ(out.sortedHits(), expected);
    const auto hits = out.hits();
    for (std::size_t i = 0; i + 1 < hits.size(); i += 2) {
        // a.txt and inner/b.txt of one folder follow each other, in either order
        const auto top = hits[i].substr(0, hits[i].find('/'));
        EXPECT_EQ(hits[i + 1].substr(0, hits[i + 1].find('/')), top) << i;
    }
    ASSERT_TRUE(out.end());
    EXPECT_EQ(out.end()->directoriesVisited, 41);
    EXPECT_EQ(out.end()->entriesSeen, 41 + 20 * (3 + 1));  // the root's, each folder's three, each inner one
}

// Many folders of candidates, tested partly on the scan workers and partly on the walk's thread;
// files read whatever their size, one above the cap, one binary, one deeper than the walk keeps its
// folders open. Every hit carries its file's item in full, whether or not the listing examined it
// (with a size bound it must, without it need not).
TEST_F(SearchEngineTest, AContentSearchOverManyFoldersFindsEveryMatchAndDescribesItInFull) {
    std::vector<std::string> expected;
    for (int d = 0; d < 12; ++d) {
        for (int f = 0; f < 10; ++f) {
            const std::string name = "d" + std::to_string(d) + "/f" + std::to_string(f) + ".txt";
            const bool holds = (d + f) % 3 == 0;
            file(name, holds ? "one needle in " + name : "nothing in " + name);
            if (holds) expected.push_back(name);
        }
    }
    file("big/large.txt", std::string(3 * 1024 * 1024 / 2, 'x') + " needle");
    expected.push_back("big/large.txt");
    file("big/above-cap.txt", std::string(5 * 1024 * 1024 / 2, 'x') + " needle");
    file("big/binary.dat", std::string("needle\0needle", 13));
    std::string deep;
    for (int i = 0; i < 70; ++i) deep += "deep/";
    file(deep + "bottom.txt", "the needle at the bottom");
    expected.push_back(deep + "bottom.txt");
    std::sort(expected.begin(), expected.end());

    for (const bool bounded : {false, true}) {
        SearchQuery q = query();
        q.content = ContentQuery("needle", false, true);
        q.contentSizeCap = 2 * 1024 * 1024;
        if (bounded) q.minSize = 1;
        const Outcome out = search(q);
        ASSERT_FALSE(out.error) << bounded;
        EXPECT_EQ(out.sortedHits(), expected) << bounded;
        for (const auto& e : out.events) {
            if (const auto* hit = std::get_if<SearchHit>(&e)) {
                const auto examined = local->stat(hit->path);
                ASSERT_TRUE(examined) << hit->item.name;
                EXPECT_EQ(hit->item, *examined) << hit->item.name << " " << bounded;
                EXPECT_EQ(hit->depth, static_cast<std::int64_t>(hit->relativePath.size()));
            }
        }
        ASSERT_TRUE(out.end()) << bounded;
        EXPECT_EQ(out.end()->matches, static_cast<std::int64_t>(expected.size())) << bounded;
        EXPECT_EQ(out.end()->contentSkipped, 2) << bounded;  // above the cap, and binary
    }
}

TEST_F(SearchEngineTest, ATreeAThousandLevelsDeepIsWalkedToItsBottom) {
    std::string relative;
    for (int i = 0; i < 1000; ++i) relative += (relative.empty() ? "" : "/") + std::string("d");
    file(relative + "/bottom.txt");
    const Outcome out = search(query("bottom.txt"));
    ASSERT_EQ(out.hits(), std::vector<std::string>{relative + "/bottom.txt"});
    ASSERT_TRUE(out.end());
    EXPECT_EQ(out.end()->directoriesVisited, 1001);
}

// The walker itself, over the local backend, with a content test that waits for the test.
class WalkerContentTest : public SearchEngineTest {
protected:
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    int running = 0;
    int mostAtOnce = 0;
    bool open = false;

    ContentScanner::Test gatedTest() {
        return [this](const std::string& text) {
            std::unique_lock lock(mutex);
            ++started;
            mostAtOnce = std::max(mostAtOnce, ++running);
            changed.notify_all();
            changed.wait(lock, [&] { return open; });
            --running;
            return text.find("yes") != std::string::npos;
        };
    }
    bool waitForStarted(int n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 20s, [&] { return started >= n; });
    }
    void openGate() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    std::future<std::expected<void, AnyError>> walk(const SearchQuery& q, TaskContext context,
                                                   std::vector<SearchEvent>& events) {
        return std::async(std::launch::async, [this, q, context, &events] {
            TaskContext::Scope scope(context);
            auto pending = std::make_shared<PendingMatches>(SearchEngine::maxPendingRegexTimeouts);
            return SearchWalker::run(q, local, never, SearchEngine::defaultListTimeout,
                                     SearchEngine::defaultRegexMatchTimeout, *clock, pending, gatedTest(),
                                     [&events](SearchEvent e) { events.push_back(std::move(e)); });
        });
    }
};

TEST_F(WalkerContentTest, FiveCandidatesRunFourAtATimeAndAllAreCollectedBeforeTheEnd) {
    for (const char* name : {"1", "2", "3", "4", "5"}) file(name, std::string(name) == "3" ? "no" : "yes");
    SearchQuery q = query("*");
    q.content = ContentQuery("unused", false, true);
    std::vector<SearchEvent> events;
    auto done = walk(q, TaskContext::makeRoot(), events);
    ASSERT_TRUE(waitForStarted(4));
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(started, 4);  // the fifth waits for one of them
    }
    openGate();
    ASSERT_TRUE(done.get());
    EXPECT_EQ(mostAtOnce, 4);
    ASSERT_FALSE(events.empty());
    const auto* end = std::get_if<SearchSummary>(&events.back());
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->matches, 4);
    EXPECT_EQ(events.size(), 5u);
}

TEST_F(WalkerContentTest, CancellingWithFourTestsInFlightEndsWithoutEndOrError) {
    for (const char* name : {"1", "2", "3", "4", "5", "6"}) file(name, "yes");
    SearchQuery q = query("*");
    q.content = ContentQuery("unused", false, true);
    std::vector<SearchEvent> events;
    const TaskContext context = TaskContext::makeRoot();
    auto done = walk(q, context, events);
    ASSERT_TRUE(waitForStarted(4));
    context.requestStop();
    openGate();
    const auto result = done.get();
    EXPECT_TRUE(result.has_value());
    EXPECT_TRUE(events.empty());  // results after the stop are not counted
    EXPECT_EQ(started, 4);
}

// A fake tree: what a local disk never hands out.
class FakeWalkTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeTree> tree = std::make_shared<FakeTree>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();

    FakeWalkTest() { tree->put("/r", FakeTree::folder("r", 1)); }
    ~FakeWalkTest() override {
        tree->release();
        EXPECT_TRUE(tree->waitForNoneHanging());
    }
    Stream<SearchEvent> start(const SearchQuery& q) {
        return SearchEngine::run(q, tree, never, SearchEngine::defaultListTimeout,
                                 SearchEngine::defaultRegexMatchTimeout, clock);
    }
    static SearchQuery all() {
        SearchQuery q(FSPath::local("/r"));
        q.namePattern = "*";
        return q;
    }
};

TEST_F(FakeWalkTest, FlagsExemptionsIdsAndNamesOfTheBackendDecideWhatIsWalked) {
    FileItem exempt = FakeTree::file(".exempt", 10);
    exempt.exemptFromDotHiding = true;
    FileItem flagged = FakeTree::file("flagged", 11);
    flagged.flags = FileItem::hiddenFlag;
    FileItem dataless = FakeTree::folder("dataless", 12);
    dataless.flags = FileItem::datalessFlag;
    FileItem server = FakeTree::folder("server", 13);
    server.id = filekitcore::FileID::pathHash(99);  // no device: never another device
    FileItem twice = FakeTree::folder("twice", 1);  // the root's own id
    tree->folderWith("/r", {exempt, flagged, dataless, server, twice, FakeTree::file("..", 14), FakeTree::file("", 15)}, 1);
    tree->folderWith("/r/server", {FakeTree::file("s", 20)});

    const Outcome out = drain(start(all()));
    ASSERT_FALSE(out.error);
    EXPECT_EQ(out.hits(), (std::vector<std::string>{".exempt", "dataless", "server", "server/s", "twice"}));
    ASSERT_TRUE(out.end());
    EXPECT_EQ(out.end()->skippedDirectories,
              (std::vector<SkippedDirectory>{SkippedDirectory{FSPath::local("/r/dataless"), std::nullopt, Reason::dataless}}));
    EXPECT_EQ(out.end()->skippedEntries, 3);  // the backend's one and the two unusable names
    EXPECT_EQ(out.end()->entriesSeen, 6);
    EXPECT_EQ(tree->listed(), (std::vector<std::string>{"/r", "/r/server"}));
    EXPECT_EQ(tree->lanesSeen(), (std::vector<filekitcore::RemoteRequestLane>(2, filekitcore::RemoteRequestLane::background)));
}

TEST_F(FakeWalkTest, AFileThatCannotBeReadWhenItsContentIsTestedIsCountedNotAHit) {
    tree->folderWith("/r", {FakeTree::file("gone.txt", 2, 10)});
    SearchQuery q = all();
    q.content = ContentQuery("x", false, true);
    const Outcome out = drain(start(q));
    ASSERT_TRUE(out.end());
    EXPECT_EQ(out.end()->matches, 0);
    EXPECT_EQ(out.end()->contentSkipped, 1);
    EXPECT_TRUE(out.hits().empty());
}

TEST_F(FakeWalkTest, ARootThatResolvesBelowTheDataVolumeIsKnownByItsShortName) {
    tree->put("/r", FakeTree::folder("r", 1));
    tree->resolve("/r", "/System/Volumes/Data/Users/anna");
    tree->put("/Users/anna", FakeTree::folder("anna", 1));  // the same folder
    tree->folderWith("/r", {FakeTree::folder("Cloud", 5)});
    tree->folderWith("/r/Cloud", {});
    SearchQuery q = all();
    q.cloudRoots = {FSPath::local("/Users/anna/Cloud")};
    Outcome out = drain(start(q));
    ASSERT_TRUE(out.end());
    EXPECT_EQ(out.end()->skippedDirectories,
              (std::vector<SkippedDirectory>{SkippedDirectory{FSPath::local("/r/Cloud"), std::nullopt, Reason::cloudProvider}}));

    tree->put("/Users/anna", FakeTree::folder("anna", 2));  // another folder: the long name counts
    out = drain(start(q));
    ASSERT_TRUE(out.end());
    EXPECT_TRUE(out.end()->skippedDirectories.empty());
}

TEST_F(FakeWalkTest, SixteenHangingFoldersAreSkippedAndTheSeventeenthStallsTheRun) {
    for (int total : {16, 17}) {
        SCOPED_TRACE(total);
        auto fresh = std::make_shared<FakeTree>();
        fresh->put("/r", FakeTree::folder("r", 1));
        std::vector<FileItem> children;
        for (int i = 0; i < total; ++i) {
            const std::string name = "h" + std::to_string(100 + i);
            children.push_back(FakeTree::folder(name, 100 + i));
            fresh->hang("/r/" + name);
        }
        fresh->folderWith("/r", children);
        clock->set({});
        auto stream = SearchEngine::run(all(), fresh, never, SearchEngine::defaultListTimeout,
                                        SearchEngine::defaultRegexMatchTimeout, clock);
        for (int i = 1; i <= total; ++i) {
            ASSERT_TRUE(fresh->waitForHanging(i));
            ASSERT_TRUE(clock->waitForSleeperUntil(filekitcore::ClockInstant{SearchEngine::defaultListTimeout * i}, 20s));
            clock->advance(SearchEngine::defaultListTimeout);
        }
        const Outcome out = drain(std::move(stream));
        if (total == 16) {
            ASSERT_FALSE(out.error);
            ASSERT_TRUE(out.end());
            ASSERT_EQ(out.end()->skippedDirectories.size(), 16u);
            EXPECT_EQ(out.end()->skippedDirectories[15],
                      (SkippedDirectory{FSPath::local("/r/h115"), ETIMEDOUT, Reason::timedOut}));
        } else {
            ASSERT_NE(out.searchError(), nullptr);
            EXPECT_EQ(*out.searchError(), SearchError::stalled(17));
            EXPECT_FALSE(out.end());
        }
        fresh->release();
        EXPECT_TRUE(fresh->waitForNoneHanging());
    }
}

TEST_F(FakeWalkTest, ATimedOutRootIsUnreadableWithETIMEDOUT) {
    tree->folderWith("/r", {});
    tree->hang("/r");
    auto stream = start(all());
    ASSERT_TRUE(tree->waitForHanging(1));
    ASSERT_TRUE(clock->waitForSleepers(1, 20s));
    clock->advance(SearchEngine::defaultListTimeout);
    const Outcome out = drain(std::move(stream));
    ASSERT_NE(out.searchError(), nullptr);
    EXPECT_EQ(*out.searchError(), SearchError::rootUnreadable(FSPath::local("/r"), ETIMEDOUT));
}

TEST_F(FakeWalkTest, DroppingTheStreamStopsTheWalkWhereItWaits) {
    tree->folderWith("/r", {FakeTree::folder("slow", 2), FakeTree::folder("later", 3)});
    tree->folderWith("/r/later", {FakeTree::folder("deeper", 4)});
    tree->folderWith("/r/later/deeper", {});
    tree->hang("/r/slow");
    {
        auto stream = start(all());
        ASSERT_TRUE(tree->waitForHanging(1));
        ASSERT_TRUE(clock->waitForSleepers(1, 20s));
    }
    // The walk's timer gives up its sleep and the walk lists nothing more.
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (clock->sleeperCount() != 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    EXPECT_EQ(clock->sleeperCount(), 0u);
    tree->release();
    ASSERT_TRUE(tree->waitForNoneHanging());
    // The folder after the hanging one may have been listed ahead; the walk entered neither.
    auto listed = tree->listed();
    std::erase(listed, "/r/later");
    EXPECT_EQ(listed, (std::vector<std::string>{"/r", "/r/slow"}));
}

TEST_F(FakeWalkTest, FoldersListedAheadAreWalkedInOrderEachListedOnce) {
    // More folders than are listed ahead at once, nested, with a hidden one and one on another
    // device that are never listed.
    std::vector<FileItem> top{FakeTree::folder(".hidden", 2), FakeTree::folder("elsewhere", 3, 2)};
    std::vector<std::string> expected{"elsewhere"}, expectedListed{"/r"};
    std::uint64_t ino = 100;
    tree->folderWith("/r/.hidden", {FakeTree::file("no", ino++)});
    for (int i = 0; i < 12; ++i) {
        const std::string name = "f" + std::to_string(i);
        top.push_back(FakeTree::folder(name, ino++));
        tree->folderWith("/r/" + name, {FakeTree::file("x", ino++), FakeTree::folder("in", ino++)});
        tree->folderWith("/r/" + name + "/in", {FakeTree::file("y", ino++)});
        for (const auto* hit : {"", "/x", "/in", "/in/y"}) expected.push_back(name + hit);
        expectedListed.push_back("/r/" + name);
        expectedListed.push_back("/r/" + name + "/in");
    }
    tree->folderWith("/r", top);
    const Outcome out = drain(start(all()));
    ASSERT_FALSE(out.error);
    EXPECT_EQ(out.hits(), expected);
    ASSERT_TRUE(out.end());
    EXPECT_EQ(out.end()->directoriesVisited, 25);
    auto listed = tree->listed();
    std::sort(listed.begin(), listed.end());
    std::sort(expectedListed.begin(), expectedListed.end());
    EXPECT_EQ(listed, expectedListed);
}

TEST_F(FakeWalkTest, AStopDuringTheRootListingEndsTheStreamWithoutEndOrError) {
    tree->folderWith("/r", {FakeTree::file("a", 2)});
    tree->hang("/r");
    auto stream = start(all());
    ASSERT_TRUE(tree->waitForHanging(1));
    std::stop_source stop;
    stop.request_stop();
    auto next = stream.next(stop.get_token());
    ASSERT_TRUE(next);
    EXPECT_FALSE(next->has_value());
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::search
