// The view-copy cache over a real temporary folder, reading from an in-memory server backend.

#include "Commands/ArchiveBook.h"
#include "Commands/RemoteView/RemoteViewLayout.h"
#include "Commands/RemoteView/ViewCacheFiles.h"
#include "Commands/RemoteView/ViewCopyCache.h"
#include "Commands/Support/AsNobody.h"
#include "Commands/Workspace/SpaceBook.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/Support/MemoryFileSystem.h"
#include "LocalFS/LocalFS.h"
#include "VolumeTopology/VolumeTopologyCache.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::commands;
using namespace zorvik::filekitcore;
namespace fs = std::filesystem;
namespace files = ViewCacheFiles;
template <class T>
using Result = RemoteViewCache::Result<T>;

// A server whose reads can be held at a gate, whose files can change between the listing and
// the read, and which knows symbolic links.
class FakeServer final : public zorvik::testsupport::MemoryFileSystem {
public:
    std::map<std::string, FSPath> links;
    std::mutex gateMutex;
    std::condition_variable_any gateChanged;
    bool gateClosed = false;
    bool honourStop = true;
    int waitingReads = 0;

    void closeGate() {
        std::lock_guard lock(gateMutex);
        gateClosed = true;
    }
    void openGate() {
        std::lock_guard lock(gateMutex);
        gateClosed = false;
        gateChanged.notify_all();
    }
    bool waitForReaders(int n) {
        std::unique_lock lock(gateMutex);
        return gateChanged.wait_for(lock, std::chrono::seconds(20), [&] { return waitingReads >= n; });
    }
    FSResult<FSPath> resolvedPath(const FSPath& path) override {
        auto it = links.find(path.posix());
        return it == links.end() ? path : it->second;
    }
    BlockStream readContents(const FSPath& file) override {
        auto inner = MemoryFileSystem::readContents(file);
        auto shared = std::make_shared<BlockStream>(std::move(inner));
        auto first = std::make_shared<bool>(true);
        return makePullStream<Block>([this, shared, first](std::stop_token stop) -> StreamNext<Block> {
            if (*first) {
                *first = false;
                std::unique_lock lock(gateMutex);
                ++waitingReads;
                gateChanged.notify_all();
                if (honourStop) gateChanged.wait(lock, stop, [&] { return !gateClosed; });
                else gateChanged.wait(lock, [&] { return !gateClosed; });
                --waitingReads;
            }
            return shared->next(stop);
        });
    }
};

class ViewCopyCacheTest : public ::testing::Test {
protected:
    fs::path dir = fs::temp_directory_path() / ("zorvik-viewcache-" + Uuid::random().text());
    std::shared_ptr<FakeServer> server = std::make_shared<FakeServer>();
    std::atomic<std::int64_t> free{-1};  // -1: the volume does not tell
    std::shared_ptr<ViewCopyCache> cache;
    SFTPConnectionID connection;
    std::int64_t cap = ViewCopyCache::defaultCapBytes;

    ViewCopyCacheTest() {
        server->readBlockSize = 3;
        make();
    }
    ~ViewCopyCacheTest() override {
        server->openGate();
        cache.reset();
        std::error_code ec;
        for (auto& e : fs::recursive_directory_iterator(dir, ec)) {
            if (e.is_directory(ec) && !e.is_symlink(ec)) fs::permissions(e.path(), fs::perms::owner_all, ec);
        }
        fs::remove_all(dir, ec);
    }
    void make() {
        ViewCopyCache::Options options;
        options.capBytes = cap;
        options.freeSpace = [this](const std::string&) { return freeSpace(); };
        options.book = std::make_shared<SpaceBook>([](const std::string& p) { return zorvik::fileops::VolumeKey::plain(p); });
        cache.reset();
        cache = std::make_shared<ViewCopyCache>((dir / "caches" / "quintaris.zorvik" / "RemoteView").string(), server,
                                                std::move(options));
    }
    std::optional<std::int64_t> freeSpace() const {
        const auto bytes = free.load();
        return bytes < 0 ? std::nullopt : std::optional(bytes);
    }
    bool waitFor(const std::function<bool()>& condition) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::yield();
        }
        return true;
    }
    FSPath file(const std::string& name) const { return FSPath(FSEndpoint::sftp(connection), "/srv/" + name); }
    void put(const std::string& name, const std::string& bytes) { server->putFile(file(name), bytes); }
    std::string root() const { return cache->rootPath(); }
    std::string marker() const { return root() + "/.zorvik-remoteview"; }
    static std::string read(const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// MARK: Layout

TEST(RemoteViewLayoutTest, NamesAreStableDigests) {
    const auto notes = FSPath::local("/tmp/notes.txt");
    EXPECT_EQ(RemoteViewLayout::copyFolderName(notes, RemoteCopyKind::whole(), "local"), "dde54b3ba5695ceba34551328e12d459");
    EXPECT_EQ(RemoteViewLayout::copyFolderName(notes, RemoteCopyKind::stage(), "local"), "443da7b7b241d06493dd655a782ec54e");
    EXPECT_EQ(RemoteViewLayout::copyFolderName(notes, RemoteCopyKind::head(65536), "local"),
              "a1d0b9f35c3fb848e5e4db004591095b");
    EXPECT_NE(RemoteViewLayout::copyFolderName(notes, RemoteCopyKind::head(1048576), "local"),
              RemoteViewLayout::copyFolderName(notes, RemoteCopyKind::head(65536), "local"));
    const auto key = ArchiveCacheKey::make("/tmp/a.zip\nlocal-1-42", 2048, 1000, 5);
    EXPECT_EQ(key.hash, "cee5f1cde6d20400ee676c805b5e55bb");
    EXPECT_EQ(RemoteViewLayout::archiveFolderName(key), "archive-cee5f1cde6d20400ee676c805b5e55bb");
    EXPECT_EQ(RemoteViewLayout::markerContent.size(), 72u);
    EXPECT_EQ(RemoteViewLayout::root("/home/u/.cache", "quintaris.zorvik"), "/home/u/.cache/quintaris.zorvik/RemoteView");
}

TEST(RemoteViewLayoutTest, OwnTopLevelNames) {
    const std::string upper = "sftp-" + std::string("0123ABCD-0000-0000-0000-000000000000");
    const std::vector<std::pair<std::string, bool>> cases{
        {".zorvik-remoteview", false},
        {".zorvik-remoteview-1234abcd-12a", true},
        {"local", true},
        {"sftp-0123abcd-0000-0000-0000-000000000000", true},
        {upper, false},
        {"archive-" + std::string(32, 'a'), true},
        {"archive-" + std::string(31, 'a'), false},
        {"archive-" + std::string(33, 'a'), false},
        {"archive-0123abcd-0000-0000-0000-000000000000", false},
        {"Photos", false},
    };
    for (const auto& [name, own] : cases) EXPECT_EQ(RemoteViewLayout::isOwnTopLevelName(name), own) << name;
}

TEST(ViewCacheFilesTest, CopyNamesAndTreeRemoval) {
    const std::vector<std::pair<std::string, bool>> names{
        {std::string(255, 'x'), true}, {std::string(256, 'x'), false}, {".", false},
        {"..", false}, {std::string("a\0b", 3), false}, {"plain.txt", true}};
    for (const auto& [name, ok] : names) {
        const FSPath path(FSEndpoint::local(), std::vector<std::string>{"srv", name}, true);
        EXPECT_EQ(files::copyName(path).has_value(), ok) << name.size();
    }
    const fs::path dir = fs::temp_directory_path() / ("zorvik-viewfiles-" + Uuid::random().text());
    fs::create_directories(dir / "tree" / "sub");
    fs::create_directories(dir / "outside");
    std::ofstream(dir / "outside" / "keep") << "keep";
    std::ofstream(dir / "tree" / "sub" / "a") << "0123456789";
    std::ofstream(dir / "tree" / "b") << "01234";
    fs::create_symlink(dir / "outside", dir / "tree" / "link");
    EXPECT_EQ(files::fileBytes((dir / "tree").string()), 5);
    fs::permissions(dir / "tree" / "sub", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(files::removeTree((dir / "tree").string())) << "a link is left";
    EXPECT_TRUE(fs::is_symlink(dir / "tree" / "link"));
    EXPECT_FALSE(fs::exists(dir / "tree" / "sub"));
    EXPECT_TRUE(fs::exists(dir / "outside" / "keep"));
    fs::remove_all(dir);
}

// MARK: Root and marker

TEST(ViewCacheFilesTest, CopyFolderBytesCountsEveryCopyFolderInListingOrder) {
    const fs::path dir = fs::temp_directory_path() / ("zorvik-viewbytes-" + Uuid::random().text());
    fs::create_directories(dir / "local");
    fs::create_directories(dir / "outside");
    std::ofstream(dir / ".zorvik-remoteview") << "marker";
    std::ofstream(dir / "outside" / "big") << std::string(1000, 'x');
    fs::create_symlink(dir / "outside", dir / "linked-origin");
    fs::create_symlink(dir / "outside", dir / "local" / "linked-copy");
    // Enough folders to be counted on several threads.
    std::map<std::string, std::int64_t> expected;
    for (int i = 0; i < 700; ++i) {
        const fs::path folder = dir / "local" / ("c" + std::to_string(i));
        fs::create_directories(folder / "sub");
        std::ofstream(folder / "copy") << std::string(static_cast<std::size_t>(i % 7), 'z');
        std::ofstream(folder / "sub" / "inner") << "not counted";
        fs::create_symlink(dir / "outside" / "big", folder / "link");
        expected[folder.string()] = i % 7;
    }
    const auto found = files::copyFolderBytes(dir.string(), ".zorvik-remoteview");
    std::map<std::string, std::int64_t> counted;
    for (const auto& [path, bytes] : found) counted[path] = bytes;
    EXPECT_EQ(found.size(), expected.size()) << "links are no folders";
    EXPECT_EQ(counted, expected);
    const auto listed = files::children((dir / "local").string());
    std::vector<std::string> order;
    for (const auto& name : listed) {
        if (name != "linked-copy") order.push_back((dir / "local" / name).string());
    }
    std::vector<std::string> foundOrder;
    for (const auto& item : found) foundOrder.push_back(item.path);
    EXPECT_EQ(foundOrder, order) << "listing order is kept";
    fs::remove_all(dir);
}

TEST_F(ViewCopyCacheTest, PrepareRootMakesAPrivateRootWithItsMarker) {
    ASSERT_TRUE(cache->prepareRoot());
    struct stat st {};
    ASSERT_EQ(::lstat(root().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(read(marker()), std::string(RemoteViewLayout::markerContent));
    EXPECT_TRUE(cache->markerIsValid());

    // 71 and 73 bytes, and a link to a good marker, are not the marker; the next prepare mends them.
    const std::string good(RemoteViewLayout::markerContent);
    for (const std::string& bad : {good.substr(0, 71), good + "\n"}) {
        std::ofstream(marker(), std::ios::trunc) << bad;
        EXPECT_FALSE(cache->markerIsValid()) << bad.size();
        ASSERT_TRUE(cache->prepareRoot());
        EXPECT_EQ(read(marker()), good);
    }
    std::ofstream(dir / "elsewhere") << good;
    fs::remove(marker());
    fs::create_symlink(dir / "elsewhere", marker());
    EXPECT_FALSE(cache->markerIsValid());
    ASSERT_TRUE(cache->prepareRoot());
    EXPECT_FALSE(fs::is_symlink(marker()));

    // A folder at the marker's name refuses, leaving no temporary file.
    fs::remove(marker());
    fs::create_directory(marker());
    auto refused = cache->prepareRoot();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().errnoValue(), EISDIR);
    EXPECT_EQ(files::children(root()).size(), 1u);
}

// The marker's temporary is written, renamed and removed in the root as it was opened, also when
// the root is swapped for a link meanwhile.
TEST_F(ViewCopyCacheTest, TheMarkerIsWrittenInTheRootItChecked) {
    for (const bool folderAtTheMarker : {false, true}) {
        SCOPED_TRACE(folderAtTheMarker);
        fs::remove_all(dir);
        fs::create_directories(dir / "elsewhere");
        fs::create_directories(root());
        const fs::path moved = dir / "moved";
        std::string temp;
        cache->beforeMarkerCommitForTests = [&](const std::string& name) {
            temp = name;
            if (folderAtTheMarker) fs::create_directory(marker());
            fs::rename(root(), moved);
            fs::create_directory_symlink(dir / "elsewhere", root());
            std::ofstream(dir / "elsewhere" / name) << "precious";
        };
        auto written = cache->writeMarker();
        cache->beforeMarkerCommitForTests = nullptr;
        ASSERT_FALSE(temp.empty());
        EXPECT_EQ(read((dir / "elsewhere" / temp).string()), "precious");
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "elsewhere" / ".zorvik-remoteview")));
        EXPECT_FALSE(fs::exists(moved / temp));
        if (folderAtTheMarker) {
            ASSERT_FALSE(written);
            EXPECT_EQ(written.error().errnoValue(), EISDIR);
        } else {
            ASSERT_TRUE(written) << written.error().describe();
            EXPECT_EQ(read((moved / ".zorvik-remoteview").string()), std::string(RemoteViewLayout::markerContent));
        }
        fs::remove(root());
    }
}

TEST_F(ViewCopyCacheTest, ARootThatIsALinkIsRefused) {
    fs::create_directories(dir / "real");
    fs::create_directories(dir / "caches" / "quintaris.zorvik");
    fs::create_directory_symlink(dir / "real", root());
    auto refused = cache->prepareRoot();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().errnoValue(), ENOTDIR);
    EXPECT_FALSE(cache->markerIsValid());
}

TEST_F(ViewCopyCacheTest, RemovalStaysBelowTheRootAndFollowsNoLink) {
    ASSERT_TRUE(cache->prepareRoot());
    fs::create_directories(dir / "outside" / "victim");
    std::ofstream(dir / "outside" / "victim" / "data") << "precious";
    fs::create_directories(fs::path(root()) / "local" / "abc");
    std::ofstream(fs::path(root()) / "local" / "abc" / "x") << "x";

    cache->removeBelowRoot(root());
    cache->removeBelowRoot((dir / "outside").string());
    cache->removeBelowRoot(root() + "/local/../../outside");
    EXPECT_TRUE(fs::exists(dir / "outside" / "victim" / "data"));
    EXPECT_TRUE(fs::exists(marker()));

    // A link planted where a copy folder should be is left alone with what it points at.
    fs::create_directory_symlink(dir / "outside" / "victim", fs::path(root()) / "local" / "planted");
    cache->removeBelowRoot(root() + "/local/planted");
    EXPECT_TRUE(fs::exists(dir / "outside" / "victim" / "data"));

    // The origin folder swapped for a link between the marker check and the removal.
    cache->beforeRemovalForTests = [&](const std::string&) {
        fs::rename(fs::path(root()) / "local", dir / "moved");
        fs::create_directory_symlink(dir / "outside", fs::path(root()) / "local");
        fs::create_directory(dir / "outside" / "abc");
        std::ofstream(dir / "outside" / "abc" / "data") << "precious";
    };
    cache->removeBelowRoot(root() + "/local/abc");
    EXPECT_TRUE(fs::exists(dir / "outside" / "abc" / "data"));
    EXPECT_TRUE(fs::exists(dir / "outside" / "victim" / "data"));
    cache->beforeRemovalForTests = nullptr;

    // Without an intact marker nothing is deleted.
    fs::remove(fs::path(root()) / "local");
    fs::create_directories(fs::path(root()) / "local" / "abc");
    fs::remove(marker());
    cache->removeBelowRoot(root() + "/local/abc");
    EXPECT_TRUE(fs::exists(fs::path(root()) / "local" / "abc"));
}

// MARK: Copies and fills

TEST_F(ViewCopyCacheTest, AServerFileIsCopiedSealedMarkedAndReused) {
    put("notes.txt", "0123456789");
    auto copy = cache->copy(file("notes.txt"), RemoteCopyKind::whole());
    ASSERT_TRUE(copy) << copy.error().describe();
    EXPECT_EQ(read(copy->url), "0123456789");
    EXPECT_EQ(copy->serverSize, 10);
    EXPECT_FALSE(copy->isTruncated);
    EXPECT_EQ(fs::path(copy->url).filename(), "notes.txt");
    struct stat st {};
    ASSERT_EQ(::lstat(copy->url.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    ASSERT_EQ(::lstat(fs::path(copy->url).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0555u);
    char value[256] = {};
    const auto n = ::getxattr(copy->url.c_str(), files::originAttribute, value, sizeof(value));
    if (n >= 0) {
        EXPECT_EQ(std::string(value, static_cast<std::size_t>(n)), "sftp://" + connection.uuid.text() + "/srv/notes.txt");
    }
    EXPECT_TRUE(files::carriesExpectedQuarantine(copy->url, QuarantineMode::viewCopy()));

    const int reads = server->calls("readContents");
    auto again = cache->copy(file("notes.txt"), RemoteCopyKind::whole());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *copy);
    EXPECT_EQ(server->calls("readContents"), reads) << "reused without reading";
    auto cached = cache->cachedCopy(file("notes.txt"), RemoteCopyKind::whole(), false);
    ASSERT_TRUE(cached && *cached);

    // A changed file is read again; a head copy is truncated.
    put("notes.txt", "0123456789abc");
    auto newer = cache->copy(file("notes.txt"), RemoteCopyKind::whole());
    ASSERT_TRUE(newer);
    EXPECT_EQ(read(newer->url), "0123456789abc");
    auto head = cache->copy(file("notes.txt"), RemoteCopyKind::head(4));
    ASSERT_TRUE(head);
    EXPECT_EQ(read(head->url), "0123");
    EXPECT_TRUE(head->isTruncated);
    EXPECT_EQ(head->serverSize, 13);
    auto empty = cache->copy(file("notes.txt"), RemoteCopyKind::head(-1));
    ASSERT_TRUE(empty);
    EXPECT_EQ(read(empty->url), "");
    EXPECT_TRUE(empty->isTruncated);
}

class FakeArchives final : public ArchiveViewSource {
public:
    std::optional<ArchiveViewOrigin> origin;
    Result<std::optional<ArchiveViewOrigin>> viewOrigin(const ArchiveID&) override { return origin; }
    std::optional<std::int64_t> unknownSizeEstimate(const FSPath&) override { return std::nullopt; }
    std::optional<std::vector<std::uint8_t>> linkText(const FSPath&) override { return std::nullopt; }
};

TEST_F(ViewCopyCacheTest, LocalFilesAndArchiveEntriesArePlacedByTheirOrigin) {
    server->putFile(FSPath::local("/tmp/notes.txt"), "local bytes");
    auto local = cache->copy(FSPath::local("/tmp/notes.txt"), RemoteCopyKind::whole());
    ASSERT_TRUE(local);
    EXPECT_EQ(local->url, root() + "/local/dde54b3ba5695ceba34551328e12d459/notes.txt");

    const ArchiveID archive;
    const FSPath entry(FSEndpoint::archive(archive), "/docs/entry.txt");
    server->putFile(entry, "entry bytes");
    auto refused = cache->copy(entry, RemoteCopyKind::whole());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().errnoValue(), ENOENT) << "no archive source yet";

    auto archives = std::make_shared<FakeArchives>();
    const auto key = ArchiveCacheKey::make("/tmp/a.zip\nlocal-1-42", 2048, 1000, 5);
    const std::vector<std::uint8_t> mark{'o', 'k'};
    archives->origin = ArchiveViewOrigin{key, mark, false, std::nullopt};
    cache->setArchiveSource(archives);
    auto copy = cache->copy(entry, RemoteCopyKind::whole(), true);
    ASSERT_TRUE(copy) << copy.error().describe();
    EXPECT_TRUE(copy->url.starts_with(root() + "/archive-" + key.hash + "/"));
    EXPECT_EQ(read(copy->url), "entry bytes");
    if (::lgetxattr(copy->url.c_str(), files::originAttribute, nullptr, 0) >= 0 || (errno != ENOTSUP && errno != EOPNOTSUPP)) {
        EXPECT_TRUE(files::carriesExpectedQuarantine(copy->url, QuarantineMode::inheriting(mark))) << "the archive's mark";
    }

    // The same entry under a new identity of the unchanged archive goes to the same folder.
    const FSPath reopened(FSEndpoint::archive(ArchiveID()), "/docs/entry.txt");
    server->putFile(reopened, "entry bytes");
    auto again = cache->copy(reopened, RemoteCopyKind::whole());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->url, copy->url);

    // Dropping the archive purges through its remembered key; the held copy stays.
    cache->purge(ViewCopyOrigin(archive));
    EXPECT_TRUE(fs::exists(copy->url));
    cache->releaseHold(copy->url);
    cache->purge(ViewCopyOrigin(archive));
    EXPECT_TRUE(fs::exists(copy->url)) << "the purge forgot every identity of that key";
    cache->purge(key);
    EXPECT_FALSE(fs::exists(copy->url));

    // A FIFO where the copy file stood is no copy: the file is read again.
    auto fresh = cache->copy(FSPath::local("/tmp/notes.txt"), RemoteCopyKind::whole());
    ASSERT_TRUE(fresh);
    const auto folder = fs::path(fresh->url).parent_path();
    fs::permissions(folder, fs::perms::owner_all);
    fs::remove(fresh->url);
    ASSERT_EQ(::mkfifo(fresh->url.c_str(), 0600), 0);
    auto refilled = cache->copy(FSPath::local("/tmp/notes.txt"), RemoteCopyKind::whole());
    ASSERT_TRUE(refilled);
    EXPECT_EQ(read(refilled->url), "local bytes");
}

TEST_F(ViewCopyCacheTest, ALocalDiskFileIsCopiedWholeAndAsItsHead) {
    auto local = std::make_shared<zorvik::localfs::LocalFS>(std::make_shared<zorvik::volumetopology::VolumeTopologyCache>());
    ViewCopyCache diskCache((dir / "disk-cache").string(), local, {});
    fs::create_directories(dir / "files");
    const fs::path source = dir / "files" / "large.bin";
    std::string bytes;
    for (int i = 0; i < (3 << 20) + 5; ++i) bytes.push_back(static_cast<char>('a' + i % 23));
    std::ofstream(source, std::ios::binary) << bytes;
    auto whole = diskCache.copy(FSPath::local(source.string()), RemoteCopyKind::whole());
    ASSERT_TRUE(whole.has_value()) << whole.error().describe();
    EXPECT_EQ(read(whole->url), bytes);
    EXPECT_EQ(whole->serverSize, static_cast<std::int64_t>(bytes.size()));
    struct stat st {};
    ASSERT_EQ(::lstat(whole->url.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    auto head = diskCache.copy(FSPath::local(source.string()), RemoteCopyKind::head((1 << 20) + 17));
    ASSERT_TRUE(head.has_value()) << head.error().describe();
    EXPECT_EQ(read(head->url), bytes.substr(0, (1 << 20) + 17));
    EXPECT_NE(head->url, whole->url);
    diskCache.purgeAll();
}

TEST_F(ViewCopyCacheTest, WhatCannotBeCopiedFailsCleanly) {
    struct Case {
        std::string name;
        std::function<void()> setUp;
        std::function<bool(const AnyError&)> expected;
    };
    auto isView = [](RemoteViewError::Kind kind) {
        return [kind](const AnyError& e) { return e.as<RemoteViewError>() && e.as<RemoteViewError>()->kind == kind; };
    };
    const std::vector<Case> cases{
        {"folder", [&] { server->put(file("folder"), {FileKind::directory, {}, 040755, {1, 0}}); },
         isView(RemoteViewError::Kind::notAFile)},
        {"dangling", [&] {
             server->put(file("dangling"), {FileKind::symlink, {}, 0120777, {1, 0}});
             server->links["/srv/dangling"] = file("gone");
         }, isView(RemoteViewError::Kind::linkUnresolvable)},
        {"elsewhere", [&] {
             put("target", "x");
             server->put(file("elsewhere"), {FileKind::symlink, {}, 0120777, {1, 0}});
             server->links["/srv/elsewhere"] = FSPath(FSEndpoint::sftp(SFTPConnectionID()), "/srv/target");
         }, isView(RemoteViewError::Kind::linkUnresolvable)},
        {"growing", [&] {
             put("growing", "0123456789");
             server->readOverride = Block(20, 'x');
         }, isView(RemoteViewError::Kind::fileIsChanging)},
        {std::string(256, 'n'), [&] { put(std::string(256, 'n'), "x"); },
         [](const AnyError& e) { return e.errnoValue() == EINVAL; }},
    };
    for (const auto& c : cases) {
        server->readOverride.reset();
        c.setUp();
        auto copy = cache->copy(file(c.name), RemoteCopyKind::whole());
        ASSERT_FALSE(copy) << c.name.substr(0, 20);
        EXPECT_TRUE(c.expected(copy.error())) << c.name.substr(0, 20) << ": " << copy.error().describe();
    }
    EXPECT_EQ(cache->flightCount(), 0u);
    // The growing file was read twice, and nothing of it stayed.
    std::size_t copies = 0;
    for (const auto& e : fs::recursive_directory_iterator(root())) copies += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(copies, 1u) << "only the marker";
}

TEST_F(ViewCopyCacheTest, ALinkIsCopiedUnderItsOwnPath) {
    put("target.txt", "target");
    server->put(file("link.txt"), {FileKind::symlink, {}, 0120777, {1, 0}});
    server->links["/srv/link.txt"] = file("target.txt");
    auto copy = cache->copy(file("link.txt"), RemoteCopyKind::whole());
    ASSERT_TRUE(copy);
    EXPECT_EQ(read(copy->url), "target");
    EXPECT_EQ(fs::path(copy->url).filename(), "link.txt");
}

TEST_F(ViewCopyCacheTest, SpaceIsBookedAndWatchedWhileWriting) {
    put("big", std::string(100, 'b'));
    free = ViewCopyCache::reserveBytes + 99;
    auto refused = cache->copy(file("big"), RemoteCopyKind::whole());
    ASSERT_FALSE(refused);
    ASSERT_TRUE(refused.error().as<RemoteViewError>());
    EXPECT_EQ(*refused.error().as<RemoteViewError>(), RemoteViewError::notEnoughSpace(ViewCopyCache::reserveBytes + 100,
                                                                                      ViewCopyCache::reserveBytes + 99));
    EXPECT_TRUE(cache->copy(file("big"), RemoteCopyKind::head(10))) << "a head copy books nothing";

    // The disk fills while the bytes arrive.
    free = ViewCopyCache::reserveBytes + 100;
    server->closeGate();
    std::thread filler([&] {
        auto copy = cache->copy(file("big"), RemoteCopyKind::whole());
        ASSERT_FALSE(copy);
        EXPECT_EQ(*copy.error().as<RemoteViewError>(), RemoteViewError::notEnoughSpace(ViewCopyCache::reserveBytes, 5));
    });
    ASSERT_TRUE(server->waitForReaders(1));
    free = 5;
    server->openGate();
    filler.join();
}

TEST_F(ViewCopyCacheTest, FiftyRequestsShareOneRead) {
    put("shared.bin", std::string(1000, 's'));
    server->closeGate();
    std::vector<std::thread> requests;
    std::mutex mutex;
    std::vector<RemoteCopy> copies;
    for (int i = 0; i < 50; ++i) {
        requests.emplace_back([&] {
            auto copy = cache->copy(file("shared.bin"), RemoteCopyKind::whole());
            std::lock_guard lock(mutex);
            if (copy) copies.push_back(*copy);
        });
    }
    ASSERT_TRUE(server->waitForReaders(1));
    server->openGate();
    for (auto& t : requests) t.join();
    ASSERT_EQ(copies.size(), 50u);
    EXPECT_TRUE(std::ranges::all_of(copies, [&](const RemoteCopy& c) { return c == copies[0]; }));
    EXPECT_EQ(server->calls("readContents"), 1);
    EXPECT_EQ(cache->flightCount(), 0u);
}

TEST_F(ViewCopyCacheTest, AWaiterThatStopsLeavesAndTheLastOneStopsTheFill) {
    put("slow.bin", std::string(30, 's'));
    server->closeGate();
    auto first = TaskContext::makeRoot();
    auto second = TaskContext::makeRoot();
    std::optional<Result<RemoteCopy>> firstResult, secondResult;
    std::thread a([&] {
        TaskContext::Scope scope(first);
        firstResult = cache->copy(file("slow.bin"), RemoteCopyKind::whole());
    });
    std::thread b([&] {
        TaskContext::Scope scope(second);
        secondResult = cache->copy(file("slow.bin"), RemoteCopyKind::whole());
    });
    ASSERT_TRUE(waitFor([&] { return cache->waiterCount() == 2; }));
    // One waiter leaving keeps the fill going for the other; the leaver still waits for its end.
    first.requestStop();
    ASSERT_TRUE(waitFor([&] { return cache->waiterCount() == 1; }));
    server->openGate();
    a.join();
    b.join();
    ASSERT_TRUE(firstResult && secondResult);
    EXPECT_TRUE(!*firstResult && firstResult->error().isCancellation());
    ASSERT_TRUE(*secondResult);
    EXPECT_EQ(read((*secondResult)->url), std::string(30, 's'));

    // The last waiter leaving stops the fill, which removes its folder.
    put("slower.bin", std::string(30, 's'));
    server->closeGate();
    auto third = TaskContext::makeRoot();
    std::optional<Result<RemoteCopy>> thirdResult;
    std::thread c([&] {
        TaskContext::Scope scope(third);
        thirdResult = cache->copy(file("slower.bin"), RemoteCopyKind::whole());
    });
    ASSERT_TRUE(server->waitForReaders(1));
    third.requestStop();
    c.join();
    ASSERT_TRUE(thirdResult && !*thirdResult);
    EXPECT_TRUE(thirdResult->error().isCancellation());
    EXPECT_EQ(cache->flightCount(), 0u);
    EXPECT_EQ(files::children(root() + "/" + RemoteViewLayout::connectionFolderName(connection)).size(), 1u)
        << "only the first copy's folder";
}

// MARK: Holds, purges, the cap

TEST_F(ViewCopyCacheTest, PurgesSpareHeldCopiesAndInvalidateDropsEveryCopyOfAPath) {
    put("a", "aaaa");
    put("b", "bbbb");
    auto a = cache->copy(file("a"), RemoteCopyKind::whole(), true);
    auto b = cache->copy(file("b"), RemoteCopyKind::whole());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(cache->holdCount(fs::path(a->url).parent_path().string()), 1);
    cache->purge(ViewCopyOrigin(connection));
    EXPECT_TRUE(fs::exists(a->url)) << "held";
    EXPECT_FALSE(fs::exists(b->url));
    cache->releaseHold(a->url);
    cache->releaseHold(a->url);
    EXPECT_EQ(cache->holdCount(fs::path(a->url).parent_path().string()), 0);
    cache->purge(ViewCopyOrigin(connection));
    EXPECT_FALSE(fs::exists(root() + "/" + RemoteViewLayout::connectionFolderName(connection)));

    auto whole = cache->copy(file("a"), RemoteCopyKind::whole(), true);
    auto head = cache->copy(file("a"), RemoteCopyKind::head(2));
    ASSERT_TRUE(whole && head);
    cache->invalidate(file("a"));
    EXPECT_FALSE(fs::exists(whole->url)) << "held copies go too";
    EXPECT_FALSE(fs::exists(head->url));
}

TEST_F(ViewCopyCacheTest, InvalidateStopsARunningFill) {
    put("a", "aaaa");
    server->closeGate();
    std::optional<Result<RemoteCopy>> result;
    std::thread filler([&] { result = cache->copy(file("a"), RemoteCopyKind::whole()); });
    ASSERT_TRUE(server->waitForReaders(1));
    cache->invalidate(file("a"));
    filler.join();
    ASSERT_TRUE(result && !*result);
    EXPECT_TRUE(result->error().isCancellation());
    EXPECT_EQ(cache->flightCount(), 0u);
}

TEST_F(ViewCopyCacheTest, TheCapEvictsTheLeastRecentlyUsedFirst) {
    cap = 10;
    make();
    ASSERT_TRUE(cache->prepareRoot());
    // A folder from an earlier run has no entry: access 0, the first to go.
    const fs::path stray = fs::path(root()) / "local" / std::string(32, '0');
    fs::create_directories(stray);
    std::ofstream(stray / "old") << "0123";
    for (const auto& name : {"a", "b", "c"}) put(name, "0123");
    auto a = cache->copy(file("a"), RemoteCopyKind::whole());  // total 8: nothing goes
    ASSERT_TRUE(a);
    EXPECT_TRUE(fs::exists(stray));
    auto b = cache->copy(file("b"), RemoteCopyKind::whole());  // 12: the stray goes
    ASSERT_TRUE(b);
    EXPECT_FALSE(fs::exists(stray));
    EXPECT_TRUE(fs::exists(a->url));
    ASSERT_TRUE(cache->copy(file("a"), RemoteCopyKind::whole()));  // a is now newer than b
    auto c = cache->copy(file("c"), RemoteCopyKind::whole(), true);
    ASSERT_TRUE(c);
    EXPECT_FALSE(fs::exists(b->url)) << "least recently used";
    EXPECT_TRUE(fs::exists(a->url));
    EXPECT_TRUE(fs::exists(c->url)) << "the kept folder";

    // Another launch knows no entries: every folder counts 0, and with no folder kept the newest,
    // the first listed of equals, stays however far the cache is over its cap.
    ViewCopyCache::Options options;
    options.capBytes = 0;
    ViewCopyCache later(root(), server, options);
    later.enforceCap();
    const auto origin = root() + "/" + RemoteViewLayout::connectionFolderName(connection);
    EXPECT_EQ(files::children(root() + "/local").size() + files::children(origin).size(), 1u);
}

TEST_F(ViewCopyCacheTest, PurgeAllSparesOnlyAFillThatOutlivesItsDeadline) {
    put("a", "aaaa");
    put("stuck", "ssss");
    auto a = cache->copy(file("a"), RemoteCopyKind::whole(), true);
    ASSERT_TRUE(a);
    fs::create_directories(fs::path(root()) / "Photos");
    fs::create_directories(fs::path(root()) / ("sftp-" + std::string(36, 'A')));
    server->honourStop = false;
    server->closeGate();
    std::thread filler([&] { (void)cache->copy(file("stuck"), RemoteCopyKind::whole()); });
    ASSERT_TRUE(server->waitForReaders(1));
    ManualClock clock;
    std::size_t spared = 99;
    std::thread quitting([&] { spared = cache->purgeAll(std::chrono::seconds(5), clock); });
    ASSERT_TRUE(clock.waitForSleepers(1, std::chrono::seconds(20)));
    clock.advance(std::chrono::seconds(5));
    quitting.join();
    EXPECT_EQ(spared, 1u);
    EXPECT_FALSE(fs::exists(a->url)) << "held copies go at quit";
    const auto origin = root() + "/" + RemoteViewLayout::connectionFolderName(connection);
    EXPECT_EQ(files::children(origin).size(), 1u) << "only the running fill's folder";
    EXPECT_TRUE(fs::exists(fs::path(root()) / "Photos"));
    EXPECT_TRUE(fs::exists(fs::path(root()) / ("sftp-" + std::string(36, 'A'))));
    EXPECT_TRUE(fs::exists(marker()));
    server->openGate();
    filler.join();
    cache->purgeAll();
    EXPECT_FALSE(fs::exists(origin));
}

// MARK: Stage folders

TEST_F(ViewCopyCacheTest, AStageRefillSwapsInWhileTheOldCopyIsHeld) {
    put("a.zip", "first");
    const Uuid owner = Uuid::random();
    auto claimed = cache->claimStage(file("a.zip"), owner, std::nullopt);
    ASSERT_TRUE(claimed);
    EXPECT_FALSE(*claimed);
    auto first = cache->fillStage(file("a.zip"), owner, 1 << 20, std::string("s1"), {});
    ASSERT_TRUE(first) << first.error().describe();
    EXPECT_EQ(first->source, "s1");
    cache->hold(first->url);
    const auto folder = fs::path(first->url).parent_path().string();

    put("a.zip", "second!");
    auto second = cache->fillStage(file("a.zip"), owner, 1 << 20, std::string("s2"), {});
    ASSERT_TRUE(second);
    EXPECT_EQ(second->url, first->url);
    EXPECT_EQ(read(second->url), "second!");
    EXPECT_EQ(cache->holdCount(folder), 0) << "the hold moved with the old content";
    std::size_t siblings = 0;
    for (const auto& name : files::children(fs::path(folder).parent_path().string())) {
        if (name.starts_with(fs::path(folder).filename().string() + "-n")) {
            ++siblings;
            EXPECT_EQ(read(fs::path(folder).parent_path() / name / "a.zip"), "first");
        }
    }
    EXPECT_EQ(siblings, 1u);

    // A job joined the claim: a refill would pull the copy from under it.
    EXPECT_TRUE(cache->claimStage(second->url, Uuid::random()));
    put("a.zip", "third!!!");
    auto third = cache->fillStage(file("a.zip"), owner, 1 << 20, std::nullopt, {});
    ASSERT_FALSE(third);
    EXPECT_TRUE(third.error().is<ArchiveStageError>());
    EXPECT_FALSE(cache->fillStage(file("a.zip"), Uuid::random(), 1 << 20, std::nullopt, {}));

    auto local = cache->claimStage(FSPath::local("/tmp/x.zip"), Uuid::random(), std::nullopt);
    ASSERT_FALSE(local);
    EXPECT_EQ(local.error().errnoValue(), ENOTSUP);
}

TEST_F(ViewCopyCacheTest, StageSpaceLeavesTheReserve) {
    free = 5'368'709'120;
    auto book = std::make_shared<SpaceBook>([](const std::string& p) { return zorvik::fileops::VolumeKey::plain(p); });
    ViewCopyCache::Options options;
    options.freeSpace = [this](const std::string&) { return freeSpace(); };
    options.book = book;
    ViewCopyCache spaced(root(), server, options);
    book->reserve(1'073'741'824, zorvik::fileops::VolumeKey::plain(root()));
    EXPECT_TRUE(spaced.checkStageSpace(3'221'225'472));
    auto short1 = spaced.checkStageSpace(3'221'225'473);
    ASSERT_FALSE(short1);
    EXPECT_EQ(*short1.error().as<RemoteViewError>(), RemoteViewError::notEnoughSpace(4'294'967'297, 4'294'967'296));
    auto huge = spaced.checkStageSpace(std::numeric_limits<std::int64_t>::max() - 5);
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().as<RemoteViewError>()->needed, std::numeric_limits<std::int64_t>::max());
    free = -1;
    EXPECT_TRUE(spaced.checkStageSpace(std::numeric_limits<std::int64_t>::max()));
}

// MARK: As a user root's rights do not cover

TEST_F(ViewCopyCacheTest, SealedCopiesArePurgedByAnOrdinaryUser) {
    ZORVIK_IN_OWN_PROCESS_UNDER_TSAN();
    put("a", "aaaa");
    put("b", "bbbb");
    fs::create_directories(dir / "nobody");
    fs::permissions(dir, fs::perms::all);
    fs::permissions(dir / "nobody", fs::perms::all);
    const std::string nobodyRoot = (dir / "nobody" / "RemoteView").string();
    auto srv = server;
    const auto conn = connection;
    const int status = zorvik::commands::testing::runAsNobody([&]() -> int {
        ViewCopyCache::Options options;
        options.capBytes = 4;
        options.freeSpace = [](const std::string&) { return std::optional<std::int64_t>(); };
        ViewCopyCache own(nobodyRoot, srv, options);
        auto a = own.copy(FSPath(FSEndpoint::sftp(conn), "/srv/a"), RemoteCopyKind::whole());
        if (!a) return 1;
        auto b = own.copy(FSPath(FSEndpoint::sftp(conn), "/srv/b"), RemoteCopyKind::whole());
        if (!b) return 2;
        if (fs::exists(a->url)) return 3;  // evicted over the cap
        own.purge(ViewCopyOrigin(conn));
        if (fs::exists(b->url)) return 4;
        auto again = own.copy(FSPath(FSEndpoint::sftp(conn), "/srv/a"), RemoteCopyKind::whole());
        if (!again) return 5;
        own.purgeAll();
        return files::children(nobodyRoot).size() == 1 ? 0 : 6;
    });
    EXPECT_EQ(status, 0);
}

TEST_F(ViewCopyCacheTest, TheApplicationsCacheRemovesTheOldStageFolder) {
    fs::create_directories(dir / "xdg" / "quintaris.zorvik" / "Stage" / "123-x");
    ::setenv("XDG_CACHE_HOME", (dir / "xdg").c_str(), 1);
    auto app = ViewCopyCache::makeForApplication(server, nullptr, {});
    ::unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(app->rootPath(), (dir / "xdg" / "quintaris.zorvik" / "RemoteView").string());
    EXPECT_FALSE(fs::exists(dir / "xdg" / "quintaris.zorvik" / "Stage"));
}

}  // namespace ZORVIK_UNITY_ID
