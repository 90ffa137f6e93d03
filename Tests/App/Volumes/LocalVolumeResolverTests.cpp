#include "App/AppTestDesktop.h"
#include "App/Volumes/LocalVolumeResolver.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "VolumeTopology/LookupWorkers.h"
#include "VolumeTopology/VolumeTopologyCache.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace ZORVIK_UNITY_ID {

using zorvik::app::LocalVolumeResolver;
using zorvik::apptests::await;
using zorvik::commands::VolumeAnswerError;
using zorvik::commands::VolumeResolver;
using zorvik::commands::WatcherStatus;
using zorvik::filekitcore::AnyError;
using zorvik::filekitcore::FSPath;
using zorvik::filekitcore::ManualMainQueue;
using zorvik::volumetopology::MountInfo;
using zorvik::volumetopology::TopologyError;
using zorvik::volumetopology::VolumeTopologyCache;


MountInfo mountOf(const std::string& point, const std::string& type, bool isLocal) {
    MountInfo mount;
    mount.mountPoint = FSPath::local(point);
    mount.fsTypeName = type;
    mount.isLocal = isLocal;
    return mount;
}

class LocalVolumeResolverTest : public ::testing::Test {
protected:
    // Every path below a mount point of `mounts` is on that mount; other paths fail.
    std::shared_ptr<VolumeTopologyCache> cacheOver(std::vector<MountInfo> mounts) {
        return std::make_shared<VolumeTopologyCache>(
            [mounts](const FSPath& path) -> std::expected<MountInfo, AnyError> {
                for (const auto& mount : mounts) {
                    if (path.isDescendant(mount.mountPoint, true)) return mount;
                }
                return std::unexpected(AnyError(TopologyError::timedOut(path.posix())));
            },
            [](const MountInfo& mount) -> std::expected<zorvik::filekitcore::FSCapabilities, AnyError> {
                zorvik::filekitcore::FSCapabilities caps;
                (void)mount;
                return caps;
            });
    }

    template <class T>
    T ask(LocalVolumeResolver& resolver, void (VolumeResolver::*question)(const FSPath&, std::function<void(T)>),
          const std::string& path) {
        std::optional<T> answer;
        (resolver.*question)(FSPath::local(path), [&](T value) { answer = std::move(value); });
        return await(queue, answer);
    }

    ManualMainQueue queue;
    zorvik::filekitcore::WorkerPool workers{"resolver-test", 4};
    std::vector<std::string> writableAsked;
};

TEST_F(LocalVolumeResolverTest, SharesNetworkVolumesAndUnknownPaths) {
    auto cache = cacheOver({mountOf("/media/me/share", "cifs", true), mountOf("/media/me/ro", "smb3", true),
                            mountOf("/mnt/nfs", "nfs4", false), mountOf("/", "ext4", true)});
    LocalVolumeResolver::System system;
    system.isWritable = [&](const std::string& path) {
        writableAsked.push_back(path);
        return path != "/media/me/ro";
    };
    LocalVolumeResolver resolver(cache, queue, workers, system);

    EXPECT_EQ(ask<std::string>(resolver, &VolumeResolver::fsTypeName, "/media/me/share/a"), "cifs");
    EXPECT_FALSE(ask<bool>(resolver, &VolumeResolver::isReadOnlyShare, "/media/me/share/a"));
    EXPECT_TRUE(ask<bool>(resolver, &VolumeResolver::isReadOnlyShare, "/media/me/ro/deep/b"));
    // The mount point decides, not the folder asked about.
    EXPECT_EQ(writableAsked, (std::vector<std::string>{"/media/me/share", "/media/me/ro"}));
    EXPECT_FALSE(ask<bool>(resolver, &VolumeResolver::isReadOnlyShare, "/home/me"));

    using Answer = VolumeResolver::Answer;
    EXPECT_EQ(ask<Answer>(resolver, &VolumeResolver::isNetworkVolume, "/media/me/share/a"), Answer(true));
    EXPECT_EQ(ask<Answer>(resolver, &VolumeResolver::isNetworkVolume, "/mnt/nfs/x"), Answer(true));
    EXPECT_EQ(ask<Answer>(resolver, &VolumeResolver::isNetworkVolume, "/home/me"), Answer(false));
}

TEST_F(LocalVolumeResolverTest, LookupsThatNeverReturnGiveTheFallbackAnswers) {
    // Held by the lookups and the cache, not by this test's frame: the lookup threads wake after
    // the test has released them and may still be on their way out when it ends.
    struct Gate {
        std::mutex mutex;
        std::condition_variable released;
        bool release = false;
    };
    struct Lookups {
        zorvik::volumetopology::LookupWorkers workers;
        zorvik::filekitcore::ManualClock clock;
    };
    auto gate = std::make_shared<Gate>();
    auto lookups = std::make_shared<Lookups>();
    auto hanging = [gate](const std::string&, zorvik::volumetopology::MountRecord&) {
        std::unique_lock lock(gate->mutex);
        gate->released.wait(lock, [&] { return gate->release; });
        return EIO;
    };
    auto cache = std::make_shared<VolumeTopologyCache>([lookups, hanging](const FSPath& path) -> std::expected<MountInfo, AnyError> {
        auto mount = MountInfo::forPath(path, MountInfo::statfsTimeout, hanging, lookups->workers, lookups->clock);
        if (!mount) return std::unexpected(AnyError(mount.error()));
        return *mount;
    });
    LocalVolumeResolver resolver(cache, queue, workers);

    std::optional<std::string> type;
    std::optional<bool> readOnly;
    std::optional<VolumeResolver::Answer> network;
    resolver.fsTypeName(FSPath::local("/net/dead"), [&](std::string t) { type = t; });
    resolver.isReadOnlyShare(FSPath::local("/net/dead"), [&](bool b) { readOnly = b; });
    resolver.isNetworkVolume(FSPath::local("/net/dead"), [&](VolumeResolver::Answer a) { network = a; });
    ASSERT_TRUE(lookups->clock.waitForSleepers(3, std::chrono::seconds(10)));
    lookups->clock.advance(MountInfo::statfsTimeout);
    EXPECT_EQ(await(queue, type), "unknown");
    EXPECT_EQ(await(queue, readOnly), false);
    EXPECT_EQ(await(queue, network), VolumeResolver::Answer(std::unexpected(VolumeAnswerError{})));

    std::lock_guard lock(gate->mutex);
    gate->release = true;
    gate->released.notify_all();
}

TEST_F(LocalVolumeResolverTest, NetworkMountsBelowAFolder) {
    LocalVolumeResolver::System system;
    system.allMounts = [] {
        return std::expected<std::vector<MountInfo>, TopologyError>(
            std::vector<MountInfo>{mountOf("/", "ext4", true), mountOf("/home/me/server", "fuse.sshfs", false)});
    };
    system.realPath = [](const std::string& path) -> std::optional<std::string> {
        if (path.starts_with("/gone")) return std::nullopt;
        return path;
    };
    LocalVolumeResolver resolver(cacheOver({}), queue, workers, system);
    using Answer = VolumeResolver::Answer;
    EXPECT_EQ(ask<Answer>(resolver, &VolumeResolver::hasNetworkMount, "/home/me"), Answer(true));
    EXPECT_EQ(ask<Answer>(resolver, &VolumeResolver::hasNetworkMount, "/home/me/server/sub"), Answer(false));
    EXPECT_EQ(ask<Answer>(resolver, &VolumeResolver::hasNetworkMount, "/gone/x"), Answer(std::unexpected(VolumeAnswerError{})));
    EXPECT_EQ(ask<WatcherStatus>(resolver, &VolumeResolver::watcherStatus, "/nowhere"), WatcherStatus::unavailable);
}

// Sources of one folder are looked at by name in it (a folder holding many of them is read once),
// their folder resolved once; a link among them still answers for where it leads, and a source
// that is gone still fails the question.
TEST_F(LocalVolumeResolverTest, AnyNetworkAnswersForLinksAndMissingSourcesAmongManyInOneFolder) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "resolver-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path root = fs::canonical(pattern);
    fs::create_directories(root / "files");
    fs::create_directories(root / "share" / "mnt");
    for (int i = 0; i < 100; ++i) std::ofstream(root / "files" / ("f" + std::to_string(i))) << i;
    fs::create_directory_symlink(root / "share", root / "files" / "link");

    LocalVolumeResolver::System system;
    system.allMounts = [root] {
        return std::expected<std::vector<MountInfo>, TopologyError>(std::vector<MountInfo>{
            mountOf("/", "ext4", true), mountOf((root / "share" / "mnt").string(), "fuse.sshfs", false)});
    };
    LocalVolumeResolver resolver(cacheOver({mountOf("/", "ext4", true)}), queue, workers, system);
    using Answer = VolumeResolver::Answer;
    auto anyNetwork = [&](const std::vector<std::string>& names) {
        std::vector<FSPath> below;
        for (const auto& name : names) below.push_back(FSPath::local((root / name).string()));
        std::vector<FSPath> on = below;
        on.push_back(FSPath::local((root / "files").string()));
        std::optional<Answer> answer;
        resolver.anyNetwork(below, on, [&](Answer a) { answer = a; });
        return await(queue, answer);
    };
    for (const int count : {8, 100}) {
        std::vector<std::string> plain;
        for (int i = 0; i < count; ++i) plain.push_back("files/f" + std::to_string(i));
        EXPECT_EQ(anyNetwork(plain), Answer(false)) << count;
        auto withLink = plain;
        withLink.insert(withLink.begin() + count / 2, "files/link");
        EXPECT_EQ(anyNetwork(withLink), Answer(true)) << count;
        auto withFolder = plain;
        withFolder.push_back("share");
        EXPECT_EQ(anyNetwork(withFolder), Answer(true)) << count;
        auto withGone = plain;
        withGone.push_back("files/gone");
        EXPECT_EQ(anyNetwork(withGone), Answer(std::unexpected(VolumeAnswerError{}))) << count;
    }
    fs::remove_all(root);
}

}  // namespace ZORVIK_UNITY_ID
