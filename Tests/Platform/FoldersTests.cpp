#include "Platform/FileSystemTypes.h"
#include "Platform/VolumeRoots.h"
#include "Platform/XdgFolders.h"
#include "Platform/TempFolder.h"

#include "Support/FailureOf.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>

namespace zorvik::platform {
namespace ZORVIK_UNITY_ID {

using Env = std::map<std::string, std::string, std::less<>>;
EnvLookup lookup(Env env) {
    return [env = std::move(env)](std::string_view name) -> std::optional<std::string> {
        auto it = env.find(name);
        if (it == env.end()) return std::nullopt;
        return it->second;
    };
}

TEST(XdgFolders, VariablesWinWhenAbsoluteElseDefaultsUnderHome) {
    auto folders = XdgFolders::fromEnvironment(lookup({{"HOME", "/home/u"},
                                                       {"XDG_DATA_HOME", "/d"},
                                                       {"XDG_CONFIG_HOME", "relative/config"},
                                                       {"XDG_CACHE_HOME", ""},
                                                       {"XDG_RUNTIME_DIR", "/run/user/1000"}}));
    ASSERT_TRUE(folders);
    EXPECT_EQ(*folders, (XdgFolders{"/home/u", "/d", "/home/u/.config", "/home/u/.cache", "/run/user/1000"}));

    auto defaults = XdgFolders::fromEnvironment(lookup({{"HOME", "/home/u"}}));
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->dataHome, "/home/u/.local/share");
    EXPECT_EQ(defaults->runtimeDir, std::nullopt);

    auto noHome = XdgFolders::fromEnvironment(lookup({{"XDG_DATA_HOME", "/d"}}));
    ASSERT_FALSE(noHome);
    EXPECT_EQ(noHome.error().kind, FoldersError::Kind::noHomeFolder);
}

TEST(XdgFolders, DownloadsFromUserDirsElseUnderHome) {
    testing::TempFolder temp;
    const auto config = temp.path() / "config";
    std::filesystem::create_directories(config);
    const Env env{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", config.string()}};
    EXPECT_EQ(downloadsFolder(lookup(env)), "/home/u/Downloads");  // no user-dirs.dirs

    struct Case {
        const char* file;
        const char* expected;
    };
    const Case cases[] = {
        {"# comment\nXDG_DOWNLOAD_DIR=\"$HOME/Herunterladen\"\n", "/home/u/Herunterladen"},
        {"  XDG_DOWNLOAD_DIR=\"/srv/dl\"\n", "/srv/dl"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", "/home/u/Downloads"},
        {"XDG_DOWNLOAD_DIR=relative\n", "/home/u/Downloads"},
        {"XDG_DOWNLOAD_DIR=\"$HOMEx/dl\"\n", "/home/u/Downloads"},
        {"XDG_DOWNLOAD_DIR=\"/a\"\nXDG_DOWNLOAD_DIR=\"/b\"\n", "/b"},
    };
    for (const Case& c : cases) {
        {
            std::ofstream out(config / "user-dirs.dirs", std::ios::trunc);
            out << c.file;
        }
        EXPECT_EQ(downloadsFolder(lookup(env)), c.expected) << c.file;
    }
}

TEST(XdgFolders, RuntimeFallbackIsCreatedPrivateAndRefusedWhenNotOurs) {
    testing::TempFolder tmp;
    EXPECT_EQ(runtimeFolder(lookup({{"XDG_RUNTIME_DIR", "/run/user/7"}}), tmp.path()), "/run/user/7");

    const auto expected = tmp.path() / ("zorvik-" + std::to_string(::geteuid()));
    auto made = runtimeFolder(lookup({}), tmp.path());
    ASSERT_TRUE(made) << made.error().describe();
    EXPECT_EQ(*made, expected);
    struct stat st {};
    ASSERT_EQ(::stat(expected.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(runtimeFolder(lookup({}), tmp.path())) << "an existing private folder is reused";

    ::chmod(expected.c_str(), 0777);
    EXPECT_EQ(FAILURE_OF(runtimeFolder(lookup({}), tmp.path())).kind, FoldersError::Kind::notPrivate);

    std::filesystem::remove(expected);
    std::filesystem::create_directory(tmp.path() / "elsewhere");
    std::filesystem::create_directory_symlink(tmp.path() / "elsewhere", expected);
    EXPECT_EQ(FAILURE_OF(runtimeFolder(lookup({}), tmp.path())).kind, FoldersError::Kind::notPrivate);

    if (::geteuid() == 0) {
        std::filesystem::remove(expected);
        std::filesystem::create_directory(expected);
        ::chmod(expected.c_str(), 0700);
        ASSERT_EQ(::chown(expected.c_str(), 65534, 65534), 0);
        EXPECT_EQ(FAILURE_OF(runtimeFolder(lookup({}), tmp.path())).kind, FoldersError::Kind::notPrivate);
    }
}

TEST(VolumeRoots, ListAndMembership) {
    auto env = lookup({{"USER", "anna"}, {"XDG_RUNTIME_DIR", "/run/user/1000"}});
    EXPECT_EQ(volumeRoots(env), (std::vector<std::filesystem::path>{"/media/anna", "/run/media/anna", "/mnt",
                                                                     "/run/user/1000/gvfs"}));
    EXPECT_EQ(volumeRoots(lookup({})), std::vector<std::filesystem::path>{"/mnt"});

    const struct {
        const char* path;
        bool under;
    } cases[] = {
        {"/media/anna/USB", true},
        {"/run/media/anna/STICK/folder", true},
        {"/mnt/nas", true},
        {"/run/user/1000/gvfs/smb-share:server=nas,share=daten", true},
        {"/mnt", false},
        {"/media/anna", false},
        {"/media/anna/", false},
        {"/mntx/a", false},
        {"/media/bert/USB", false},
        {"/mnt/../etc/passwd", false},
        {"/home/anna/./../../mnt/x", true},
        {"mnt/x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isUnderVolumeRoot(c.path, env), c.under) << c.path;
}

TEST(FileSystemTypes, NetworkAndFatNames) {
    for (auto t : {"cifs", "smb3", "nfs", "nfs4", "fuse.sshfs", "fuse.gvfsd-fuse"}) EXPECT_TRUE(isNetworkFileSystemType(t)) << t;
    for (auto t : {"vfat", "exfat", "msdos"}) EXPECT_TRUE(isFatFileSystemType(t)) << t;
    for (auto t : {"ext4", "fuse", "smbfs", "NFS", "tmpfs", ""}) EXPECT_FALSE(isNetworkFileSystemType(t)) << t;
    for (auto t : {"ntfs", "fat", "ext4"}) EXPECT_FALSE(isFatFileSystemType(t)) << t;
}

}  // namespace
}  // namespace zorvik::platform
