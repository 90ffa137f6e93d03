#include "LocalFS/LocalFS.h"
#include "VolumeTopology/TopologyError.h"
#include "VolumeTopology/VolumeTopologyCache.h"

#include "Support/FailureOf.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace zorvik::filekitcore;
using namespace zorvik::localfs;
using namespace zorvik::volumetopology;

namespace ZORVIK_UNITY_ID {

MountInfo mountAt(const std::string& point, const std::string& type, bool readOnly = false) {
    MountInfo mount;
    mount.mountPoint = FSPath::local(point);
    mount.deviceNode = "/dev/sd" + point.substr(1);
    mount.fsTypeName = type;
    mount.isLocal = true;
    mount.isReadOnly = readOnly;
    return mount;
}

// Volumes: /a (ext4, can clone and rename exclusively), /b (xfs, can clone, no exclusive
// rename), /ro (read-only ext4); a path under /hung times out; anything else is not mounted.
std::shared_ptr<VolumeTopologyCache> volumes() {
    auto resolve = [](const FSPath& path) -> std::expected<MountInfo, AnyError> {
        const std::string first = path.components().empty() ? "" : path.components().front();
        if (first == "a") return mountAt("/a", "ext4");
        if (first == "b") return mountAt("/b", "xfs");
        if (first == "ro") return mountAt("/ro", "ext4", true);
        if (first == "hung") return std::unexpected(AnyError(TopologyError::timedOut(path.posix())));
        return std::unexpected(AnyError(TopologyError::statfsFailed(path.posix(), ENOENT)));
    };
    auto probe = [](const MountInfo& mount) -> std::expected<FSCapabilities, AnyError> {
        FSCapabilities c;
        c.probed = true;
        c.clone = true;
        c.renameSwap = true;
        c.renameExcl = mount.fsTypeName == "ext4";
        c.hardlinks = true;
        c.caseSensitive = true;
        return c;
    };
    auto device = [](const std::string& name) -> std::expected<PhysicalDevice, TopologyError> {
        return PhysicalDevice{name, false, std::string("SATA"), false};
    };
    return std::make_shared<VolumeTopologyCache>(resolve, probe, device);
}

TEST(LocalFSCapabilities, CombineSourceAndDestination) {
    LocalFS fs(volumes());

    auto same = fs.capabilities(FSPath::local("/a/x"), FSPath::local("/a/y"));
    ASSERT_TRUE(same) << same.error().describe();
    EXPECT_TRUE(same->probed);
    EXPECT_TRUE(same->clone);
    EXPECT_TRUE(same->atomicReplace);
    EXPECT_TRUE(same->isLocalMount);
    EXPECT_EQ(same->identityPolicy, VolumeIdentityPolicy::objectIDAndBirth);

    // Two volumes that can both clone: no clone across them; exclusive rename from the
    // destination, trash from the source, the identity policy from the source's file system.
    auto across = fs.capabilities(FSPath::local("/a/x"), FSPath::local("/b/y"));
    ASSERT_TRUE(across);
    EXPECT_FALSE(across->clone);
    EXPECT_FALSE(across->renameExcl);
    EXPECT_TRUE(across->supportsTrash);
    EXPECT_TRUE(across->atomicReplace);
    EXPECT_EQ(across->identityPolicy, VolumeIdentityPolicy::objectIDAndBirth);

    auto fromReadOnly = fs.capabilities(FSPath::local("/ro/x"), FSPath::local("/a/y"));
    ASSERT_TRUE(fromReadOnly);
    EXPECT_FALSE(fromReadOnly->supportsTrash);
    EXPECT_TRUE(fromReadOnly->renameExcl);
    auto toReadOnly = fs.capabilities(FSPath::local("/a/x"), FSPath::local("/ro/y"));
    ASSERT_TRUE(toReadOnly);
    EXPECT_TRUE(toReadOnly->supportsTrash);
}

TEST(LocalFSCapabilities, ErrorsNameTheirPath) {
    LocalFS fs(volumes());
    const FSPath remote(FSEndpoint::sftp(SFTPConnectionID()), "/a/x");
    EXPECT_EQ(FAILURE_OF(fs.capabilities(remote, FSPath::local("/a/y"))), AnyError(ReadError::posix(EINVAL, remote)));
    EXPECT_EQ(FAILURE_OF(fs.capabilities(FSPath::local("/a/y"), remote)), AnyError(ReadError::posix(EINVAL, remote)));
    // The volume model's error, unchanged.
    EXPECT_EQ(FAILURE_OF(fs.capabilities(FSPath::local("/a/x"), FSPath::local("/hung/y"))),
              AnyError(TopologyError::timedOut("/hung/y")));

    // Writers get the volume model's error as a write error naming their own path.
    const FSPath target = FSPath::local("/hung/dir/file");
    EXPECT_EQ(FAILURE_OF(fs.volumeInfo(FSPath::local("/hung/dir"), target)), AnyError(WriteError::posix(ETIMEDOUT, target)));
    EXPECT_EQ(FAILURE_OF(fs.volumeInfo(FSPath::local("/gone/dir"), target)), AnyError(WriteError::posix(ENOENT, target)));
    auto info = fs.volumeInfo(FSPath::local("/b/dir"), target);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->mount.fsTypeName, "xfs");
}

// A real volume model on the machine's own folders: files are read directly and listed unmarked.
TEST(LocalFSCapabilities, SystemVolumeModelServesListingAndReading) {
    LocalFS fs(std::make_shared<VolumeTopologyCache>());
    auto capabilities = fs.capabilities(FSPath::local("/tmp"), FSPath::local("/tmp"));
    ASSERT_TRUE(capabilities) << capabilities.error().describe();
    EXPECT_TRUE(capabilities->atomicReplace);

    char* self = ::realpath("/proc/self/exe", nullptr);
    ASSERT_NE(self, nullptr);
    auto stream = fs.readContents(FSPath::local(self));
    std::free(self);
    auto first = stream.next();
    ASSERT_TRUE(first) << first.error().describe();
    ASSERT_TRUE(first->has_value());
    EXPECT_EQ((*first)->size(), 262144u);
}

}  // namespace ZORVIK_UNITY_ID
