#include "FileKitCore/Concurrency/MainQueue.h"
#include "NetShares/GioThread.h"
#include "NetShares/MountEvents.h"
#include "NetShares/SystemUnmounter.h"
#include "Support/PrivateMountNamespace.h"
#include "VolumeTopology/VolumeUsers.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

extern char** environ;

namespace ZORVIK_UNITY_ID {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zorvik::filekitcore::ManualMainQueue;
using zorvik::netshares::MountEvents;
using zorvik::netshares::SystemUnmounter;
using zorvik::volumetopology::ProcVolumeUsers;
using zorvik::volumetopology::UnmountOutcome;
using zorvik::volumetopology::VolumeUser;

// A tmpfs of the test's own in this program's private mount namespace.
struct TmpfsMount {
    TmpfsMount() {
        char pattern[] = "/tmp/zorvik-unmount-XXXXXX";
        point = ::mkdtemp(pattern);
        mounted = zorvik::testsupport::testProgramMountsArePrivate &&
                  ::mount("tmpfs", point.c_str(), "tmpfs", 0, "size=1m") == 0;
    }
    ~TmpfsMount() {
        ::umount2(point.c_str(), MNT_DETACH);
        ::rmdir(point.c_str());
    }
    std::string point;
    bool mounted = false;
};

// A child sleeping with its working folder on the volume; killed when the holder goes.
struct BusyChild {
    explicit BusyChild(const std::string& folder) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        char sleepPath[] = "/bin/sleep";
        char seconds[] = "1000";
        char* argv[] = {sleepPath, seconds, nullptr};
        ::posix_spawn(&pid, sleepPath, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~BusyChild() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    pid_t pid = 0;
};

TEST(SystemUnmounter, KernelMountsBusyAndFree) {
    EXPECT_EQ(SystemUnmounter::forEject()->timeout(), 10s);
    TmpfsMount volume;
    if (!volume.mounted) GTEST_SKIP() << "mounting a tmpfs needs root";
    SystemUnmounter unmounter(10s);
    {
        BusyChild child(volume.point);
        ASSERT_GT(child.pid, 0);
        // Wait until the child is in the folder (its cwd link names it).
        const std::string cwd = "/proc/" + std::to_string(child.pid) + "/cwd";
        for (int i = 0; i < 2000 && fs::read_symlink(cwd).string() != volume.point; ++i) ::usleep(1000);
        std::ofstream(volume.point + "/open.txt") << "x";
        const int open = ::open((volume.point + "/open.txt").c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_EQ(unmounter.unmount(volume.point + "/"), UnmountOutcome::refused(EBUSY));
        // The child is named; this process, which holds a file open there, is not.
        EXPECT_EQ(ProcVolumeUsers().users(volume.point), (std::vector<VolumeUser>{{child.pid, "sleep"}}));
        ::close(open);
    }
    EXPECT_EQ(unmounter.unmount(volume.point), UnmountOutcome::unmounted());
    EXPECT_EQ(unmounter.unmount(volume.point), UnmountOutcome::refused(EINVAL));
    EXPECT_EQ(unmounter.unmount(volume.point + "/missing"), UnmountOutcome::refused(ENOENT));
}

TEST(SystemUnmounter, AGvfsFolderThatIsNoMountIsRefused) {
    char pattern[] = "/tmp/zorvik-gvfs-XXXXXX";
    const std::string gvfs = ::mkdtemp(pattern);
    fs::create_directory(gvfs + "/smb-share:server=nas,share=s");
    SystemUnmounter unmounter(10s, zorvik::filekitcore::ContinuousClock::shared(), gvfs);
    EXPECT_EQ(unmounter.unmount(gvfs + "/smb-share:server=nas,share=s"), UnmountOutcome::refused(ENOENT));
    fs::remove_all(gvfs);
}

TEST(SystemUnmounter, NoAnswerByTheDeadlineIsTimedOut) {
    char pattern[] = "/tmp/zorvik-gvfs-XXXXXX";
    const std::string gvfs = ::mkdtemp(pattern);
    // The GIO thread is kept busy, so the unmount gets no answer until the test lets it go.
    std::promise<void> release;
    auto held = release.get_future().share();
    zorvik::netshares::GioThread::shared().post([held] { held.wait(); });
    zorvik::filekitcore::ManualClock clock;
    SystemUnmounter unmounter(10s, clock, gvfs);
    std::optional<UnmountOutcome> outcome;
    std::thread unmounting([&] { outcome = unmounter.unmount(gvfs + "/smb-share:server=nas,share=s"); });
    EXPECT_TRUE(clock.waitForSleeperUntil(clock.now() + 10s, 10s));
    clock.advance(10s);
    unmounting.join();
    release.set_value();
    // The abandoned unmount still runs on the GIO thread once it is free: wait until it has, so
    // that no GLib call is under way while the test program ends.
    std::promise<void> drained;
    zorvik::netshares::GioThread::shared().post([&drained] { drained.set_value(); });
    drained.get_future().wait();
    EXPECT_EQ(outcome, UnmountOutcome::timedOut());
    fs::remove_all(gvfs);
}

TEST(MountEvents, AnUnmountedKernelMountIsReportedOnTheMainQueue) {
    TmpfsMount volume;
    if (!volume.mounted) GTEST_SKIP() << "mounting a tmpfs needs root";
    ManualMainQueue queue;
    std::vector<std::string> removed;
    {
        MountEvents events(queue, [&](const std::string& point) { removed.push_back(point); });
        ASSERT_EQ(::umount2(volume.point.c_str(), 0), 0);
        for (int i = 0; i < 100 && removed.empty(); ++i) {
            if (queue.waitForWork(100ms)) queue.drain();
        }
        EXPECT_EQ(removed, std::vector<std::string>{volume.point});
    }
    // Nothing arrives once the events object is gone.
    removed.clear();
    queue.drain();
    EXPECT_TRUE(removed.empty());
}

}  // namespace ZORVIK_UNITY_ID
