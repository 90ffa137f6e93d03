// The survey of marked entries on the local disk, on a server stand-in and in archive indexes;
// the collision and case-twin rules; the error values of packing.

#include "ArchiveFS/Index/ArchiveIndex.h"
#include "FileOps/Extraction/ExtractionFixture.h"
#include "FileOps/ZipPacking/ZipPacker.h"
#include "FileOps/ZipPacking/ZipPackFixture.h"
#include "Platform/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>

using namespace zorvik::fileops;
using zorvik::archivefs::ArchiveEntryKind;
using zorvik::filekitcore::ArchiveID;
using zorvik::filekitcore::FSEndpoint;
using zorvik::filekitcore::FSPath;
using zorvik::filekitcore::SFTPConnectionID;
namespace fs = std::filesystem;
namespace zipt = zorvik::fileops::testing;

namespace ZORVIK_UNITY_ID {

using Kind = ZipPackItem::Kind;

std::vector<std::string> namesOf(const ZipPackManifest& manifest) {
    std::vector<std::string> names;
    for (const auto& item : manifest.items) names.push_back(item.name);
    return names;
}

class Survey : public ::testing::Test {
protected:
    FSPath local(const std::string& relative) const { return FSPath::local((dir.path() / relative).string()); }
    FSPath base() const { return FSPath::local(dir.path().string()); }
    void write(const std::string& relative, const std::string& bytes = "x") const {
        fs::create_directories((dir.path() / relative).parent_path());
        std::ofstream(dir.path() / relative, std::ios::binary) << bytes;
    }
    zorvik::platform::testing::TempFolder dir;
};

TEST(ZipPackErrorValues, PathsAndErrnos) {
    const FSPath f = FSPath::local("/s/F");
    struct Case {
        ZipPackError error;
        std::optional<FSPath> path;
        int err;
    };
    const std::vector<Case> cases = {
        {ZipPackError::unreadable(f, EPERM), f, EPERM},
        {ZipPackError::changed(f), f, EAGAIN},
        {ZipPackError::belowReserve(), std::nullopt, ENOSPC},
        {ZipPackError::write(EROFS), std::nullopt, EROFS},
        {ZipPackError::incomplete(f, {"x", "y"}, EACCES), FSPath::local("/s/F/x"), EACCES},
        {ZipPackError::incomplete(f, {}, EIO), f, EIO},
        {ZipPackError::wrongPassword(f), f, EACCES},
        {ZipPackError::estimateDeclined(f), f, EFBIG},
        {ZipPackError::collision({"a"}), std::nullopt, EEXIST},
        {ZipPackError::selfInclusion(f), f, EINVAL},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.path(), c.path) << c.error.describe();
        EXPECT_EQ(c.error.errnoCode(), c.err) << c.error.describe();
        EXPECT_EQ(zorvik::filekitcore::AnyError(c.error).errnoValue(), c.err);
    }
}

TEST_F(Survey, FolderFirstThenSortedChildrenInComposedForm) {
    write("Docs/b");
    write("Docs/a", "12");
    write("Docs/.git/config", "123");
    write("Docs/Cafe\xCC\x81.txt", "1234");  // decomposed on disk
    write("Docs/.DS_Store");
    write("Docs/._a");
    write("Docs/__MACOSX/inner");
    ASSERT_EQ(::mkfifo((dir.path() / "Docs/pipe").c_str(), 0644), 0);
    fs::create_symlink(std::string(2000, 'L'), dir.path() / "Docs/long");

    auto manifest = ZipPacker::survey({local("Docs")}, base(), nullptr, {});
    ASSERT_TRUE(manifest) << manifest.error().describe();
    EXPECT_EQ(namesOf(*manifest), (std::vector<std::string>{"Docs/", "Docs/.git/", "Docs/.git/config",
                                                            "Docs/Caf\xC3\xA9.txt", "Docs/a", "Docs/b", "Docs/long"}));
    EXPECT_EQ(manifest->skipped, std::vector{local("Docs/pipe")});
    EXPECT_EQ(manifest->hiddenCount, 1);  // .git, not its contents
    EXPECT_EQ(manifest->totalBytes, 1 + 2 + 3 + 4);
    const auto& link = manifest->items.back();
    EXPECT_EQ(link.kind, Kind::symlink);
    EXPECT_EQ(link.linkTarget, std::string(2000, 'L'));  // whole, not cut at 1024 bytes
    EXPECT_EQ(manifest->items[3].source, local("Docs/Cafe\xCC\x81.txt"));  // the disk's own bytes
}

TEST_F(Survey, NamesThatAreNotUtf8AreKeptForTheDiskAndCollapseInTheArchive) {
    write("D/bad\xFF");
    write("D/bad\xFE");
    auto manifest = ZipPacker::survey({local("D/bad\xFF")}, base(), nullptr, {});
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->items[0].name, "D/bad\xEF\xBF\xBD");
    EXPECT_EQ(manifest->items[0].source, local("D/bad\xFF"));
    auto both = ZipPacker::survey({local("D")}, base(), nullptr, {});
    ASSERT_FALSE(both);
    EXPECT_EQ(both.error(), ZipPackError::collision({"D/bad\xEF\xBF\xBD"}));
}

TEST_F(Survey, SourcesOutsideTheBaseAndMissingEntriesAreUnreadable) {
    EXPECT_EQ(ZipPacker::survey({base()}, base(), nullptr, {}).error(), ZipPackError::unreadable(base(), EINVAL));
    const FSPath outside = FSPath::local("/elsewhere/x");
    EXPECT_EQ(ZipPacker::survey({outside}, base(), nullptr, {}).error(), ZipPackError::unreadable(outside, EINVAL));
    EXPECT_EQ(ZipPacker::survey({local("gone")}, base(), nullptr, {}).error(),
              ZipPackError::unreadable(local("gone"), ENOENT));
    const FSPath server(FSEndpoint::sftp(SFTPConnectionID()), "/srv/x");
    EXPECT_EQ(ZipPacker::survey({server}, FSPath(server.endpoint(), "/srv"), nullptr, {}).error(),
              ZipPackError::unreadable(server, ENOTCONN));
    const FSPath inArchive(FSEndpoint::archive(ArchiveID()), "/a");
    EXPECT_EQ(ZipPacker::survey({inArchive}, FSPath(inArchive.endpoint(), "/"), nullptr, {}).error(),
              ZipPackError::unreadable(inArchive, ENOENT));
}

TEST_F(Survey, SkippedNamesLeaveNoTrace) {
    write("__MACOSX/x");
    write(".DS_Store");
    auto manifest = ZipPacker::survey({local("__MACOSX"), local(".DS_Store")}, base(), nullptr, {});
    ASSERT_TRUE(manifest);
    EXPECT_EQ(*manifest, ZipPackManifest());
}

class ServerSurvey : public ::testing::Test {
protected:
    FSPath at(const std::string& posix) const { return FSPath(endpoint, posix); }
    FSEndpoint endpoint = FSEndpoint::sftp(SFTPConnectionID());
    zipt::FakeServer server;
};

TEST_F(ServerSurvey, WalksListingsInByteOrderAndSaturatesTheTotal) {
    server.put(at("/srv/D"), {zorvik::filekitcore::FileKind::directory, {}, 040755, {}});
    server.putFile(at("/srv/D/b"), "bb", 0100600);
    server.putFile(at("/srv/D/a"), "a");
    server.putFile(at("/srv/D/L"), "");
    server.links["/srv/D/L"] = "target";
    server.putFile(at("/srv/D/U"), "");
    server.brokenLinks.insert("/srv/D/U");
    server.listedSize["/srv/D/a"] = std::numeric_limits<std::int64_t>::max();
    server.listedSize["/srv/D/b"] = 5;

    auto manifest = ZipPacker::survey({at("/srv/D")}, at("/srv"), &server, {});
    ASSERT_TRUE(manifest) << manifest.error().describe();
    EXPECT_EQ(namesOf(*manifest), (std::vector<std::string>{"D/", "D/L", "D/a", "D/b"}));
    EXPECT_EQ(manifest->unreadableLinks, std::vector{at("/srv/D/U")});
    EXPECT_EQ(manifest->items[1].linkTarget, "target");
    EXPECT_EQ(manifest->items[3].mode, 0600);
    EXPECT_TRUE(std::holds_alternative<ZipPackItem::Server>(manifest->items[3].origin));
    EXPECT_EQ(manifest->totalBytes, std::numeric_limits<std::int64_t>::max());
}

TEST_F(ServerSurvey, IncompleteListingsFailNamingTheMissingEntry) {
    server.put(at("/srv/D"), {zorvik::filekitcore::FileKind::directory, {}, 040755, {}});
    server.putFile(at("/srv/D/a"), "a");
    server.skippedIn["/srv/D"] = {{"hidden", EACCES}};
    auto skipped = ZipPacker::survey({at("/srv/D")}, at("/srv"), &server, {});
    ASSERT_FALSE(skipped);
    EXPECT_EQ(skipped.error(), ZipPackError::incomplete(at("/srv/D"), {"hidden"}, EACCES));
    EXPECT_EQ(skipped.error().path(), at("/srv/D/hidden"));

    server.skippedIn.clear();
    zorvik::filekitcore::FileItem unsafe;
    unsafe.name = "..";
    server.extraIn["/srv/D"] = {unsafe};
    EXPECT_EQ(ZipPacker::survey({at("/srv/D")}, at("/srv"), &server, {}).error(),
              ZipPackError::incomplete(at("/srv/D"), {".."}, EINVAL));
}

TEST(ArchiveSurvey, EntriesBelowTheSourceWithTheSkipRuleOnEveryComponent) {
    using zipt::entry;
    auto file = entry({"a", "x"}, ArchiveEntryKind::file, 1, 3);
    file.isEncrypted = true;
    auto unknown = entry({"a", "y"}, ArchiveEntryKind::file, 2);
    auto hidden = entry({"a", "__MACOSX", "b"}, ArchiveEntryKind::file, 3, 1);
    auto link = entry({"a", "l"}, ArchiveEntryKind::symlink, 4);
    link.symlinkTarget = "x";
    auto fifo = entry({"a", "p"}, ArchiveEntryKind::fifo, 5);
    auto folder = entry({"a"}, ArchiveEntryKind::directory, 0);
    std::vector entries{folder, file, unknown, hidden, link, fifo};
    auto index = std::make_shared<const zorvik::archivefs::ArchiveIndex>(zipt::indexOf(entries));
    const ArchiveID id;
    const FSEndpoint endpoint = FSEndpoint::archive(id);

    auto manifest = ZipPacker::survey({FSPath(endpoint, "/a")}, FSPath(endpoint, "/"), nullptr,
                                      {ZipArchiveSelection{id, entries, index}});
    ASSERT_TRUE(manifest) << manifest.error().describe();
    EXPECT_EQ(namesOf(*manifest), (std::vector<std::string>{"a/", "a/x", "a/y", "a/l"}));
    EXPECT_EQ(manifest->items[1].origin, (ZipPackItem::Origin{ZipPackItem::Archive{id, 1, "a/x", true}}));
    EXPECT_FALSE(manifest->items[2].size);
    EXPECT_EQ(manifest->unknownSizes, 1);
    EXPECT_EQ(manifest->items[3].linkTarget, "x");
    EXPECT_EQ(manifest->skipped, std::vector{FSPath(endpoint, "/a/p")});

    // A file a beside an entry a/x: a file used as a folder.
    std::vector clash{entry({"a"}, ArchiveEntryKind::file, 0, 1), entry({"a", "x"}, ArchiveEntryKind::file, 1, 1)};
    auto clashIndex = std::make_shared<const zorvik::archivefs::ArchiveIndex>(zipt::indexOf(clash));
    EXPECT_EQ(ZipPacker::survey({FSPath(endpoint, "/a")}, FSPath(endpoint, "/"), nullptr,
                                {ZipArchiveSelection{id, clash, clashIndex}})
                  .error(),
              ZipPackError::collision({"a"}));
}

ZipPackItem named(const std::string& name, const std::string& source = {}) {
    ZipPackItem item;
    item.name = name;
    item.kind = name.ends_with('/') ? Kind::directory : Kind::file;
    item.source = FSPath::local("/s/" + (source.empty() ? name : source));
    return item;
}

TEST(ZipNames, Collisions) {
    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> clashing;
    };
    const std::vector<Case> cases = {
        {{"a/", "a/"}, {}},
        {{"a/", "a"}, {"a"}},
        {{"a", "a"}, {"a"}},
        {{"a", "a/x", "b/", "b/y"}, {"a"}},
        {{"x", "x", "f", "f/g/h"}, {"x", "f"}},
    };
    for (const auto& c : cases) {
        std::vector<ZipPackItem> items;
        for (const auto& n : c.names) items.push_back(named(n));
        EXPECT_EQ(ZipPacker::collisions(items), c.clashing) << ::testing::PrintToString(c.names);
    }
}

TEST(ZipNames, CaseTwins) {
    auto twins = ZipPacker::caseTwins({named("photo.jpg"), named("Photo.JPG")});
    ASSERT_EQ(twins.size(), 1u);
    EXPECT_EQ(twins[0].names, (std::vector<std::string>{"Photo.JPG", "photo.jpg"}));
    EXPECT_EQ(twins[0].source, FSPath::local("/s/photo.jpg"));

    // Folders that differ: reported once, not again for their contents.
    twins = ZipPacker::caseTwins({named("Data/"), named("Data/x"), named("data/"), named("data/x")});
    ASSERT_EQ(twins.size(), 1u);
    EXPECT_EQ(twins[0].names, (std::vector<std::string>{"Data", "data"}));

    // Canonically equal spellings are twins too; equal bytes are not.
    twins = ZipPacker::caseTwins({named("Caf\xC3\xA9"), named("Cafe\xCC\x81"), named("same"), named("same")});
    ASSERT_EQ(twins.size(), 1u);
    EXPECT_EQ(twins[0].names.size(), 2u);
    EXPECT_TRUE(ZipPacker::caseTwins({named("a"), named("b")}).empty());
}

TEST(ZipNames, KindsThatAreSkipped) {
    EXPECT_FALSE(ZipPacker::isSkippedKind(S_IFREG | 0644));
    EXPECT_FALSE(ZipPacker::isSkippedKind(S_IFDIR | 0755));
    EXPECT_FALSE(ZipPacker::isSkippedKind(S_IFLNK | 0777));
    for (unsigned type : {S_IFIFO, S_IFSOCK, S_IFCHR, S_IFBLK}) EXPECT_TRUE(ZipPacker::isSkippedKind(type | 0644));
    EXPECT_EQ(ZipPacker::zipName({"A", "e\xCC\x81"}, true), "A/\xC3\xA9/");
}

}  // namespace ZORVIK_UNITY_ID
