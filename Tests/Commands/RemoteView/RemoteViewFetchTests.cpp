// Fetching whole copies of server files through the real operation runner, file-operation queue
// and job tracker, from an in-memory server behind an SFTP endpoint into a real view-copy cache.

#include "Commands/Jobs/JobTracker.h"
#include "Commands/Jobs/RunnerFixture.h"
#include "Commands/RemoteView/RemoteViewFetch.h"
#include "Commands/RemoteView/ViewCopyCache.h"
#include "Commands/Workspace/SpaceBook.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/RoutingFileSystem.h"
#include "FileKitCore/Support/MemoryFileSystem.h"
#include "FileOps/Queue/FileOperationQueue.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <condition_variable>
#include <set>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::commands;
using namespace zorvik::commands::testing;
using namespace zorvik::filekitcore;
using zorvik::fileops::FileOperationQueue;

// A server that may claim other sizes than it holds, and whose reads of some files wait until
// they are let through or stopped.
class SizedServer final : public zorvik::testsupport::MemoryFileSystem {
public:
    std::mutex mutex;
    std::condition_variable_any changed;
    std::map<std::string, std::int64_t> claimed;
    std::set<std::string> held;

    FSResult<FileItem> stat(const FSPath& path) override {
        auto item = MemoryFileSystem::stat(path);
        std::lock_guard lock(mutex);
        if (item && claimed.contains(path.posix())) item->logicalSize = item->physicalSize = claimed[path.posix()];
        return item;
    }
    void release(const std::string& posix) {
        std::lock_guard lock(mutex);
        held.erase(posix);
        changed.notify_all();
    }
    BlockStream readContents(const FSPath& file) override {
        auto inner = std::make_shared<BlockStream>(MemoryFileSystem::readContents(file));
        auto first = std::make_shared<bool>(true);
        return makePullStream<Block>([this, inner, first, posix = file.posix()](std::stop_token stop) -> StreamNext<Block> {
            if (std::exchange(*first, false)) {
                std::unique_lock lock(mutex);
                changed.wait(lock, stop, [&] { return !held.contains(posix); });
            }
            return inner->next(stop);
        });
    }
};

class Remotes final : public RemoteBackendRegistry {
public:
    std::shared_ptr<FileSystem> server;
    std::shared_ptr<FileSystem> remoteFileSystem(const SFTPConnectionID&) override { return server; }
};

class RemoteViewFetchTest : public RunnerFixture {
protected:
    ManualClock clock;
    std::shared_ptr<SizedServer> server = std::make_shared<SizedServer>();
    std::shared_ptr<RoutingFileSystem> routing;
    std::shared_ptr<FileOperationQueue> queue = FileOperationQueue::make({});
    std::shared_ptr<JobTracker> tracker;
    std::shared_ptr<ViewCopyCache> cache;
    SFTPConnectionID connection;

    RemoteViewFetchTest() {
        auto remotes = std::make_shared<Remotes>();
        remotes->server = server;
        routing = std::make_shared<RoutingFileSystem>(std::shared_ptr<FileSystem>(fs), remotes);
        store->servicesValue.fileSystem = routing;
        store->servicesValue.queue = queue;
        tracker = JobTracker::make(queue, std::chrono::milliseconds(250), clock, main);
        store->tracker = tracker.get();
        tracker->setOnJobTerminal([this](const TrackedJob& job, const std::shared_ptr<const zorvik::fileops::Journal>&) {
            store->viewing.erase(job.id);
        });
        ViewCopyCache::Options options;
        options.freeSpace = [](const std::string&) { return std::optional<std::int64_t>(); };
        options.book = std::make_shared<SpaceBook>([](const std::string& p) { return zorvik::fileops::VolumeKey::plain(p); });
        cache = std::make_shared<ViewCopyCache>(path("cache/RemoteView").posix(), routing, std::move(options));
        store->cache = cache;
    }
    ~RemoteViewFetchTest() override {
        for (const auto& job : tracker->jobs()) queue->awaitCompletion(job.id);
    }
    FSPath remote(const std::string& name) const { return FSPath(FSEndpoint::sftp(connection), "/srv/" + name); }
    void put(const std::string& name, const std::string& bytes, std::optional<std::int64_t> claimed = {}) {
        server->putFile(remote(name), bytes);
        std::lock_guard lock(server->mutex);
        if (claimed) server->claimed[remote(name).posix()] = *claimed;
    }
    // Runs the fetch to its answer, driving the main thread and the tracker's polls.
    std::optional<RemoteViewFetch::Copies> fetch(std::vector<FSPath> paths) {
        std::optional<std::optional<RemoteViewFetch::Copies>> answer;
        RemoteViewFetch::fetchWholeCopies(env(), std::move(paths), [&](auto copies) { answer = std::move(copies); });
        drive([&] { return answer.has_value(); });
        return answer.value_or(std::nullopt);
    }
    void drive(const std::function<bool()>& done) {
        runUntil([&] {
            if (done()) return true;
            clock.advance(std::chrono::milliseconds(250));
            return false;
        });
    }
    std::vector<std::string> jobTitles() const {
        std::vector<std::string> titles;
        for (const auto& job : tracker->jobs()) titles.push_back(job.title);
        return titles;
    }
};

TEST_F(RemoteViewFetchTest, AFileIsDownloadedByAQueuedJobAndThenReusedFromTheCache) {
    put("notes.txt", "hello");
    auto copies = fetch({remote("notes.txt")});
    ASSERT_TRUE(copies);
    ASSERT_EQ(copies->size(), 1u);
    EXPECT_EQ((*copies)[0].first, remote("notes.txt"));
    const std::string url = (*copies)[0].second;
    EXPECT_TRUE(url.starts_with(cache->rootPath() + "/"));
    EXPECT_EQ(read(std::filesystem::relative(url, temp.path()).string()), "hello");
    struct stat st {};
    ASSERT_EQ(::stat(url.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    EXPECT_TRUE(presenter->confirms.empty());
    EXPECT_EQ(jobTitles(), std::vector<std::string>{"Lade notes.txt zum Ansehen"});
    EXPECT_TRUE(store->viewFetchesInFlight().empty());

    auto again = fetch({remote("notes.txt")});
    ASSERT_TRUE(again);
    EXPECT_EQ((*again)[0].second, url);
    EXPECT_EQ(jobTitles().size(), 1u) << "a cached copy needs no job";
    EXPECT_EQ(cache->reservationCount(), 0u);
}

TEST_F(RemoteViewFetchTest, TheQuestionComesFromOneHundredMebibytes) {
    // The server claims the size; the bytes that arrive are few, so a download that goes ahead
    // fails.
    put("under.bin", "12345", 104'857'599);
    put("at.bin", "12345", 104'857'600);
    EXPECT_FALSE(RemoteViewFetch::needsConfirmation(104'857'599));
    EXPECT_TRUE(RemoteViewFetch::needsConfirmation(104'857'600));

    EXPECT_FALSE(fetch({remote("under.bin")}));
    EXPECT_TRUE(presenter->confirms.empty());
    EXPECT_EQ(jobTitles(), std::vector<std::string>{"Lade under.bin zum Ansehen"});
    ASSERT_EQ(store->posted.size(), 1u);
    EXPECT_TRUE(store->posted.back().text.starts_with("under.bin ließ sich nicht laden")) << store->posted.back().text;
    EXPECT_TRUE(store->posted.back().isFailure);
    EXPECT_EQ(store->posted.back().duration, std::chrono::seconds(6));

    EXPECT_FALSE(fetch({remote("at.bin")}));  // declined: nothing said, nothing queued
    ASSERT_EQ(presenter->confirms.size(), 1u);
    const auto& question = presenter->confirms.front();
    EXPECT_TRUE(question.title.starts_with("at.bin ist ")) << question.title;
    EXPECT_TRUE(question.title.ends_with(" groß und liegt auf " + connection.description() +
                                         ". Zum Ansehen herunterladen?"))
        << question.title;
    EXPECT_EQ(question.proceedTitle, "Herunterladen");
    EXPECT_FALSE(question.destructive);
    EXPECT_EQ(store->posted.size(), 1u);
    EXPECT_EQ(jobTitles().size(), 1u);
    EXPECT_EQ(cache->reservationCount(), 0u);

    // Three files ask once in the count form; two of them stay below the threshold.
    for (auto name : {"a", "b", "c"}) put(name, "1", 40'000'000);
    EXPECT_FALSE(fetch({remote("a"), remote("b"), remote("c")}));
    ASSERT_EQ(presenter->confirms.size(), 2u);
    EXPECT_TRUE(presenter->confirms.back().title.starts_with("3 Objekte sind zusammen ")) << presenter->confirms.back().title;
    presenter->confirmScript = {};
    fetch({remote("a"), remote("b")});
    EXPECT_EQ(presenter->confirms.size(), 2u);
}

TEST_F(RemoteViewFetchTest, FoldersAreLeftOutAndAFetchInFlightIsNotRepeated) {
    put("file.txt", "data");
    server->put(remote("folder"), {FileKind::directory, {}, 040755, {}});
    server->put(remote("other"), {FileKind::directory, {}, 040755, {}});

    EXPECT_FALSE(fetch({remote("folder"), remote("other")}));
    ASSERT_EQ(store->posted.size(), 1u);
    EXPECT_EQ(store->posted[0].text, "folder ist keine Datei.");
    EXPECT_FALSE(store->posted[0].isFailure);

    auto mixed = fetch({remote("folder"), remote("file.txt")});
    ASSERT_TRUE(mixed);
    ASSERT_EQ(mixed->size(), 1u);
    EXPECT_EQ((*mixed)[0].first, remote("file.txt"));

    // The same path asked again while its download runs: the second fetch ends at once, silently.
    put("slow.txt", "slow");
    server->held.insert(remote("slow.txt").posix());
    std::optional<std::optional<RemoteViewFetch::Copies>> first;
    RemoteViewFetch::fetchWholeCopies(env(), {remote("slow.txt")}, [&](auto copies) { first = std::move(copies); });
    drive([&] { return store->viewFetchesInFlight().contains(remote("slow.txt")); });
    std::optional<std::optional<RemoteViewFetch::Copies>> second;
    RemoteViewFetch::fetchWholeCopies(env(), {remote("slow.txt")}, [&](auto copies) { second = std::move(copies); });
    ASSERT_TRUE(second.has_value());
    EXPECT_FALSE(*second);
    EXPECT_EQ(store->posted.size(), 1u);
    server->release(remote("slow.txt").posix());
    drive([&] { return first.has_value(); });
    ASSERT_TRUE(*first);
    EXPECT_TRUE(store->viewFetchesInFlight().empty());
}

TEST_F(RemoteViewFetchTest, CancellingTheSecondOfThreeDownloadsKeepsTheFirstAndGivesTheThirdBack) {
    for (auto name : {"1.txt", "2.txt", "3.txt"}) put(name, name);
    server->held.insert(remote("2.txt").posix());
    std::optional<std::optional<RemoteViewFetch::Copies>> answer;
    RemoteViewFetch::fetchWholeCopies(env(), {remote("1.txt"), remote("2.txt"), remote("3.txt")},
                                      [&](auto copies) { answer = std::move(copies); });
    drive([&] { return jobTitles().size() == 2; });
    EXPECT_EQ(cache->reservationCount(), 2u) << "the second and the third";
    tracker->cancel(tracker->jobs().back().id);
    drive([&] { return answer.has_value(); });
    EXPECT_FALSE(*answer);
    EXPECT_TRUE(store->posted.empty()) << "the user cancelled";
    EXPECT_EQ(jobTitles().size(), 2u) << "no job for the third file";
    EXPECT_EQ(cache->reservationCount(), 0u);
    auto first = cache->cachedCopy(remote("1.txt"), RemoteCopyKind::whole(), false);
    ASSERT_TRUE(first && *first) << "the first copy stays";
    EXPECT_FALSE(cache->cachedCopy(remote("3.txt"), RemoteCopyKind::whole(), false).value());
}

TEST_F(RemoteViewFetchTest, WithoutACacheNothingIsFetched) {
    store->cache = nullptr;
    put("x", "x");
    EXPECT_FALSE(fetch({remote("x")}));
    ASSERT_EQ(store->posted.size(), 1u);
    EXPECT_EQ(store->posted[0].text, "Server-Dateien lassen sich gerade nicht ansehen.");
    EXPECT_FALSE(store->posted[0].isFailure);
    EXPECT_TRUE(tracker->jobs().empty());
}

}  // namespace ZORVIK_UNITY_ID
