// The folder probe over real folders and links in a temp folder, with mount tables from fixture
// files; the share probe's thread with a blocking existence check and a manual clock.

#include "Terminal/Probe/TerminalTargetProbe.h"

#include "Platform/FileSystemTypes.h"
#include "Support/PrivateMountNamespace.h"
#include "Platform/TempFolder.h"
#include "VolumeTopology/MountInfo.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

using namespace zorvik;
using namespace zorvik::terminal;
using filekitcore::FSPath;
using filekitcore::ManualClock;
using zorvik::platform::testing::TempFolder;
using Mount = TerminalTargetProbe::Mount;
namespace fs = std::filesystem;
namespace Probe = zorvik::terminal::TerminalTargetProbe;

namespace ZORVIK_UNITY_ID {

Mount mount(const std::string& point, const std::string& type) {
    return Mount{point, !platform::isNetworkFileSystemType(type), type, FSPath::local(point)};
}

std::vector<Mount> fromTable(const TempFolder& temp, const std::string& text) {
    const fs::path table = temp.path() / "mountinfo";
    std::ofstream(table) << text;
    auto infos = volumetopology::MountInfo::allMounts(table.c_str(), (temp.path() / "no-uuids").string());
    EXPECT_TRUE(infos.has_value());
    return infos ? Probe::mounts(*infos) : std::vector<Mount>{};
}

TEST(TerminalTargetProbe, MountsFromTheTableAndTheLongestOneHoldingAPath) {
    TempFolder temp;
    const auto mounts = fromTable(temp,
        "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
        "30 22 0:40 / /media/u/My\\040Disk rw - vfat /dev/sdb1 rw\n"
        "31 22 0:41 / /mnt/A rw - ext4 /dev/sdc1 rw\n"
        "32 31 0:42 / /mnt/A/B rw - nfs4 srv:/x rw\n"
        "33 22 0:43 / /run/user/0/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n");
    ASSERT_EQ(mounts.size(), 5u);
    EXPECT_EQ(mounts[1], mount("/media/u/My Disk", "vfat"));
    EXPECT_FALSE(mounts[3].isLocal);
    EXPECT_EQ(mounts[4].fsTypeName, "fuse.gvfsd-fuse");

    const struct {
        const char* path;
        const char* point;  // nullptr: none
    } table[] = {
        {"/mnt/A/B/c", "/mnt/A/B"}, {"/mnt/A/B", "/mnt/A/B"}, {"/mnt/A/Bc", "/mnt/A"},
        {"/media/u/My Disk/x", "/media/u/My Disk"}, {"/etc", "/"}, {"rel/x", nullptr},
    };
    for (const auto& row : table) {
        const auto found = Probe::longestMount(FSPath::local(row.path), mounts);
        if (!row.point) {
            EXPECT_FALSE(found) << row.path;
        } else {
            ASSERT_TRUE(found) << row.path;
            EXPECT_EQ(found->point, row.point) << row.path;
        }
    }
    // Of equally long roots, the first in the table.
    const std::vector<Mount> twice{mount("/", "ext4"), mount("/m", "ext4"), mount("/m", "nfs")};
    EXPECT_TRUE(Probe::longestMount(FSPath::local("/m/x"), twice)->isLocal);
}

// The table is kept between calls; a mount and an unmount in between are seen at the next call.
TEST(TerminalTargetProbe, CurrentMountsFollowTheKernelsTable) {
    ASSERT_TRUE(zorvik::testsupport::testProgramMountsArePrivate);
    TempFolder temp;
    const std::string point = fs::canonical(temp.path()).string() + "/m";
    fs::create_directory(point);
    auto has = [&] {
        const auto mounts = Probe::currentMounts();
        return std::any_of(mounts.begin(), mounts.end(), [&](const Mount& m) { return m.point == point; });
    };
    EXPECT_FALSE(has());
    ASSERT_EQ(::mount("probe", point.c_str(), "tmpfs", 0, "size=1m"), 0);
    const bool seenMounted = has();
    const auto found = Probe::longestMount(FSPath::local(point + "/x"), Probe::currentMounts());
    ::umount2(point.c_str(), MNT_DETACH);
    EXPECT_TRUE(seenMounted);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->fsTypeName, "tmpfs");
    EXPECT_TRUE(found->isLocal);
    EXPECT_FALSE(has());
}

class ResolutionTest : public ::testing::Test {
protected:
    TempFolder temp;
    std::string base = fs::canonical(temp.path()).string();
    std::vector<Mount> local{mount("/", "ext4")};

    void folder(const std::string& rel) { fs::create_directories(base + "/" + rel); }
    void link(const std::string& rel, const std::string& destination) {
        ASSERT_EQ(::symlink(destination.c_str(), (base + "/" + rel).c_str()), 0) << rel;
    }
    std::optional<std::string> resolved(const std::string& path, const std::vector<Mount>& mounts) {
        const auto r = Probe::locallyResolvedPath(FSPath::local(path), mounts, false);
        if (!r) return std::nullopt;
        return r->posix();
    }
};

TEST_F(ResolutionTest, ResolvesAsTheShellWould) {
    folder("p/q");
    folder("p/y/z");
    folder("a/c");
    link("p/q/x", "../y");                 // relative: from the link's folder
    link("abs", base + "/p/y");            // absolute: from the root
    // A chain of eight links, and one of nine.
    folder("end");
    link("l0", base + "/end");
    for (int i = 1; i < 9; ++i) link("l" + std::to_string(i), "l" + std::to_string(i - 1));
    link("loop1", "loop2");
    link("loop2", "loop1");
    std::ofstream(base + "/file") << "f";

    const struct {
        std::string path;
        std::optional<std::string> want;
    } table[] = {
        {base + "/a/./b/../c", base + "/a/c"},
        {"/../..", "/"},
        {"/.." + base + "/a", base + "/a"},
        {base + "/p/q/x/z", base + "/p/y/z"},
        {base + "/abs/z", base + "/p/y/z"},
        {base + "/l7", base + "/end"},     // eight links
        {base + "/l8", std::nullopt},      // nine
        {base + "/loop1/x", std::nullopt},
        {base + "/missing/x", base + "/missing/x"},
        {base + "/file", base + "/file"},
        {"relative/x", std::nullopt},
    };
    for (const auto& row : table) EXPECT_EQ(resolved(row.path, local), row.want) << row.path;

    EXPECT_FALSE(Probe::locallyResolvedPath(FSPath(filekitcore::FSEndpoint::sftp(filekitcore::SFTPConnectionID()), "/a"),
                                            local, true));
}

TEST_F(ResolutionTest, NetworkFileSystemsAreNeverTouched) {
    folder("nfs/dir");
    folder("sshfs/dir");
    folder("gvfs/sftp:host=h/dir");
    folder("gvfs/smb-share:server=s,share=x/dir");
    folder("cifs/dir");
    link("tonfs", base + "/nfs/dir");
    const std::vector<Mount> mounts{mount("/", "ext4"), mount(base + "/nfs", "nfs"), mount(base + "/sshfs", "fuse.sshfs"),
                                    mount(base + "/gvfs", "fuse.gvfsd-fuse"), mount(base + "/cifs", "cifs")};
    std::atomic<int> checks{0};
    const Probe::Existence counting = [&](const FSPath& p) {
        ++checks;
        return Probe::diskExistence(p);
    };
    for (const std::string rel : {"nfs/dir", "sshfs/dir", "gvfs/sftp:host=h/dir", "tonfs", "gvfs"}) {
        const FSPath path = FSPath::local(base + "/" + rel);
        EXPECT_EQ(Probe::probe(path, mounts, Probe::networkDeadline, counting), TargetKind::unreachable) << rel;
        // The gvfs folder itself lies on the way to its shares.
        if (rel != "gvfs") {
            EXPECT_FALSE(Probe::locallyResolvedPath(path, mounts, true)) << rel;
        }
    }
    EXPECT_EQ(checks.load(), 0);
    EXPECT_EQ(Probe::liveProbeThreads(), 0u);
    // Shares resolve only where shares are allowed.
    for (const std::string rel : {"cifs/dir", "gvfs/smb-share:server=s,share=x/dir"}) {
        const FSPath path = FSPath::local(base + "/" + rel);
        EXPECT_FALSE(Probe::locallyResolvedPath(path, mounts, false)) << rel;
        EXPECT_EQ(Probe::locallyResolvedPath(path, mounts, true), path) << rel;
    }
}

TEST_F(ResolutionTest, ProbeAnswersWhatIsThere) {
    folder("dir");
    std::ofstream(base + "/file") << "f";
    const struct {
        FSPath path;
        std::optional<TargetKind> want;
    } table[] = {
        {FSPath::local(base + "/dir"), TargetKind::directory},
        {FSPath::local(base + "/file"), TargetKind::other},
        {FSPath::local(base + "/none"), std::nullopt},
        {FSPath::local("dir"), TargetKind::unreachable},
        {FSPath(filekitcore::FSEndpoint::archive(filekitcore::ArchiveID()), "/dir"), TargetKind::unreachable},
    };
    for (const auto& row : table)
        EXPECT_EQ(Probe::probe(row.path, local, Probe::networkDeadline, Probe::diskExistence), row.want) << row.path.posix();
}

// An existence check that blocks until released, counting its calls.
struct BlockingExistence {
    struct State {
        std::mutex m;
        std::condition_variable cv;
        bool released = false;
        int calls = 0;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
    Probe::Existence check() const {
        return [s = state](const FSPath&) -> std::optional<TargetKind> {
            std::unique_lock lock(s->m);
            ++s->calls;
            s->cv.notify_all();
            s->cv.wait(lock, [&] { return s->released; });
            return TargetKind::directory;
        };
    }
    void release() const {
        std::lock_guard lock(state->m);
        state->released = true;
        state->cv.notify_all();
    }
    bool waitForCalls(int n) const {
        std::unique_lock lock(state->m);
        return state->cv.wait_for(lock, std::chrono::seconds(20), [&] { return state->calls >= n; });
    }
};

bool waitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

TEST_F(ResolutionTest, AShareThatNeverAnswersCostsOneAbandonedThread) {
    folder("cifs/dir");
    folder("gvfs/smb-share:server=s,share=x/dir");
    const std::vector<Mount> mounts{mount("/", "ext4"), mount(base + "/cifs", "cifs"),
                                    mount(base + "/gvfs", "fuse.gvfsd-fuse")};
    const FSPath first = FSPath::local(base + "/cifs/dir");
    const FSPath second = FSPath::local(base + "/gvfs/smb-share:server=s,share=x/dir");
    const std::string secondKey = base + "/gvfs/smb-share:server=s,share=x";
    ManualClock clock;
    BlockingExistence hanging;

    // Two shares at once: each gets its thread, each caller gives up at the deadline.
    auto a = std::async(std::launch::async, [&] { return Probe::probe(first, mounts, Probe::networkDeadline, hanging.check(), clock); });
    auto b = std::async(std::launch::async, [&] { return Probe::probe(second, mounts, Probe::networkDeadline, hanging.check(), clock); });
    ASSERT_TRUE(clock.waitForSleepers(2, std::chrono::seconds(20)));
    ASSERT_TRUE(hanging.waitForCalls(2));
    clock.advance(std::chrono::milliseconds(249));
    EXPECT_EQ(a.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(a.get(), TargetKind::unreachable);
    EXPECT_EQ(b.get(), TargetKind::unreachable);
    EXPECT_EQ(Probe::liveProbeThreads(), 2u);
    EXPECT_TRUE(Probe::probeRunning(base + "/cifs"));
    EXPECT_TRUE(Probe::probeRunning(secondKey));

    // While the thread hangs, the next probe answers at once and starts none.
    EXPECT_EQ(Probe::probe(first, mounts, Probe::networkDeadline, hanging.check(), clock), TargetKind::unreachable);
    EXPECT_EQ(Probe::liveProbeThreads(), 2u);

    // The server answers: its late answer is dropped, and the share is free again.
    hanging.release();
    ASSERT_TRUE(waitUntil([] { return Probe::liveProbeThreads() == 0; }));
    EXPECT_FALSE(Probe::probeRunning(base + "/cifs"));
    auto c = std::async(std::launch::async, [&] { return Probe::probe(first, mounts, Probe::networkDeadline, Probe::diskExistence, clock); });
    EXPECT_EQ(c.get(), TargetKind::directory);
    auto d = std::async(std::launch::async, [&] {
        return Probe::probe(FSPath::local(base + "/cifs/none"), mounts, Probe::networkDeadline, Probe::diskExistence, clock);
    });
    EXPECT_EQ(d.get(), std::nullopt);
    ASSERT_TRUE(waitUntil([] { return Probe::liveProbeThreads() == 0; }));
}

}  // namespace ZORVIK_UNITY_ID
