#include "ArchiveFS/Backend/ArchiveFileSystem.h"
#include "ArchiveFS/Support/ArchiveFixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

namespace zorvik::archivefs {
namespace ZORVIK_UNITY_ID {

using namespace filekitcore;
using testing::ArchiveBackend;
using testing::makeArchive;
using Kind = ArchiveEntryKind;

// Counts the watch's events on a thread of its own; polls are driven by the manual clock.
class WatchCounter {
public:
    WatchCounter(ArchiveBackend& backend, const FSPath& path) : backend_(backend) {
        consumer_ = std::jthread([this, stream = backend.fs->watch(path), path](std::stop_token stop) mutable {
            while (true) {
                auto next = stream.next(stop);
                if (!next || !*next) break;
                EXPECT_EQ((*next)->path, path);
                ++count_;
            }
            ended_ = true;
        });
        EXPECT_TRUE(backend_.clock->waitForSleepers(1, std::chrono::seconds(60)));  // the first poll is done
    }
    // One more poll: the watch has compared and gone back to sleep.
    void poll() {
        backend_.clock->advance(std::chrono::seconds(1));
        EXPECT_TRUE(backend_.clock->waitForSleepers(1, std::chrono::seconds(60)));
    }
    bool reaches(int n) { return testing::eventually([&] { return count_ >= n; }) && count_ == n; }

private:
    ArchiveBackend& backend_;
    std::atomic<int> count_{0};
    std::atomic<bool> ended_{false};
    std::jthread consumer_;
};

void setMTime(const std::filesystem::path& file, std::int64_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

TEST(ArchiveChangeWatch, EachChangeOfTheFileGivesOneEvent) {
    ArchiveBackend b;
    auto file = makeArchive(b.scratch / "a.tar", {{"d/f", Kind::file, "x"}});
    auto root = b.open(file);
    WatchCounter watch(b, root.appending("d"));
    watch.poll();
    EXPECT_TRUE(watch.reaches(0));

    setMTime(file, 1'000'000'000);
    watch.poll();
    EXPECT_TRUE(watch.reaches(1));
    watch.poll();
    EXPECT_TRUE(watch.reaches(1));

    // Permissions alone: the status-change time moves (coarse clocks need a few tries).
    struct stat before {}, now {};
    ::stat(file.c_str(), &before);
    mode_t mode = 0600;
    do {
        ::chmod(file.c_str(), mode);
        mode = mode == 0600 ? 0640 : 0600;
        ::stat(file.c_str(), &now);
    } while (now.st_ctim.tv_sec == before.st_ctim.tv_sec && now.st_ctim.tv_nsec == before.st_ctim.tv_nsec);
    watch.poll();
    EXPECT_TRUE(watch.reaches(2));

    const std::string bytes = testing::readAll(file);
    std::filesystem::remove(file);
    watch.poll();
    EXPECT_TRUE(watch.reaches(3));
    b.scratch.write("a.tar", bytes);
    watch.poll();
    EXPECT_TRUE(watch.reaches(4));
}

TEST(ArchiveChangeWatch, NestedArchiveAlsoWatchesItsOuterLocalFile) {
    ArchiveBackend b;
    auto outer = makeArchive(b.scratch / "outer.tar", {{"inner.tar", Kind::file, "placeholder"}});
    auto staged = makeArchive(b.scratch / "staged/inner.tar", {{"f", Kind::file, "x"}});
    auto outerRoot = b.open(outer);
    auto inner = b.open(staged, *outerRoot.endpoint().archiveID(), outerRoot.appending("inner.tar"));
    WatchCounter watch(b, inner);
    setMTime(outer, 1'000'000'000);
    watch.poll();
    EXPECT_TRUE(watch.reaches(1));
}

TEST(ArchiveChangeWatch, EndsAtOnceForReleasedArchivesAndOtherEndpoints) {
    ArchiveBackend b;
    auto root = b.open(makeArchive(b.scratch / "a.tar", {{"f", Kind::file, "x"}}));
    b.registry->release(*root.endpoint().archiveID());
    auto released = b.fs->watch(root);
    auto next = released.next();
    ASSERT_TRUE(next);
    EXPECT_FALSE(*next);
    auto local = b.fs->watch(FSPath::local("/tmp"));
    EXPECT_FALSE(*local.next());
}

}  // namespace
}  // namespace zorvik::archivefs
