#include "VolumeTopology/LookupWorkers.h"
#include "VolumeTopology/MountInfo.h"

#include "FileKitCore/Concurrency/Clock.h"
#include "Platform/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/vfs.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zorvik::volumetopology {
namespace ZORVIK_UNITY_ID {

using filekitcore::FSPath;
using filekitcore::ManualClock;
using namespace std::chrono_literals;

// Lookups that do not return until the test lets them: a statfs on a dead server.
class HangingLookups {
public:
    // Waits (with a guard of real time) until `n` lookups are stuck inside.
    bool waitForEntered(int n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return entered_ >= n; });
    }
    int entered() {
        std::lock_guard lock(mutex_);
        return entered_;
    }
    void release(int n) {
        std::lock_guard lock(mutex_);
        permits_ += n;
        changed_.notify_all();
    }
    int hang() {
        std::unique_lock lock(mutex_);
        ++entered_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return permits_ > 0; });
        --permits_;
        return EIO;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int entered_ = 0;
    int permits_ = 0;
};

RawStatfs hangingRaw(const std::shared_ptr<HangingLookups>& hanging) {
    return [hanging](const std::string&, MountRecord&) { return hanging->hang(); };
}

RawStatfs fixedRecord(MountRecord record, std::shared_ptr<std::atomic<int>> calls = nullptr) {
    return [record, calls](const std::string&, MountRecord& out) {
        if (calls) ++*calls;
        out = record;
        return 0;
    };
}

TEST(MountLookup, FindsTheMountOfARealFolder) {
    platform::testing::TempFolder temp;
    const auto folder = temp.path() / "inner";
    std::filesystem::create_directory(folder);

    auto mount = MountInfo::forPath(FSPath::local(folder.string()), MountInfo::statfsTimeout);
    ASSERT_TRUE(mount.has_value()) << mount.error().describe();

    struct stat folderStat {}, mountStat {};
    ASSERT_EQ(::stat(folder.c_str(), &folderStat), 0);
    ASSERT_EQ(::stat(mount->mountPoint.posix().c_str(), &mountStat), 0);
    EXPECT_EQ(folderStat.st_dev, mountStat.st_dev);
    EXPECT_TRUE(FSPath::local(folder.string()).isDescendant(mount->mountPoint, true));

    struct statfs sf {};
    ASSERT_EQ(::statfs(folder.c_str(), &sf), 0);
    switch (static_cast<unsigned long>(sf.f_type)) {
    case 0xEF53: EXPECT_TRUE(mount->fsTypeName.starts_with("ext")) << mount->fsTypeName; break;
    case 0x01021994: EXPECT_EQ(mount->fsTypeName, "tmpfs"); break;
    case 0x794c7630: EXPECT_EQ(mount->fsTypeName, "overlay"); break;
    case 0x58465342: EXPECT_EQ(mount->fsTypeName, "xfs"); break;
    case 0x9123683E: EXPECT_EQ(mount->fsTypeName, "btrfs"); break;
    default: EXPECT_FALSE(mount->fsTypeName.empty()); break;
    }
    EXPECT_TRUE(mount->isLocal);

    auto proc = MountInfo::forPath(FSPath::local("/proc"), MountInfo::statfsTimeout);
    ASSERT_TRUE(proc.has_value());
    EXPECT_EQ(proc->mountPoint, FSPath::local("/proc"));
    EXPECT_EQ(proc->fsTypeName, "proc");
    EXPECT_EQ(proc->bsdName(), "");
    EXPECT_FALSE(proc->volumeUUID.has_value());

    // The mount list has the same mount.
    auto all = MountInfo::allMounts();
    ASSERT_TRUE(all.has_value());
    EXPECT_NE(std::find(all->begin(), all->end(), *proc), all->end());
}

TEST(MountLookup, FailuresNameThePath) {
    platform::testing::TempFolder temp;
    const auto missing = (temp.path() / "missing" / "x").string();
    EXPECT_EQ(MountInfo::forPath(FSPath::local(missing), MountInfo::statfsTimeout), std::unexpected(TopologyError::statfsFailed(missing, ENOENT)));

    LookupWorkers workers;
    auto calls = std::make_shared<std::atomic<int>>(0);
    const RawStatfs failing = [calls](const std::string&, MountRecord&) {
        ++*calls;
        return EACCES;
    };
    EXPECT_EQ(MountInfo::forPath(FSPath::local("/a/b"), 500ms, failing, workers), std::unexpected(TopologyError::statfsFailed("/a/b", EACCES)));
    EXPECT_EQ(calls->load(), 1);

    // Another endpoint: refused before anything is queued.
    const FSPath remote(filekitcore::FSEndpoint::sftp(filekitcore::SFTPConnectionID()), "/srv/x");
    const FSPath archive(filekitcore::FSEndpoint::archive(filekitcore::ArchiveID()), "/dir");
    LookupWorkers untouched;
    EXPECT_EQ(MountInfo::forPath(remote, 500ms, failing, untouched), std::unexpected(TopologyError::notLocal("/srv/x")));
    EXPECT_EQ(MountInfo::forPath(archive, 500ms, failing, untouched), std::unexpected(TopologyError::notLocal("/dir")));
    EXPECT_EQ(untouched.counters(), LookupWorkers::Counters{});
    EXPECT_EQ(calls->load(), 1);
}

TEST(MountLookup, HangingLookupsTimeOutAndAbandonedJobsNeverRun) {
    LookupWorkers workers;
    ManualClock clock;
    auto hanging = std::make_shared<HangingLookups>();

    // Twelve lookups at once: eight threads get stuck, four jobs wait in the queue.
    constexpr int kLookups = 12;
    std::vector<std::expected<MountInfo, TopologyError>> results(kLookups);
    std::vector<std::thread> callers;
    for (int i = 0; i < kLookups; ++i) {
        callers.emplace_back([&, i] {
            results[i] = MountInfo::forPath(FSPath::local("/net/" + std::to_string(i)), MountInfo::statfsTimeout, hangingRaw(hanging), workers, clock);
        });
    }
    ASSERT_TRUE(hanging->waitForEntered(8));
    ASSERT_TRUE(clock.waitForSleepers(kLookups, 10s));
    auto counters = workers.counters();
    EXPECT_EQ(counters.live, LookupWorkers::maxThreads);
    EXPECT_EQ(counters.queued, 4u);

    clock.advance(499ms);
    EXPECT_EQ(clock.sleeperCount(), static_cast<std::size_t>(kLookups));
    clock.advance(1ms);
    for (auto& t : callers) t.join();
    for (int i = 0; i < kLookups; ++i) EXPECT_EQ(results[i], std::unexpected(TopologyError::timedOut("/net/" + std::to_string(i))));
    EXPECT_EQ(workers.counters().queued, 0u);

    // One stuck thread comes back. Had a queued job survived, it would run on that thread before
    // the next lookup and get stuck again.
    hanging->release(1);
    const MountRecord record{"/", "/dev/vdz", "ext4", false};
    auto later = MountInfo::forPath(FSPath::local("/x"), 10s, fixedRecord(record), workers);
    ASSERT_TRUE(later.has_value()) << later.error().describe();
    EXPECT_EQ(later->mountPoint, FSPath::local("/"));
    EXPECT_EQ(hanging->entered(), 8);
    EXPECT_EQ(workers.counters().live, LookupWorkers::maxThreads);

    hanging->release(kLookups);
}

TEST(MountLookup, TimeLimitIsCutToOneHourAndAZeroLimitDoesNotWait) {
    LookupWorkers workers;
    ManualClock clock;
    auto hanging = std::make_shared<HangingLookups>();

    std::expected<MountInfo, TopologyError> result;
    std::thread caller([&] { result = MountInfo::forPath(FSPath::local("/slow"), 5h, hangingRaw(hanging), workers, clock); });
    ASSERT_TRUE(clock.waitForSleepers(1, 10s));
    clock.advance(1h);
    caller.join();
    EXPECT_EQ(result, std::unexpected(TopologyError::timedOut("/slow")));

    EXPECT_EQ(MountInfo::forPath(FSPath::local("/now"), 0ms, hangingRaw(hanging), workers, clock), std::unexpected(TopologyError::timedOut("/now")));
    EXPECT_EQ(MountInfo::forPath(FSPath::local("/now"), -3s, hangingRaw(hanging), workers, clock), std::unexpected(TopologyError::timedOut("/now")));
    hanging->release(3);
}

TEST(MountLookup, RecordsBecomeMountInfos) {
    platform::testing::TempFolder temp;
    const auto uuids = temp.path() / "by-uuid";
    std::filesystem::create_directory(uuids);
    std::filesystem::create_symlink("/dev/zvk-test-a", uuids / "0f3c9a52-1b7e-4c1d-9a0e-2f6b8d4c7e11");
    std::filesystem::create_symlink("/dev/zvk-test-b", uuids / "00000000-0000-0000-0000-000000000000");
    std::filesystem::create_symlink("/dev/zvk-test-c", uuids / "ABCD-1234");
    std::filesystem::create_symlink("../../dev/zvk-test-d", uuids / "5d2b1c3a-8e4f-4a6b-b7c8-9d0e1f2a3b4c");

    const auto info = [&](const char* source, const char* type) {
        return MountInfo::fromRecord(MountRecord{"/mnt/v", source, type, true}, uuids.string());
    };
    const auto a = info("/dev/zvk-test-a", "ext4");
    EXPECT_EQ(a.mountPoint, FSPath::local("/mnt/v"));
    EXPECT_EQ(a.deviceNode, "/dev/zvk-test-a");
    EXPECT_EQ(a.bsdName(), "zvk-test-a");
    EXPECT_TRUE(a.isLocal);
    EXPECT_TRUE(a.isReadOnly);
    EXPECT_EQ(a.volumeUUID, filekitcore::Uuid::parse("0f3c9a52-1b7e-4c1d-9a0e-2f6b8d4c7e11"));

    EXPECT_EQ(info("/dev/zvk-test-b", "ext4").volumeUUID, std::nullopt);  // all zeros
    EXPECT_EQ(a.volumeSerial, std::nullopt);
    EXPECT_EQ(info("/dev/zvk-test-b", "ext4").volumeSerial, std::nullopt);
    EXPECT_EQ(info("/dev/zvk-test-c", "vfat").volumeUUID, std::nullopt);  // no standard UUID text
    EXPECT_EQ(info("/dev/zvk-test-c", "vfat").volumeSerial, "ABCD-1234");  // but a serial
    EXPECT_EQ(info("/dev/zvk-test-x", "ext4").volumeUUID, std::nullopt);  // not listed
    EXPECT_EQ(info("/dev/zvk-test-a", "nfs4").volumeUUID, std::nullopt);  // network mounts have none

    const auto share = info("//server/share", "cifs");
    EXPECT_FALSE(share.isLocal);
    EXPECT_EQ(share.bsdName(), "");
    const auto relative = MountInfo::fromRecord(MountRecord{"/", "/dev/zvk-test-d", "ext4", false}, (temp.path() / "by-uuid").string());
    EXPECT_EQ(relative.volumeUUID, std::nullopt);  // the relative link leads into the temp folder, not to /dev
}

TEST(MountLookup, AllMountsFollowsTheTable) {
    platform::testing::TempFolder temp;
    const auto table = temp.path() / "mountinfo";
    {
        std::FILE* f = std::fopen(table.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(
            "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
            "2 1 0:40 / /mnt/share rw - cifs //nas/share rw\n"
            "3 1 8:17 / /media/u/USB\\040Stick ro - vfat /dev/sdb1 rw\n",
            f);
        std::fclose(f);
    }
    auto mounts = MountInfo::allMounts(table.c_str(), (temp.path() / "none").string());
    ASSERT_TRUE(mounts.has_value());
    ASSERT_EQ(mounts->size(), 3u);
    EXPECT_EQ((*mounts)[0].mountPoint, FSPath::local("/"));
    EXPECT_TRUE((*mounts)[0].isLocal);
    EXPECT_FALSE((*mounts)[1].isLocal);
    EXPECT_EQ((*mounts)[1].deviceNode, "//nas/share");
    EXPECT_EQ((*mounts)[2].mountPoint, FSPath::local("/media/u/USB Stick"));
    EXPECT_TRUE((*mounts)[2].isReadOnly);

    EXPECT_EQ(MountInfo::allMounts((temp.path() / "gone").c_str(), "/dev/disk/by-uuid"),
              std::unexpected(TopologyError::getfsstatFailed(ENOENT)));
}

}  // namespace
}  // namespace zorvik::volumetopology
