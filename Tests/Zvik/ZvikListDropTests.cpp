#include "Platform/TempFolder.h"
#include "Support/PrivateMountNamespace.h"
#include "Zvik/ZvikListDrop.h"
#include "Zvik/ZvikListInput.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace zorvik::zvik;
using Failure = ZvikListDrop::Failure;

namespace ZORVIK_UNITY_ID {

std::string contentOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    return names;
}

mode_t modeOf(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

TEST(ZvikListDropTest, EncodesTheListFileFormat) {
    using namespace std::string_literals;
    EXPECT_EQ(ZvikListDrop::encode({{"/a", "/b"}, false}), "v1 complete\0/a\0/b\0"s);
    EXPECT_EQ(ZvikListDrop::encode({{"/a", "/b"}, false}).size(), 18u);
    EXPECT_EQ(ZvikListDrop::encode({{"/a", "/b"}, true}), "v1 truncated\0/a\0/b\0"s);
    EXPECT_EQ(ZvikListDrop::encode({{}, false}), "v1 complete\0"s);
    EXPECT_EQ(ZvikListDrop::encode({{}, true}).size(), 13u);
    EXPECT_EQ(ZvikListDrop::encode({{"/\xff\xfe"}, false}), "v1 complete\0/\xff\xfe\0"s);
}

TEST(ZvikListDropTest, NamesAndURLs) {
    const std::string id = ZvikListDrop::randomName();
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(ZvikListDrop::randomName(), id);
    EXPECT_EQ(ZvikListDrop::url(id, false), "zorvik://list?id=" + id + "&side=active");
    EXPECT_EQ(ZvikListDrop::url(id, true), "zorvik://list?id=" + id + "&side=other");
}

TEST(ZvikListDropTest, WritesAPrivateFileIntoANewPrivateFolder) {
    zorvik::platform::testing::TempFolder temp;
    const auto folder = temp.path() / "data/Zorvik/lists";
    const auto id = ZvikListDrop::write({{"/a", "/b"}, true}, folder.string() + "//", ::geteuid());
    ASSERT_TRUE(id) << id.error().text;
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{*id});
    EXPECT_EQ(modeOf(folder / *id), 0600u);
    EXPECT_EQ(contentOf(folder / *id), std::string("v1 truncated\0/a\0/b\0", 19));

    // A second list beside the first, with or without a trailing slash.
    const auto second = ZvikListDrop::write({{"/c"}, false}, folder.string(), ::geteuid());
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *id);
    EXPECT_EQ(namesIn(folder).size(), 2u);

    // A creation mask that takes the owner's write bit still gives 0700 and 0600.
    const auto masked = temp.path() / "data/masked";
    const mode_t previousMask = ::umask(0277);
    const auto third = ZvikListDrop::write({{"/d"}, false}, masked.string(), ::geteuid());
    ::umask(previousMask);
    ASSERT_TRUE(third) << third.error().text;
    EXPECT_EQ(modeOf(masked), 0700u);
    EXPECT_EQ(modeOf(masked / *third), 0600u);
}

TEST(ZvikListDropTest, RefusesAFolderThatIsNotPrivate) {
    zorvik::platform::testing::TempFolder temp;
    const auto loose = temp.path() / "loose";
    std::filesystem::create_directory(loose);
    ::chmod(loose.c_str(), 0755);
    const auto sticky = temp.path() / "sticky";
    std::filesystem::create_directory(sticky);
    ::chmod(sticky.c_str(), 01700);
    const auto privateFolder = temp.path() / "private";
    std::filesystem::create_directory(privateFolder);
    ::chmod(privateFolder.c_str(), 0700);
    const auto link = temp.path() / "link";
    std::filesystem::create_directory_symlink(privateFolder, link);
    const auto plain = temp.path() / "plain";
    std::ofstream(plain).put('x');

    for (const auto& folder : {loose, sticky, link, plain}) {
        const auto result = ZvikListDrop::write({{"/a"}, false}, folder.string(), ::geteuid());
        EXPECT_EQ(result, std::unexpected(Failure{Failure::Kind::folderNotPrivate, folder.string()})) << folder;
    }
    // Refused, not repaired; nothing written anywhere.
    EXPECT_EQ(modeOf(loose), 0755u);
    EXPECT_TRUE(namesIn(loose).empty());
    EXPECT_TRUE(namesIn(privateFolder).empty());

    // Another owner: the folder of this user is foreign to any other uid.
    EXPECT_EQ(ZvikListDrop::write({{"/a"}, false}, privateFolder.string(), ::geteuid() + 1),
              std::unexpected(Failure{Failure::Kind::folderNotPrivate, privateFolder.string()}));
    if (::geteuid() == 0) {
        const auto foreign = temp.path() / "foreign";
        std::filesystem::create_directory(foreign);
        ::chmod(foreign.c_str(), 0700);
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        EXPECT_EQ(ZvikListDrop::write({{"/a"}, false}, foreign.string(), 0),
                  std::unexpected(Failure{Failure::Kind::folderNotPrivate, foreign.string()}));
    }
}

TEST(ZvikListDropTest, AFullDiskLeavesNoTemporaryFile) {
    if (::geteuid() != 0 || !zorvik::testsupport::testProgramMountsArePrivate)
        GTEST_SKIP() << "needs root and a private mount namespace to mount a small tmpfs";
    zorvik::platform::testing::TempFolder temp;
    ASSERT_EQ(::mount("tmpfs", temp.path().c_str(), "tmpfs", 0, "size=64k,mode=0700"), 0) << std::strerror(errno);
    const auto folder = temp.path() / "lists";
    ZvikList big;
    for (int i = 0; i < 2000; ++i) big.paths.push_back("/" + std::string(100, 'p'));
    const auto result = ZvikListDrop::write(big, folder.string(), 0);
    EXPECT_EQ(result, std::unexpected(Failure{Failure::Kind::writeFailed, std::strerror(ENOSPC)}));
    EXPECT_TRUE(namesIn(folder).empty());
    ::umount2(temp.path().c_str(), MNT_DETACH);
}

}  // namespace
