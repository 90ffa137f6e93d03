// The stage store over a server file system held in memory and a real temporary folder.

#include "Commands/ArchiveBook.h"
#include "Commands/RemoteView/StageStore.h"
#include "Commands/Support/ScriptedFileSystem.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>

#include <filesystem>
#include <fstream>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::commands;
using namespace zorvik::filekitcore;
namespace fs = std::filesystem;

class MemoryServer final : public zorvik::testsupport::ScriptedFileSystem {
public:
    std::map<std::string, std::string> files;
    std::int64_t seconds = 1'700'000'000;

    FSResult<FileItem> stat(const FSPath& path) override {
        auto it = files.find(path.posix());
        if (it == files.end()) return std::unexpected(PosixError(ENOENT));
        FileItem item;
        item.logicalSize = static_cast<std::int64_t>(it->second.size());
        item.modified = FileTimestamp{seconds, 0};
        return item;
    }
    BlockStream readContents(const FSPath& file) override {
        auto it = files.find(file.posix());
        if (it == files.end()) return BlockStream::failed(PosixError(ENOENT));
        auto [stream, feed] = makeStream<Block>();
        // Two blocks, so that a bound can fall between them.
        const std::string& bytes = it->second;
        const auto half = bytes.size() / 2;
        feed.yield(Block(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(half)));
        feed.yield(Block(bytes.begin() + static_cast<std::ptrdiff_t>(half), bytes.end()));
        feed.finish();
        return std::move(stream);
    }
};

class StageStoreTest : public ::testing::Test {
protected:
    fs::path dir = fs::temp_directory_path() / ("zorvik-stage-store-" + Uuid::random().text());
    std::shared_ptr<MemoryServer> server = std::make_shared<MemoryServer>();
    std::shared_ptr<StageStore> store;
    SFTPConnectionID connection;

    StageStoreTest() {
        server->files["/srv/a.zip"] = "0123456789";
        auto made = StageStore::make(dir / "Stage", server,
                                     [](const FSPath& p) { return std::optional<std::string>("sftp://host" + p.posix()); });
        EXPECT_TRUE(made);
        if (made) store = *made;
    }
    ~StageStoreTest() override {
        store.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    FSPath file(const std::string& name = "a.zip") const { return FSPath(FSEndpoint::sftp(connection), "/srv/" + name); }
    std::size_t entries() const {
        std::size_t n = 0;
        for ([[maybe_unused]] const auto& e : fs::recursive_directory_iterator(store->root())) ++n;
        return n;
    }
};

TEST_F(StageStoreTest, TheRootIsPrivateAndGoesWithTheStore) {
    const fs::path root = store->root();
    struct stat st {};
    ASSERT_EQ(::stat(root.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(root.parent_path(), dir / "Stage");
    EXPECT_TRUE(root.filename().string().starts_with(std::to_string(::getpid()) + "-"));
    store.reset();
    EXPECT_FALSE(fs::exists(root));
}

TEST_F(StageStoreTest, FillsAPrivateCopyReusesItAndRemovesItWithTheLastOwner) {
    const Uuid first = Uuid::random(), second = Uuid::random();
    auto claimed = store->claimStage(file(), first, std::nullopt);
    ASSERT_TRUE(claimed);
    EXPECT_FALSE(*claimed);
    std::vector<std::int64_t> progress;
    auto copy = store->fillStage(file(), first, 1000, std::nullopt, [&](std::int64_t n) { progress.push_back(n); });
    ASSERT_TRUE(copy);
    EXPECT_EQ(progress, (std::vector<std::int64_t>{5, 10}));
    EXPECT_EQ(fs::path(copy->url).filename(), "a.zip");
    std::ifstream in(copy->url);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "0123456789");
    EXPECT_EQ(fs::status(copy->url).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    for (const auto& e : fs::directory_iterator(fs::path(copy->url).parent_path()))
        EXPECT_FALSE(e.path().filename().string().starts_with(".zorv-")) << "no temporary name stays";

    // While size, time and token match the copy is handed out again.
    auto again = store->claimStage(file(), second, std::nullopt);
    ASSERT_TRUE(again && *again);
    EXPECT_EQ((*again)->url, copy->url);
    server->seconds += 1;
    EXPECT_FALSE(*store->claimStage(file(), second, std::nullopt)) << "another time: not current";
    server->seconds -= 1;
    EXPECT_FALSE(*store->claimStage(file(), second, std::string("token"))) << "another source token";

    store->releaseStage(first);
    EXPECT_TRUE(fs::exists(copy->url)) << "the second owner keeps it";
    store->releaseStage(second);
    EXPECT_FALSE(fs::exists(copy->url));
    EXPECT_EQ(entries(), 0u);
    EXPECT_EQ(store->claimCount(), 0u);
}

TEST_F(StageStoreTest, AFileWrittenAgainIsReadAgainUnlessItsCopyWasHandedOut) {
    const Uuid owner = Uuid::random();
    ASSERT_TRUE(store->claimStage(file(), owner, std::nullopt));
    auto copy = store->fillStage(file(), owner, 1000, std::nullopt, {});
    ASSERT_TRUE(copy);
    // Size and time alone cannot tell a file that was just saved with the same size and second.
    store->invalidate(file());
    EXPECT_FALSE(*store->claimStage(file(), owner, std::nullopt));

    copy = store->fillStage(file(), owner, 1000, std::nullopt, {});
    ASSERT_TRUE(copy);
    store->hold(copy->url);
    store->invalidate(file());
    auto kept = store->claimStage(file(), owner, std::nullopt);
    ASSERT_TRUE(kept && *kept);
    EXPECT_EQ((*kept)->url, copy->url);
    store->releaseHold(copy->url);
    store->releaseStage(owner);
    store->invalidate(FSPath::local("/srv/a.zip"));  // local files have no copies: nothing
    EXPECT_EQ(store->claimCount(), 0u);
}

TEST_F(StageStoreTest, RefusesWhatItMayNotWrite) {
    const Uuid owner = Uuid::random();
    EXPECT_EQ(store->claimStage(FSPath::local("/tmp/a.zip"), owner, std::nullopt).error().errnoValue(), ENOTSUP);
    EXPECT_EQ(store->fillStage(file(), owner, 1000, std::nullopt, {}).error().errnoValue(), EINVAL)
        << "the owner claims no folder";

    ASSERT_TRUE(store->claimStage(file(), owner, std::nullopt));
    EXPECT_EQ(store->fillStage(file(), owner, 9, std::nullopt, {}).error().errnoValue(), EFBIG);
    EXPECT_TRUE(store->fillStage(file(), owner, 10, std::nullopt, {})) << "exactly the bound is written";

    // A copy another application holds is not replaced.
    auto copy = store->cachedCopy(file(), RemoteCopyKind::stage());
    ASSERT_TRUE(copy && *copy);
    store->hold((*copy)->url);
    auto refused = store->fillStage(file(), owner, 10, std::nullopt, {});
    ASSERT_FALSE(refused);
    ASSERT_TRUE(refused.error().is<ArchiveStageError>());
    EXPECT_EQ(refused.error().as<ArchiveStageError>()->kind, ArchiveStageError::Kind::inUse);
    store->releaseStage(owner);
    EXPECT_TRUE(fs::exists((*copy)->url)) << "held: it stays after its last owner";
    store->releaseHold((*copy)->url);
    EXPECT_FALSE(fs::exists((*copy)->url));
}

TEST_F(StageStoreTest, SpaceCheckAndOriginAttribute) {
    auto made = StageStore::make(dir / "Stage2", server, {}, [](const fs::path&) { return std::optional<std::int64_t>(2000); });
    ASSERT_TRUE(made);
    auto full = (*made)->checkStageSpace(10);
    ASSERT_FALSE(full);
    ASSERT_TRUE(full.error().is<RemoteViewError>());
    EXPECT_EQ(*full.error().as<RemoteViewError>(), RemoteViewError::notEnoughSpace(10 + 1'073'741'824, 2000));
    auto unmeasured = StageStore::make(dir / "Stage3", server, {}, [](const fs::path&) { return std::nullopt; });
    EXPECT_TRUE((*unmeasured)->checkStageSpace(1'000'000));

    const Uuid owner = Uuid::random();
    ASSERT_TRUE(store->claimStage(file(), owner, std::nullopt));
    auto copy = store->fillStage(file(), owner, 100, std::nullopt, {});
    ASSERT_TRUE(copy);
    ASSERT_TRUE(store->applyCurrentQuarantine(file(), copy->url));
    char value[256] = {};
    const auto n = ::getxattr(copy->url.c_str(), StageStore::originAttribute, value, sizeof(value));
    if (n < 0 && errno == ENOTSUP) GTEST_SKIP() << "the temporary folder's file system keeps no user attributes";
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(value, static_cast<std::size_t>(n)), "sftp://host/srv/a.zip");
    EXPECT_FALSE(store->applyCurrentQuarantine(file(), "/not/a/stage/copy"));
}

}  // namespace ZORVIK_UNITY_ID
