// Reading from a mounted file system whose reads block until the test releases them.

#include "LocalFS/LocalFS.h"
#include "LocalFS/LocalFSReading.h"
#include "LocalFSTestSupport.h"
#include "LocalFS/Support/ChildProcess.h"

#include <gtest/gtest.h>

#ifdef ZORVIK_HAVE_FUSE3

#define FUSE_USE_VERSION 312
#include "FileKitCore/Remote/NetShareLimits.h"
#include "VolumeTopology/NetworkShare.h"
#include "VolumeTopology/VolumeTopologyCache.h"

#include <fuse3/fuse.h>
#include "Support/FuseMount.h"
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

using namespace zorvik::filekitcore;
using namespace zorvik::localfs;
using namespace zorvik::localfs::testing;

namespace ZORVIK_UNITY_ID {

constexpr off_t kSlowSize = 600 * 1024;

// The file system's state: reads of "/slow" wait until released.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    int entered = 0;

    bool waitUntilEntered(std::chrono::seconds limit = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return entered > 0; });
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
    if (std::strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    if (std::strcmp(path, "/slow") == 0) {
        st->st_mode = S_IFREG | 0444;
        st->st_nlink = 1;
        st->st_size = kSlowSize;
        return 0;
    }
    return -ENOENT;
}

int readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, struct fuse_file_info*, enum fuse_readdir_flags) {
    if (std::strcmp(path, "/") != 0) return -ENOENT;
    fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buffer, "slow", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    return 0;
}

int open(const char* path, struct fuse_file_info* fi) {
    if (std::strcmp(path, "/slow") != 0) return -ENOENT;
    fi->direct_io = 1;  // every read reaches this file system
    return 0;
}

int read(const char*, char* buffer, size_t size, off_t offset, struct fuse_file_info*) {
    Gate& gate = gateOf();
    {
        std::unique_lock lock(gate.mutex);
        ++gate.entered;
        gate.changed.notify_all();
        gate.changed.wait(lock, [&] { return gate.released; });
    }
    if (offset >= kSlowSize) return 0;
    const size_t n = std::min<size_t>(size, static_cast<size_t>(kSlowSize - offset));
    std::memset(buffer, 'z', n);
    return static_cast<int>(n);
}

void* init(struct fuse_conn_info*, struct fuse_config* config) {
    config->direct_io = 1;
    return fuse_get_context()->private_data;
}

// A fresh folder under /tmp, removed again (once nothing is mounted on it) at the end.
struct MountPoint {
    std::string path;
    MountPoint() {
        char pattern[] = "/tmp/zorvik-fuse-XXXXXX";
        if (::mkdtemp(pattern) != nullptr) path = pattern;
    }
    ~MountPoint() {
        if (!path.empty()) ::rmdir(path.c_str());
    }
};

const fuse_operations& slowOperations() {
    static const fuse_operations operations = [] {
        fuse_operations ops{};
        ops.getattr = getattr;
        ops.readdir = readdir;
        ops.open = open;
        ops.read = read;
        ops.init = init;
        return ops;
    }();
    return operations;
}

std::vector<std::string> subtypeOption(const char* subtype) {
    if (subtype == nullptr) return {};
    return {std::string("subtype=") + subtype};
}

// The file system mounted in a fresh folder; blocked reads are released before it goes.
class SlowMount {
public:
    explicit SlowMount(const char* subtype) : mount_(point_.path, slowOperations(), &gate, subtypeOption(subtype)) {}
    ~SlowMount() { gate.release(); }

    bool mounted() const { return !point_.path.empty() && mount_.mounted(); }
    FSPath file() const { return FSPath::local(point_.path + "/slow"); }

    Gate gate;

private:
    MountPoint point_;
    zorvik::testsupport::FuseMount mount_;
};

// Each test serves its FUSE file system in a fresh process of its own under a watchdog: a server
// that stops answering (or a read that is no longer refused) fails the test instead of holding
// the whole run, and the process takes its mount along when it ends.
void runIsolated(const std::function<void()>& body) {
    zorvik::localfs::writetests::runInFreshProcess(body, std::chrono::seconds(120));
}

TEST(LocalFSFuseReading, CancellingWhileALocalReadBlocksEndsAtOnce) {
    runIsolated([] {
        SlowMount mount(nullptr);
        if (!mount.mounted()) GTEST_SKIP() << "cannot mount a FUSE file system here";
        LocalFS fs(std::make_shared<zorvik::volumetopology::VolumeTopologyCache>());

        std::stop_source stop;
        DrainedBlocks result;
        std::jthread consumer([&] { result = drain(fs.readContents(mount.file()), stop.get_token()); });
        ASSERT_TRUE(mount.gate.waitUntilEntered());
        stop.request_stop();
        consumer.join();  // returns while the read still blocks
        EXPECT_FALSE(result.error);
        EXPECT_TRUE(result.sizes.empty());
    });
}

// A FUSE server may never answer: its files are left to the stream, whose consumer can walk away.
TEST(LocalFSFuseReading, FilesOnAFuseMountAreNotReadDirectly) {
    runIsolated([] {
        SlowMount mount(nullptr);
        if (!mount.mounted()) GTEST_SKIP() << "cannot mount a FUSE file system here";
        LocalFS fs(std::make_shared<zorvik::volumetopology::VolumeTopologyCache>());
        bool called = false;
        EXPECT_FALSE(fs.readDirectly(mount.file(), [&](std::span<const std::uint8_t>) { return called = true; }));
        EXPECT_FALSE(called);
    });
}

TEST(LocalFSFuseReading, BlockedShareReadTimesOutAndRefusesTheShareUntilItReturns) {
    runIsolated([] {
        SlowMount mount("sshfs");
        if (!mount.mounted()) GTEST_SKIP() << "cannot mount a FUSE file system here";
        auto topology = std::make_shared<zorvik::volumetopology::VolumeTopologyCache>();
        auto mountInfo = topology->mount(mount.file());
        ASSERT_TRUE(mountInfo) << mountInfo.error().describe();
        if (!zorvik::volumetopology::isNetworkShare(*mountInfo))
            GTEST_SKIP() << "the mount's type " << mountInfo->fsTypeName << " does not count as a network share";
        const std::string key = mountInfo->mountPoint.posix();

        auto clock = std::make_shared<ManualClock>();
        LocalFS fs(topology, LocalFS::standardBatchSize, LocalFS::standardFlushInterval, nullptr, nullptr, clock);
        DrainedBlocks first;
        std::jthread consumer([&] { first = drain(fs.readContents(mount.file())); });
        ASSERT_TRUE(mount.gate.waitUntilEntered());
        ASSERT_TRUE(clock->waitForSleepers(1, std::chrono::seconds(20)));
        clock->advance(NetShareLimits::active().networkReadDeadline);
        consumer.join();
        ASSERT_TRUE(first.error);
        EXPECT_EQ(*first.error, AnyError(ReadError::posix(ETIMEDOUT, mount.file())));

        auto refused = drain(fs.readContents(mount.file()));
        ASSERT_TRUE(refused.error);
        EXPECT_EQ(refused.error->errnoValue(), ETIMEDOUT);

        mount.gate.release();
        ASSERT_TRUE(eventually([&] { return NetworkReadGate::shared().stuckCount(key) == 0; }));
        auto again = drain(fs.readContents(mount.file()));
        EXPECT_FALSE(again.error);
        std::size_t total = 0;
        for (auto size : again.sizes) total += size;
        EXPECT_EQ(total, static_cast<std::size_t>(kSlowSize));
    });
}

#else

TEST(LocalFSFuseReading, NeedsLibfuse3) { GTEST_SKIP() << "built without libfuse3: no FUSE reading tests"; }

#endif

}  // namespace ZORVIK_UNITY_ID
