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
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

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

// A mount of the file system in a fresh folder, served by its own loop thread.
class FuseMount {
public:
    explicit FuseMount(const char* subtype) {
        char pattern[] = "/tmp/zorvik-fuse-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) return;
        point_ = pattern;
        static const fuse_operations operations = [] {
            fuse_operations ops{};
            ops.getattr = getattr;
            ops.readdir = readdir;
            ops.open = open;
            ops.read = read;
            ops.init = init;
            return ops;
        }();
        struct fuse_args args = FUSE_ARGS_INIT(0, nullptr);
        fuse_opt_add_arg(&args, "zorvik-fuse-test");
        if (subtype != nullptr) {
            fuse_opt_add_arg(&args, "-o");
            fuse_opt_add_arg(&args, (std::string("subtype=") + subtype).c_str());
        }
        fuse_ = fuse_new(&args, &operations, sizeof operations, &gate);
        fuse_opt_free_args(&args);
        if (fuse_ == nullptr) return;
        if (fuse_mount(fuse_, point_.c_str()) != 0) {
            fuse_destroy(fuse_);
            fuse_ = nullptr;
            return;
        }
        mounted_ = true;
        loop_ = std::thread([this] {
            struct fuse_loop_config* config = fuse_loop_cfg_create();
            fuse_loop_mt(fuse_, config);
            fuse_loop_cfg_destroy(config);
        });
    }
    ~FuseMount() {
        gate.release();
        if (mounted_) {
            // The kernel side goes first: the loop ends once the connection is gone (after the
            // last open descriptor of an abandoned read is closed), then the session is torn down.
            ::umount2(point_.c_str(), MNT_DETACH);
            loop_.join();
            fuse_unmount(fuse_);
            fuse_destroy(fuse_);
        }
        if (!point_.empty()) ::rmdir(point_.c_str());
    }

    bool mounted() const { return mounted_; }
    FSPath file() const { return FSPath::local(point_ + "/slow"); }

    Gate gate;

private:
    std::string point_;
    struct fuse* fuse_ = nullptr;
    bool mounted_ = false;
    std::thread loop_;
};

// Each test serves its FUSE file system in a fresh process of its own under a watchdog: a server
// that stops answering (or a read that is no longer refused) fails the test instead of holding
// the whole run, and the process takes its mount along when it ends.
void runIsolated(const std::function<void()>& body) {
    zorvik::localfs::writetests::runInFreshProcess(body, std::chrono::seconds(120));
}

TEST(LocalFSFuseReading, CancellingWhileALocalReadBlocksEndsAtOnce) {
    runIsolated([] {
        FuseMount mount(nullptr);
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

TEST(LocalFSFuseReading, BlockedShareReadTimesOutAndRefusesTheShareUntilItReturns) {
    runIsolated([] {
        FuseMount mount("sshfs");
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
