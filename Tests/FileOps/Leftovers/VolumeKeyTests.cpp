#include "FileOps/Leftovers/LeftoverVolumes.h"

#include "FileKitCore/Paths/FSPath.h"
#include "FileOps/Leftovers/FakeLeftoverVolumes.h"
#include "Platform/TempFolder.h"
#include "VolumeTopology/MountInfo.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace zorvik::fileops {
namespace ZORVIK_UNITY_ID {

using filekitcore::ArchiveID;
using filekitcore::FSEndpoint;
using filekitcore::FSPath;
using filekitcore::SFTPConnectionID;

const std::string kUUID = "0C7A5E19-2B84-4F3D-9A61-E58D4C2B7F03";

VolumeKey uuidKey(std::string relative, std::string absolute) {
    VolumeKey key;
    key.uuid = kUUID;
    key.relativePath = std::move(relative);
    key.absolutePath = std::move(absolute);
    return key;
}

TEST(VolumeKeySource, NetworkSourcesAreNormalised) {
    struct Case {
        std::string from;
        std::string type;
        bool isLocal;
        std::optional<std::string> source;
    };
    const Case cases[] = {
        {"//NAS/Projects/", "cifs", false, "cifs://nas/projects"},
        {"//NAS/Projects/", "smbfs", true, "smbfs://nas/projects"},  // SMB always has a source
        {"//Ann:secret@NAS/Share", "smb3", false, "smb3://ann@nas/share"},
        {"smb://Ann:pw@NAS/Media/", "cifs", false, "cifs://ann@nas/media"},
        {"//NAS/Media", "afpfs", false, "afpfs://nas/media"},
        {"NAS:/export/Home", "nfs", false, "nfs://nas:/export/Home"},
        {"nas:/export/Home//", "nfs4", false, "nfs4://nas:/export/Home"},
        {"Ann@Host:/Srv/Data", "fuse.sshfs", false, "fuse.sshfs://ann@host:/Srv/Data"},
        {"gvfsd-fuse", "fuse.gvfsd-fuse", false, "fuse.gvfsd-fuse://gvfsd-fuse"},
        {"//nas/", "cifs", false, "cifs://nas/"},
        {"host:/", "nfs", false, "nfs://host:/"},  // a lone "/" stays
        {"//@/share", "cifs", false, std::nullopt},  // empty host
        {"", "cifs", false, std::nullopt},
        {"/dev/sdb1", "cifs", false, std::nullopt},
        {"/dev/disk4s1", "ext4", true, std::nullopt},
        {"tmpfs", "tmpfs", true, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(SystemLeftoverVolumes::source(c.from, c.type, c.isLocal), c.source) << c.from << " " << c.type;
}

TEST(VolumeKeySource, FoldersGetUUIDSourceOrPlainKeys) {
    struct Case {
        std::string folder, mount;
        std::optional<std::string> uuid, source;
        std::optional<std::string> relative;  // none: a plain key
    };
    const std::string src = "cifs://nas/share";
    const Case cases[] = {
        {"/media/ann/Backup", "/media/ann/Backup", kUUID, {}, ""},
        {"/media/ann/Backup/a/b", "/media/ann/Backup", kUUID, {}, "a/b"},
        {"/home/ann", "/", kUUID, {}, "home/ann"},
        {"/media/ann/Backup2/a", "/media/ann/Backup", kUUID, {}, std::nullopt},  // not below the mount
        {"/mnt/share/x", "/mnt/share", {}, src, "x"},
        {"/mnt/share", "/mnt/share", {}, src, ""},
        {"/elsewhere", "/mnt/share", {}, src, std::nullopt},
        {"/tmp/x", "/tmp", {}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto key = SystemLeftoverVolumes::keyOnMount(c.folder, c.mount, c.uuid, c.source);
        EXPECT_EQ(key.absolutePath, c.folder);
        if (!c.relative) {
            EXPECT_EQ(key, VolumeKey::plain(c.folder)) << c.folder;
            continue;
        }
        EXPECT_EQ(key.relativePath, *c.relative) << c.folder;
        EXPECT_EQ(key.uuid, c.uuid) << c.folder;
        EXPECT_EQ(key.source, c.uuid ? std::nullopt : c.source) << c.folder;
        EXPECT_FALSE(key.hostKeys);
    }
}

TEST(VolumeKeyPaths, RootSiblingAndAppendingKeepTheVolume) {
    const auto deep = uuidKey("a/b", "/media/ann/Backup/a/b");
    EXPECT_EQ(deep.volumeRoot(), uuidKey("", "/media/ann/Backup"));
    EXPECT_EQ(deep.volumeRoot().volumeRoot(), deep.volumeRoot());
    EXPECT_EQ(deep.sibling("c/d"), uuidKey("c/d", "/media/ann/Backup/c/d"));
    EXPECT_EQ(deep.sibling(""), uuidKey("", "/media/ann/Backup"));
    EXPECT_EQ(deep.appending("x"), uuidKey("a/b/x", "/media/ann/Backup/a/b/x"));
    EXPECT_EQ(deep.appendingPath("x//y/"), uuidKey("a/b/x/y", "/media/ann/Backup/a/b/x/y"));

    const auto onRootVolume = uuidKey("home/ann", "/home/ann");
    EXPECT_EQ(onRootVolume.volumeRoot(), uuidKey("", "/"));
    EXPECT_EQ(onRootVolume.volumeRoot().appending("etc"), uuidKey("etc", "/etc"));
    EXPECT_EQ(onRootVolume.sibling("var"), uuidKey("var", "/var"));

    const auto plain = VolumeKey::plain("/tmp/x");
    VolumeKey plainRoot;
    plainRoot.absolutePath = "/";
    EXPECT_EQ(plain.volumeRoot(), plainRoot);
    EXPECT_EQ(plain.sibling("/tmp/y"), VolumeKey::plain("/tmp/y"));
    EXPECT_EQ(plain.appending("z"), VolumeKey::plain("/tmp/x/z"));

    const auto server = VolumeKey::server("sftp://ann@host:22", "/srv/data", std::vector<std::string>{"k1", "k2"});
    EXPECT_TRUE(server.isServer());
    EXPECT_EQ(server.relativePath, "srv/data");
    EXPECT_EQ(server.absolutePath, "/srv/data");
    EXPECT_EQ(server.volumeRoot().absolutePath, "/");
    EXPECT_EQ(server.volumeRoot().hostKeys, server.hostKeys);
    EXPECT_NE(server, VolumeKey::server("sftp://ann@host:22", "srv/data", std::vector<std::string>{"k2", "k1"}));
    EXPECT_FALSE(uuidKey("", "/").isServer());

    EXPECT_EQ(VolumeKey::decode(server.encode()), server);
    EXPECT_EQ(VolumeKey::decode(nlohmann::json{{"absolutePath", "/"}, {"relativePath", ""}, {"uuid", nullptr}}), plainRoot);
    EXPECT_FALSE(VolumeKey::decode(nlohmann::json{{"absolutePath", "/"}}));
    EXPECT_FALSE(VolumeKey::decode(nlohmann::json{{"absolutePath", "/"}, {"relativePath", ""}, {"hostKeys", {1}}}));
}

TEST(VolumeKeyLocating, KeysAreFoundAgainAfterARemount) {
    testing::FakeLeftoverVolumes volumes;
    const auto recorded = uuidKey("a/b", "/media/ann/Backup/a/b");
    auto mountAt = [&](std::vector<std::string> roots) {
        volumes.mountedNow.clear();
        for (auto& r : roots) volumes.mountedNow.emplace(kUUID, r);
    };
    EXPECT_FALSE(volumes.locate(recorded));  // not mounted
    mountAt({"/media/ann/Backup"});
    EXPECT_EQ(volumes.locate(recorded), FSPath::local("/media/ann/Backup/a/b"));
    mountAt({"/media/ann/Backup1"});
    EXPECT_EQ(volumes.locate(recorded), FSPath::local("/media/ann/Backup1/a/b"));
    mountAt({"/"});
    EXPECT_EQ(volumes.locate(recorded), FSPath::local("/a/b"));
    EXPECT_EQ(volumes.locate(uuidKey("home/ann", "/home/ann")), FSPath::local("/home/ann"));  // root volume: as recorded
    // One volume at two places (btrfs subvolumes, bind mounts): the place where it was recorded wins.
    mountAt({"/", "/home"});
    EXPECT_EQ(volumes.locate(uuidKey("ann/x", "/home/ann/x")), FSPath::local("/home/ann/x"));

    VolumeKey share;
    share.source = "cifs://nas/share";
    share.relativePath = "x";
    share.absolutePath = "/mnt/share/x";
    EXPECT_FALSE(volumes.locate(share));
    volumes.sourcesNow["cifs://nas/share"] = "/media/ann/share";
    EXPECT_EQ(volumes.locate(share), FSPath::local("/media/ann/share/x"));

    EXPECT_EQ(volumes.locate(VolumeKey::plain("/tmp/x")), FSPath::local("/tmp/x"));
}

TEST(VolumeKeyLookup, EntriesTakeTheKeyOfTheirParentFolder) {
    testing::FakeLeftoverVolumes volumes;
    volumes.mounts["/"] = kUUID;
    EXPECT_FALSE(volumes.key(FSPath::local("/")));
    EXPECT_EQ(volumes.key(FSPath::local("/a")), uuidKey("a", "/a"));
    EXPECT_EQ(volumes.key(FSPath::local("/a/b")), uuidKey("a/b", "/a/b"));
    volumes.missing.insert("/gone");
    EXPECT_FALSE(volumes.key(FSPath::local("/gone/x")));
}

TEST(SystemLeftoverVolumesTest, KeysComeFromTheSystemsMountTable) {
    platform::testing::TempFolder temp;
    const SystemLeftoverVolumes volumes;
    const auto folder = FSPath::local(temp.path().native());
    const auto key = volumes.keyForFolder(folder);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->absolutePath, temp.path().native());
    const auto mount = volumetopology::MountInfo::forPath(folder, volumetopology::MountInfo::statfsTimeout);
    ASSERT_TRUE(mount);
    if (key->uuid) {
        EXPECT_EQ(VolumeKey::placed(mount->mountPoint.posix(), key->relativePath), key->absolutePath);
        EXPECT_EQ(volumes.locate(*key), folder);  // the mounted volume is found by its id
        EXPECT_EQ(*key->uuid, mount->volumeUUID ? mount->volumeUUID->upperText() : *key->uuid);
    } else {
        EXPECT_EQ(*key, VolumeKey::plain(temp.path().native()));  // a volume without id (overlay, tmpfs)
    }

    EXPECT_FALSE(volumes.keyForFolder(FSPath(FSEndpoint::sftp(SFTPConnectionID()), "/srv")));
    EXPECT_FALSE(volumes.keyForFolder(FSPath(FSEndpoint::archive(ArchiveID()), "/a")));
    EXPECT_FALSE(volumes.mountRootForUUID("00000000-0000-4000-8000-00000000DEAD"));
    EXPECT_FALSE(volumes.mountRootForSource("sftp://ann@host:22"));
}

}  // namespace
}  // namespace zorvik::fileops
