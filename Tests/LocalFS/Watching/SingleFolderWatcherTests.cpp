#include "LocalFS/Watching/SingleFolderWatcher.h"

#include "LocalFS/Watching/EventStreamWatcher.h"
#include "LocalFS/Support/ChildProcess.h"

#include "LocalFS/Support/WatchTestSupport.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/resource.h>

#include <atomic>
#include <future>
#include <mutex>
#include <vector>

namespace zorvik::localfs {
namespace ZORVIK_UNITY_ID {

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

// Uses up every free descriptor of the process; answers them for giving back.
std::vector<int> exhaustDescriptors() {
    struct rlimit few {256, 256};
    ::setrlimit(RLIMIT_NOFILE, &few);
    std::vector<int> taken;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
    return taken;
}

void giveBack(std::vector<int>& taken, std::size_t count) {
    for (; count > 0 && !taken.empty(); --count) {
        ::close(taken.back());
        taken.pop_back();
    }
}

TEST(WatcherWakeUp, WatchersStopEvenWhenNoWakeUpDescriptorCouldBeMade) {
    // Forks: the test runs in a process of its own, which no earlier test has left threads in.
    writetests::runInFreshProcess([&] {
        TempFolder folder;
        const FSPath path = FSPath::local(folder.path());
        // The wake-up descriptor fails (EMFILE); the folder's own descriptors succeed afterwards.
        auto single = writetests::runInChild([&] {
            int ends[2];
            if (::pipe2(ends, O_CLOEXEC) != 0) return 2;
            auto taken = exhaustDescriptors();
            SingleFolderWatcher watcher(path, [&](const std::string&) { return ends[0]; }, [](int fd) { ::close(fd); });
            const bool started = watcher.start();
            giveBack(taken, taken.size());
            watcher.stop();
            return started ? 1 : 0;  // without a wake-up it must not start
        }, std::chrono::seconds(20));
        EXPECT_FALSE(single.timedOut) << "stop() hung";
        EXPECT_TRUE(single.exited && single.code == 0) << "code " << single.code;

        auto stream = writetests::runInChild([&] {
            auto taken = exhaustDescriptors();
            EventStreamWatcher watcher(path, std::chrono::milliseconds(10), std::nullopt);
            giveBack(taken, 16);
            watcher.start();
            if (!watcher.waitUntilArmed(std::chrono::seconds(10))) return 3;
            const bool polling = watcher.isPolling();
            giveBack(taken, taken.size());
            watcher.stop();
            return polling ? 0 : 1;  // polling took over
        }, std::chrono::seconds(20));
        EXPECT_FALSE(stream.timedOut) << "stop() hung";
        EXPECT_TRUE(stream.exited && stream.code == 0) << "code " << stream.code;
    }, std::chrono::seconds(120));
}

}  // namespace
}  // namespace zorvik::localfs
