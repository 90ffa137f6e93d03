#include "LocalFS/SingleFolderWatcher.h"

#include "LocalFS/Support/WatchTestSupport.h"

#include <gtest/gtest.h>
#include <sys/eventfd.h>

#include <atomic>
#include <future>
#include <mutex>
#include <vector>

namespace zorvik::localfs {
namespace {

using namespace filekitcore;
using namespace testsupport;

// Opens and closes through the real calls, recording what passes.
struct RecordingCalls {
    std::mutex mutex;
    int opens = 0;
    std::vector<int> opened;
    std::vector<int> closed;

    SingleFolderWatcher::Opener opener() {
        return [this](const std::string& posix) {
            const int fd = SingleFolderWatcher::openForEvents(posix);
            std::lock_guard lock(mutex);
            ++opens;
            if (fd >= 0) opened.push_back(fd);
            return fd;
        };
    }
    SingleFolderWatcher::Closer closer() {
        return [this](int fd) {
            {
                std::lock_guard lock(mutex);
                closed.push_back(fd);
            }
            SingleFolderWatcher::closeDescriptor(fd);
        };
    }
};

TEST(SingleFolderWatcher, ReportsChangesOfTheFolderAndClosesItsDescriptorOnce) {
    TempFolder folder;
    RecordingCalls calls;
    SingleFolderWatcher watcher(FSPath::local(folder.path()), calls.opener(), calls.closer());
    ASSERT_TRUE(watcher.start());
    EXPECT_TRUE(watcher.start());
    EXPECT_EQ(calls.opens, 1);
    ASSERT_EQ(calls.opened.size(), 1u);
    EXPECT_EQ(watcher.descriptor(), calls.opened[0]);

    writeFile(folder / "new");
    auto change = nextWithin(watcher.changes());
    ASSERT_TRUE(change.has_value());
    EXPECT_EQ(change->path, FSPath::local(folder.path()));

    watcher.stop();
    watcher.stop();
    EXPECT_EQ(watcher.descriptor(), -1);
    EXPECT_EQ(calls.closed, calls.opened);
    EXPECT_TRUE(endsWithin(watcher.changes()));
    EXPECT_FALSE(watcher.start());
    EXPECT_EQ(calls.opens, 1);
}

TEST(SingleFolderWatcher, FailedOpenDoesNotStart) {
    int closes = 0;
    SingleFolderWatcher watcher(
        FSPath::local("/nowhere"), [](const std::string&) { return -1; }, [&](int) { ++closes; });
    EXPECT_FALSE(watcher.start());
    EXPECT_EQ(watcher.descriptor(), -1);
    watcher.stop();
    EXPECT_EQ(closes, 0);
}

TEST(SingleFolderWatcher, StopDuringABlockedOpenClosesTheNewDescriptor) {
    std::promise<void> entered;
    std::promise<int> release;
    auto released = release.get_future();
    std::vector<int> closed;
    SingleFolderWatcher watcher(
        FSPath::local("/stalled/share"),
        [&](const std::string&) {
            entered.set_value();
            return released.get();
        },
        [&](int fd) {
            closed.push_back(fd);
            ::close(fd);
        });

    auto started = std::async(std::launch::async, [&] { return watcher.start(); });
    ASSERT_EQ(entered.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(watcher.start());  // an open is pending
    watcher.stop();
    EXPECT_TRUE(endsWithin(watcher.changes()));

    const int fd = ::eventfd(0, EFD_CLOEXEC);
    release.set_value(fd);
    ASSERT_EQ(started.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(started.get());
    EXPECT_EQ(closed, std::vector<int>{fd});
    EXPECT_EQ(watcher.descriptor(), -1);
}

}  // namespace
}  // namespace zorvik::localfs
