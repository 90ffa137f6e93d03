#include "VolumeTopology/VolumeCapabilities.h"

#include "FileKitCore/Paths/VolumeIdentityPolicy.h"
#include "Platform/FileSystemTypes.h"
#include "Platform/TempFolder.h"
#include "VolumeTopology/MountInfo.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

namespace zorvik::volumetopology {
namespace ZORVIK_UNITY_ID {

using filekitcore::FSCapabilities;
using filekitcore::FSPath;
using filekitcore::VolumeIdentityPolicy;

MountInfo mountOf(const std::string& mountPoint, const char* type, bool isLocal, bool isReadOnly = false) {
    MountInfo m;
    m.mountPoint = FSPath::local(mountPoint);
    m.deviceNode = "src";
    m.fsTypeName = type;
    m.isLocal = isLocal;
    m.isReadOnly = isReadOnly;
    return m;
}

struct CountingProbe {
    std::vector<std::string> folders;
    ProbedFeatures answer{true, true, true, true};
    FeatureProbe probe() {
        return [this](const std::string& folder) -> std::optional<ProbedFeatures> {
            folders.push_back(folder);
            return answer;
        };
    }
};

TEST(VolumeCapabilities, NetworkMountsGetTableValuesAndAreNeverProbed) {
    CountingProbe probe;
    for (auto type : platform::kNetworkFileSystemTypes) {
        // The mount point does not exist: touching it would fail the call.
        auto caps = volumeCapabilities(mountOf("/net/none", std::string(type).c_str(), false), probe.probe());
        ASSERT_TRUE(caps.has_value()) << type;
        EXPECT_EQ(*caps, tableCapabilities(type)) << type;
        EXPECT_TRUE(caps->probed);
        EXPECT_FALSE(caps->clone || caps->renameSwap || caps->renameExcl) << type;
        EXPECT_FALSE(caps->supportsTrash || caps->isLocalMount || caps->atomicReplace || caps->durableCommit) << type;
    }
    // Even when a network type is flagged local.
    ASSERT_TRUE(volumeCapabilities(mountOf("/net/none", "cifs", true), probe.probe()).has_value());
    EXPECT_TRUE(probe.folders.empty());

    const auto cifs = tableCapabilities("cifs");
    EXPECT_TRUE(cifs.extendedAttr);
    EXPECT_FALSE(cifs.caseSensitive);
    const auto nfs = tableCapabilities("nfs4");
    EXPECT_TRUE(nfs.caseSensitive);
    EXPECT_TRUE(nfs.hardlinks);
}

TEST(VolumeCapabilities, LocalMountsAreProbedWhenWritable) {
    platform::testing::TempFolder temp;
    const std::string root = temp.path().string();
    CountingProbe probe;

    auto ext4 = volumeCapabilities(mountOf(root, "ext4", true), probe.probe());
    ASSERT_TRUE(ext4.has_value());
    EXPECT_EQ(probe.folders, std::vector<std::string>{root});
    EXPECT_TRUE(ext4->clone);  // the probe's finding wins over the table
    EXPECT_TRUE(ext4->caseSensitive);
    EXPECT_TRUE(ext4->hardlinks);
    EXPECT_EQ(ext4->identityPolicy, filekitcore::identityPolicyForFileSystem("ext4"));
    EXPECT_NE(ext4->identityPolicy, VolumeIdentityPolicy::objectID);

    // Read-only: no probe, the table's values.
    probe.folders.clear();
    auto fat = volumeCapabilities(mountOf(root, "vfat", true, true), probe.probe());
    ASSERT_TRUE(fat.has_value());
    EXPECT_TRUE(probe.folders.empty());
    EXPECT_FALSE(fat->caseSensitive);
    EXPECT_FALSE(fat->hardlinks);
    EXPECT_FALSE(fat->renameSwap);
    EXPECT_TRUE(fat->renameExcl);

    // A probe that cannot run leaves the table's values.
    probe.answer = {};
    auto unprobed = volumeCapabilities(mountOf(root, "btrfs", true), [](const std::string&) { return std::optional<ProbedFeatures>{}; });
    ASSERT_TRUE(unprobed.has_value());
    EXPECT_EQ(*unprobed, tableCapabilities("btrfs"));

    const std::string gone = root + "/gone";
    EXPECT_EQ(volumeCapabilities(mountOf(gone, "ext4", true), probe.probe()), std::unexpected(TopologyError::getattrlistFailed(gone, ENOENT)));
}

TEST(VolumeCapabilities, LiveProbeRunsInAScratchFolderAndCleansUp) {
    platform::testing::TempFolder temp;
    auto found = probeVolumeFeatures(temp.path().string());
    ASSERT_TRUE(found.has_value());
    // Every file system the platform puts temporary folders on refuses to overwrite on request.
    EXPECT_TRUE(found->renameExcl);
    EXPECT_TRUE(std::filesystem::is_empty(temp.path()));

    EXPECT_EQ(probeVolumeFeatures((temp.path() / "missing").string()), std::nullopt);
    EXPECT_EQ(probeVolumeFeatures(""), std::nullopt);
}

// The names in the folder, hidden ones included.
std::set<std::string> namesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

TEST(VolumeCapabilities, AProbeKilledMidwayLeavesNothingOnceTheVolumeIsProbedAgain) {
    platform::testing::TempFolder temp;
    const std::string root = temp.path().string();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        (void)probeVolumeFeaturesCallingMidway(root, [] { ::raise(SIGKILL); });
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    const auto left = namesIn(temp.path());
    ASSERT_EQ(left.size(), 1u);
    const auto scratch = temp.path() / *left.begin();
    EXPECT_TRUE(left.begin()->starts_with(".zorv-probe-"));
    EXPECT_EQ(namesIn(scratch), (std::set<std::string>{"a", "b"}));

    // Beside it: the folder of a probe that is still running (it holds the folder's lock), and a
    // folder of the probe's name that holds something else.
    std::filesystem::create_directory(temp.path() / ".zorv-probe-runnin");
    std::ofstream(temp.path() / ".zorv-probe-runnin" / "a") << "zorvik";
    const int running = ::open((temp.path() / ".zorv-probe-runnin").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(running, 0);
    ASSERT_EQ(::flock(running, LOCK_EX | LOCK_NB), 0);
    std::filesystem::create_directory(temp.path() / ".zorv-probe-others");
    std::ofstream(temp.path() / ".zorv-probe-others" / "keep") << "keep";

    // The next launch probes the volume again.
    EXPECT_TRUE(probeVolumeFeatures(root).has_value());
    EXPECT_EQ(namesIn(temp.path()), (std::set<std::string>{".zorv-probe-others", ".zorv-probe-runnin"}));
    EXPECT_EQ(namesIn(temp.path() / ".zorv-probe-runnin"), std::set<std::string>{"a"});
    EXPECT_EQ(namesIn(temp.path() / ".zorv-probe-others"), std::set<std::string>{"keep"});
    ::close(running);
}

}  // namespace
}  // namespace zorvik::volumetopology
