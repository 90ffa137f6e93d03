// A search below a mounted file system whose listing of one folder hangs until the test lets it go.

#include <gtest/gtest.h>

#ifdef ZORVIK_HAVE_FUSE3

#define FUSE_USE_VERSION 312
#include <fuse3/fuse.h>

#include "Search/SearchEngine.h"
#include "Search/SearchQuery.h"

#include "FileKitCore/Concurrency/Clock.h"
#include "LocalFS/LocalFS.h"
#include "Support/FuseMount.h"
#include "Support/PrivateMountNamespace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace zorvik::search {
namespace ZORVIK_UNITY_ID {

using namespace std::chrono_literals;

struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    bool entered = false;

    bool waitUntilEntered() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 20s, [&] { return entered; });
    }
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
};

Gate& gateOf() { return *static_cast<Gate*>(fuse_get_context()->private_data); }

int getattr(const char* path, struct stat* st, struct fuse_file_info*) {
    std::memset(st, 0, sizeof *st);
    if (std::strcmp(path, "/") == 0 || std::strcmp(path, "/slow") == 0) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    if (std::strcmp(path, "/fast.txt") == 0) {
        st->st_mode = S_IFREG | 0444;
        st->st_nlink = 1;
        return 0;
    }
    return -ENOENT;
}

int readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, struct fuse_file_info*, enum fuse_readdir_flags) {
    const auto none = static_cast<fuse_fill_dir_flags>(0);
    if (std::strcmp(path, "/slow") == 0) {
        Gate& gate = gateOf();
        std::unique_lock lock(gate.mutex);
        gate.entered = true;
        gate.changed.notify_all();
        gate.changed.wait(lock, [&] { return gate.released; });
        fill(buffer, ".", nullptr, 0, none);
        fill(buffer, "..", nullptr, 0, none);
        return 0;
    }
    if (std::strcmp(path, "/") != 0) return -ENOENT;
    fill(buffer, ".", nullptr, 0, none);
    fill(buffer, "..", nullptr, 0, none);
    fill(buffer, "fast.txt", nullptr, 0, none);
    fill(buffer, "slow", nullptr, 0, none);
    return 0;
}

void* init(struct fuse_conn_info*, struct fuse_config*) { return fuse_get_context()->private_data; }

TEST(FuseListing, AFolderWhoseListingHangsTimesOutAndTheRunStillEnds) {
    ASSERT_TRUE(zorvik::testsupport::testProgramMountsArePrivate) << "needs a private mount namespace (root)";
    char pattern[] = "/tmp/zorvik-search-fuse-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string point = pattern;
    Gate gate;
    {
        static const fuse_operations operations = [] {
            fuse_operations ops{};
            ops.getattr = getattr;
            ops.readdir = readdir;
            ops.init = init;
            return ops;
        }();
        zorvik::testsupport::FuseMount mount(point, operations, &gate);
        ASSERT_TRUE(mount.mounted());
        auto clock = std::make_shared<filekitcore::ManualClock>();
        SearchQuery query(filekitcore::FSPath::local(point));
        query.namePattern = "*";
        auto stream = SearchEngine::run(query, std::make_shared<localfs::LocalFS>(nullptr), std::chrono::hours(1),
                                        SearchEngine::defaultListTimeout, SearchEngine::defaultRegexMatchTimeout, clock);
        ASSERT_TRUE(gate.waitUntilEntered());
        ASSERT_TRUE(clock->waitForSleeperUntil(filekitcore::ClockInstant{} + SearchEngine::defaultListTimeout, 20s));
        clock->advance(SearchEngine::defaultListTimeout);
        std::optional<SearchSummary> end;
        std::int64_t hits = 0;
        while (auto next = stream.next()) {
            if (!*next) break;
            if (const auto* summary = std::get_if<SearchSummary>(&**next)) end = *summary;
            if (std::holds_alternative<SearchHit>(**next)) ++hits;
        }
        gate.release();
        ASSERT_TRUE(end);
        EXPECT_EQ(hits, 2);
        EXPECT_EQ(end->skippedDirectories,
                  (std::vector<SkippedDirectory>{SkippedDirectory{filekitcore::FSPath::local(point + "/slow"), ETIMEDOUT,
                                                                  SkippedDirectory::Reason::timedOut}}));
    }
    ::rmdir(point.c_str());
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::search

#endif
