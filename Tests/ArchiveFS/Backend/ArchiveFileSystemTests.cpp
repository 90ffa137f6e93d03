#include "ArchiveFS/Backend/ArchiveFileSystem.h"
#include "ArchiveFS/Support/ArchiveFixtures.h"
#include "FileKitCore/RoutingFileSystem.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace zorvik::archivefs {
namespace ZORVIK_UNITY_ID {

using namespace filekitcore;
using testing::ArchiveBackend;
using testing::drain;
using testing::FixtureEntry;
using testing::makeArchive;
using Kind = ArchiveEntryKind;

std::uint64_t hashOf(const FileItem& item) { return item.id.asPathHash()->value; }

TEST(ArchiveFileSystemItems, IdsFollowTheFixedHash) {
    const ArchiveID zero{Uuid{}};
    ArchiveIndexEntry folder;
    folder.path = {"a"};
    folder.name = "a";
    folder.kind = Kind::directory;
    EXPECT_EQ(hashOf(ArchiveFileSystem::item(folder, zero)), 0xe6e7b2618d0c326bULL);
    ArchiveIndexEntry file;
    file.path = {"a", "b.txt"};
    file.name = "b.txt";
    file.streamPosition = 7;
    EXPECT_EQ(hashOf(ArchiveFileSystem::item(file, zero)), 0x99d54eb9ff0b56a1ULL);
    ArchiveInfo info;
    info.origin = FSPath::local("/x/y.zip");
    EXPECT_EQ(hashOf(ArchiveFileSystem::rootItem(info, zero)), 0xb3e084b61a6b1e91ULL);
    EXPECT_EQ(ArchiveFileSystem::rootItem(info, zero).name, "y.zip");
    EXPECT_EQ(ArchiveFileSystem::rootItem(info, zero).mode, S_IFDIR | 0555);

    ArchiveIndexEntry twin = folder;
    twin.kind = Kind::file;
    EXPECT_NE(ArchiveFileSystem::item(twin, zero).id, ArchiveFileSystem::item(folder, zero).id);
}

TEST(ArchiveFileSystemItems, KindsModesFlagsSizesAndTimes) {
    const ArchiveID id;
    auto itemOf = [&](std::vector<std::string> path, Kind kind) {
        ArchiveIndexEntry e;
        e.path = path;
        e.name = path.back();
        e.kind = kind;
        e.mode = 07644;
        return ArchiveFileSystem::item(e, id);
    };
    EXPECT_EQ(itemOf({"l"}, Kind::hardlink).kind, FileKind::file);
    EXPECT_EQ(itemOf({"l"}, Kind::hardlink).mode, S_IFREG | 07644);
    EXPECT_EQ(itemOf({"p"}, Kind::fifo).kind, FileKind::other);
    EXPECT_EQ(itemOf({"p"}, Kind::fifo).mode, S_IFIFO | 07644);
    EXPECT_EQ(itemOf({"s"}, Kind::socket).mode, S_IFSOCK | 07644);
    EXPECT_EQ(itemOf({"__MACOSX"}, Kind::directory).flags, FileItem::hiddenFlag);
    EXPECT_EQ(itemOf({"__MACOSX", "._a"}, Kind::file).flags, FileItem::hiddenFlag);
    EXPECT_EQ(itemOf({"__MACOSXy"}, Kind::file).flags, 0u);
    EXPECT_EQ(itemOf({"d", "__MACOSX"}, Kind::directory).flags, 0u);

    ArchiveIndexEntry odd;
    odd.path = {"x"};
    odd.mtime = std::chrono::system_clock::time_point::max();
    auto item = ArchiveFileSystem::item(odd, id);
    EXPECT_EQ(item.logicalSize, 0);
    EXPECT_EQ(item.modified, FileTimestamp{});
    odd.marks.insert(ArchiveEntryMark::unsafeName);
    EXPECT_TRUE(ArchiveFileSystem::item(odd, id).exemptFromDotHiding);
}

TEST(ArchiveFileSystem, StatCapacitiesAndTheirErrors) {
    ArchiveBackend b;
    auto file = makeArchive(b.scratch / "a.tar", {{"dir/f.txt", Kind::file, "hello"}, {"dir/s", Kind::symlink, {}, "f.txt"}});
    auto root = b.open(file);
    auto stat = b.fs->stat(root.appending("dir").appending("f.txt"));
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->logicalSize, 5);
    EXPECT_EQ(b.fs->resolvedKind(root.appending("dir").appending("s")), FileKind::symlink);
    EXPECT_EQ(b.fs->stat(root)->name, "a.tar");
    EXPECT_TRUE(b.fs->availableCapacity(root));
    EXPECT_TRUE(b.fs->volumeCapacity(root));

    auto errnoOf = [](const auto& result) { return result ? 0 : result.error().errnoValue().value_or(-1); };
    EXPECT_EQ(errnoOf(b.fs->stat(root.appending("missing"))), ENOENT);
    EXPECT_EQ(errnoOf(b.fs->stat(FSPath::local("/tmp"))), EINVAL);
    EXPECT_EQ(errnoOf(b.fs->availableCapacity(FSPath::local("/tmp"))), EINVAL);
    b.registry->release(*root.endpoint().archiveID());
    EXPECT_EQ(errnoOf(b.fs->volumeCapacity(root)), ENOENT);
    auto released = b.fs->stat(root);
    ASSERT_FALSE(released);
    EXPECT_TRUE(released.error().is<ArchiveError>());
}

TEST(ArchiveFileSystem, WritesAreRefusedAndCounted) {
    ArchiveBackend b;
    const FSPath p(FSEndpoint::archive(ArchiveID()), "/x");
    auto isRefusal = [](const AnyError& e) { return e.errnoValue() == EROFS && !e.is<WriteError>(); };
    EXPECT_TRUE(isRefusal(b.fs->cloneContents(p, p).error()));
    EXPECT_TRUE(isRefusal(b.fs->createExclusive(p).error()));
    EXPECT_TRUE(isRefusal(b.fs->commit(p, p, CommitMode::create).error()));
    EXPECT_TRUE(isRefusal(b.fs->makeDirectory(p).error()));
    EXPECT_TRUE(isRefusal(b.fs->trashItem(p).error()));
    EXPECT_EQ(b.fs->rejectedWriteCount(), 5);

    auto swap = b.fs->swapKeepingDisplaced(p, p.appending("over"));
    ASSERT_TRUE(swap.error().is<WriteError>());
    EXPECT_EQ(swap.error().as<WriteError>()->code, ENOTSUP);
    EXPECT_EQ(swap.error().as<WriteError>()->path, p.appending("over"));
    EXPECT_EQ(b.fs->ownership(p).error().errnoValue(), ENOTSUP);
    EXPECT_EQ(b.fs->readLink(p).error().errnoValue(), ENOTSUP);
    EXPECT_EQ(b.fs->rejectedWriteCount(), 5);

    auto caps = b.fs->capabilities(FSPath::local("/a"), p);
    EXPECT_TRUE(caps->probed);
    EXPECT_FALSE(caps->clone || caps->hardlinks || caps->isLocalMount || caps->supportsTrash);
    EXPECT_EQ(caps, b.fs->capabilities(p, p));
}

TEST(ArchiveFolderListing, BatchesOfAThousandFromTheCompleteIndex) {
    ArchiveBackend b;
    auto entries = testing::manyFiles(2500, "big");
    auto exact = testing::manyFiles(1000, "exact");
    entries.insert(entries.end(), exact.begin(), exact.end());
    entries.push_back({"empty", Kind::directory});
    entries.push_back({"file", Kind::file, "x"});
    auto root = b.open(makeArchive(b.scratch / "a.tar", entries));
    ASSERT_TRUE(b.registry->index(*root.endpoint().archiveID(), ArchiveIndexBuilder::PartialPolicy::standard()));

    auto sizes = [](const testing::Drained& d) {
        std::vector<std::size_t> out;
        for (const auto& batch : d.batches) out.push_back(batch.size());
        return out;
    };
    auto big = drain(b.fs->list(root.appending("big")));
    EXPECT_TRUE(big.ended);
    EXPECT_EQ(sizes(big), (std::vector<std::size_t>{1000, 1000, 500}));
    EXPECT_EQ(sizes(drain(b.fs->list(root.appending("exact")))), (std::vector<std::size_t>{1000}));
    auto empty = drain(b.fs->list(root.appending("empty")));
    EXPECT_TRUE(empty.ended && empty.batches.empty());
    EXPECT_EQ(drain(b.fs->list(root)).names(), (std::vector<std::string>{"big", "exact", "empty", "file"}));

    EXPECT_EQ(drain(b.fs->list(root.appending("file"))).errnoValue(), ENOTDIR);
    EXPECT_EQ(drain(b.fs->list(root.appending("nothing"))).errnoValue(), ENOENT);
    EXPECT_EQ(drain(b.fs->list(FSPath::local("/tmp"))).errnoValue(), EINVAL);
}

TEST(ArchiveFolderListing, RowsFromPartialIndexesComeOnce) {
    ArchiveBackend b;
    b.fs = std::make_shared<ArchiveFileSystem>(b.registry, std::make_shared<localfs::LocalFS>(nullptr),
                                               ArchiveIndexBuilder::PartialPolicy{100, 0}, std::chrono::seconds(1),
                                               std::chrono::milliseconds(250));
    auto root = b.open(makeArchive(b.scratch / "a.tar", testing::manyFiles(1500)));
    auto listed = drain(b.fs->list(root));
    ASSERT_TRUE(listed.ended);
    EXPECT_GE(listed.batches.size(), 15u);  // one per partial index with new rows, then the rest
    auto names = listed.names();
    EXPECT_EQ(names.size(), 1500u);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 1500u);
}

// A refused name shown as "x" in one index and as "x (2)" in the next, once a safe "x" has come:
// the safe "x" is the row already sent, and no row comes twice.
TEST(ArchiveFolderListing, ARefusedNameKeepsTheRowItWasSentAs) {
    const auto indexOf = [](std::vector<ArchiveIndexEntry> entries) {
        ArchiveIndex index;
        index.all = std::move(entries);
        for (std::size_t i = 0; i < index.all.size(); ++i) {
            index.children[""].push_back(i);
            index.byPath[ArchiveIndex::key(index.all[i].path)].push_back(i);
        }
        index.isComplete = false;
        return index;
    };
    const auto entry = [](std::string shown, bool refused, std::int64_t position) {
        ArchiveIndexEntry e;
        e.name = shown;
        e.path = {shown};
        e.streamPosition = position;
        if (refused) {
            e.unsafeReason = UnsafeNameReason::parentComponent;
            e.marks.insert(ArchiveEntryMark::unsafeName);
        }
        return e;
    };
    const ArchiveIndex before = indexOf({entry("x", true, 0), entry("a", false, 1)});
    const ArchiveIndex after = indexOf({entry("x (2)", true, 0), entry("a", false, 1), entry("x", false, 2)});

    ArchiveItemNotes notes(32);
    ArchiveFileSystem::SentRows sent;
    const ArchiveID archive;
    const auto names = [](const std::vector<FileItem>& items) {
        std::vector<std::string> out;
        for (const auto& item : items) out.push_back(item.name);
        return out;
    };
    EXPECT_EQ(names(ArchiveFileSystem::rows({}, before, archive, notes, sent)), (std::vector<std::string>{"x", "a"}));
    EXPECT_EQ(names(ArchiveFileSystem::rows({}, after, archive, notes, sent)), (std::vector<std::string>{"x (2)"}));
    EXPECT_TRUE(ArchiveFileSystem::rows({}, after, archive, notes, sent).empty());
}

// A row sent from one index is not sent again; its note in a later index is filed under the id
// the entry has there: the same one while its stream position stays, a new one when a later
// version took the path.
TEST(ArchiveFolderListing, NotesOfSentRowsGoUnderTheIdsOfTheLaterIndex) {
    const auto indexOf = [](std::vector<ArchiveIndexEntry> entries) {
        ArchiveIndex index;
        index.all = std::move(entries);
        for (std::size_t i = 0; i < index.all.size(); ++i) {
            index.children[""].push_back(i);
            index.byPath[ArchiveIndex::key(index.all[i].path)].push_back(i);
        }
        index.isComplete = false;
        return index;
    };
    const auto entry = [](std::string name, std::optional<std::int64_t> position, std::optional<std::int64_t> packed,
                          std::int64_t versions) {
        ArchiveIndexEntry e;
        e.name = name;
        e.path = {name};
        e.streamPosition = position;
        e.compressedSize = packed;
        e.versions = versions;
        return e;
    };
    const ArchiveIndex before = indexOf({entry("moved", 0, 2, 1), entry("kept", 1, 7, 1),
                                         entry("unplaced", std::nullopt, 3, 1), entry("plain", 2, std::nullopt, 1)});
    const ArchiveIndex after = indexOf({entry("moved", 5, 2, 2), entry("kept", 1, 7, 1),
                                        entry("unplaced", std::nullopt, 3, 1), entry("plain", 2, std::nullopt, 1),
                                        entry("new", 6, 4, 1)});
    ArchiveItemNotes notes(32);
    ArchiveFileSystem::SentRows sent;
    const ArchiveID archive;
    const auto names = [](const std::vector<FileItem>& items) {
        std::vector<std::string> out;
        for (const auto& item : items) out.push_back(item.name);
        return out;
    };
    const std::vector<FileItem> first = ArchiveFileSystem::rows({}, before, archive, notes, sent);
    ASSERT_EQ(names(first), (std::vector<std::string>{"moved", "kept", "unplaced", "plain"}));
    EXPECT_EQ(names(ArchiveFileSystem::rows({}, after, archive, notes, sent)), (std::vector<std::string>{"new"}));
    EXPECT_TRUE(ArchiveFileSystem::rows({}, after, archive, notes, sent).empty());

    for (const ArchiveIndexEntry& e : after.all) {
        SCOPED_TRACE(e.name);
        const FileItem now = ArchiveFileSystem::item(e, archive);
        EXPECT_EQ(notes.note(now.id, archive).has_value(), e.name != "plain");
    }
    EXPECT_EQ(ArchiveFileSystem::item(after.all[1], archive).id, first[1].id);
    EXPECT_EQ(ArchiveFileSystem::item(after.all[2], archive).id, first[2].id);
    EXPECT_NE(ArchiveFileSystem::item(after.all[0], archive).id, first[0].id);
    EXPECT_FALSE(notes.note(first[0].id, archive));
}

TEST(ArchiveFolderListing, NotesDescribeTheListedFolder) {
    ArchiveBackend b;
    auto root = b.open(makeArchive(b.scratch / "a.zip", {{"d/f", Kind::file, "x"}, {"d/f", Kind::file, "y"}, {"d/e", Kind::directory}},
                                   ArchiveWriteFormat::zip));
    const ArchiveID id = *root.endpoint().archiveID();
    auto listed = drain(b.fs->list(root.appending("d")));
    ASSERT_EQ(listed.names(), (std::vector<std::string>{"f", "e"}));
    auto note = b.registry->notes().note(listed.batches[0][0].id, id);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->versions, 2);
    EXPECT_TRUE(note->compressedSize);
    EXPECT_FALSE(b.registry->notes().note(listed.batches[0][1].id, id));
}

TEST(ArchiveFlatListing, WholeSubtreesInIndexOrder) {
    ArchiveBackend b;
    auto root = b.open(makeArchive(b.scratch / "a.tar",
                                   {{"a/b/c", Kind::file, "1"}, {"a", Kind::file, "twin"}, {"x", Kind::file, "2"}}));
    auto all = b.fs->allEntries(root);
    ASSERT_TRUE(all);
    std::vector<std::vector<std::string>> relative;
    for (const auto& e : *all) relative.push_back(e.relativePath);
    EXPECT_EQ(relative, (std::vector<std::vector<std::string>>{{"a"}, {"a", "b"}, {"a", "b", "c"}, {"a"}, {"x"}}));
    EXPECT_EQ((*all)[2].path, root.appending("a").appending("b").appending("c"));
    const ArchiveID id = *root.endpoint().archiveID();
    EXPECT_TRUE(b.registry->notes().note((*all)[0].item.id, id));  // the file-and-folder twins are notable

    auto below = b.fs->allEntries(root.appending("a"));  // a file and a folder: listed as the folder
    ASSERT_TRUE(below);
    ASSERT_EQ(below->size(), 2u);
    EXPECT_EQ(below->front().relativePath, (std::vector<std::string>{"b"}));

    EXPECT_EQ(b.fs->allEntries(root.appending("x")).error().errnoValue(), ENOTDIR);
    EXPECT_EQ(b.fs->allEntries(root.appending("nothing")).error().errnoValue(), ENOENT);
    EXPECT_EQ(b.fs->allEntries(FSPath::local("/tmp")).error().errnoValue(), EINVAL);

    // A later flat listing without notable entries drops the notes of the earlier one.
    EXPECT_FALSE(b.registry->notes().note((*all)[0].item.id, id));

    ArchiveLimits few;
    few.maxEntries = 2;
    ArchiveBackend limited;
    limited.registry = std::make_shared<ArchiveRegistry>(few, limited.clock);
    limited.fs = std::make_shared<ArchiveFileSystem>(limited.registry, std::make_shared<localfs::LocalFS>(nullptr),
                                                     ArchiveIndexBuilder::PartialPolicy::standard(),
                                                     std::chrono::seconds(1), std::chrono::milliseconds(250));
    auto cut = limited.open(makeArchive(limited.scratch / "cut.tar", testing::manyFiles(5)));
    EXPECT_EQ(limited.fs->allEntries(cut).error().errnoValue(), EFBIG);
}

TEST(ArchiveFileSystem, ArchivePathsListThroughTheRoutingFileSystem) {
    ArchiveBackend b;
    auto root = b.open(makeArchive(b.scratch / "a.tar", {{"inside.txt", Kind::file, "x"}}));
    RoutingFileSystem routing(std::make_shared<localfs::LocalFS>(nullptr), nullptr, b.fs);
    EXPECT_EQ(drain(routing.list(root)).names(), (std::vector<std::string>{"inside.txt"}));
    EXPECT_EQ(routing.stat(root.appending("inside.txt"))->logicalSize, 1);
    EXPECT_EQ(routing.allEntries(root)->size(), 1u);
    EXPECT_EQ(testing::readEntry(routing.readContents(root.appending("inside.txt"))), "x");
}

}  // namespace
}  // namespace zorvik::archivefs
