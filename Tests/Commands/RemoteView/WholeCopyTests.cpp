// Whole copies reserved in the view-copy cache and finished from what a download left, and the
// stage claims, over a real temporary folder and an in-memory server.

#include "Commands/RemoteView/RemoteViewLayout.h"
#include "Commands/RemoteView/ViewCacheFiles.h"
#include "Commands/RemoteView/ViewCopyCache.h"
#include "Commands/Support/AsNobody.h"
#include "Commands/Workspace/SpaceBook.h"
#include "FileKitCore/Support/MemoryFileSystem.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::commands;
using namespace zorvik::filekitcore;
namespace fs = std::filesystem;

// A server whose reads wait while the gate is closed.
class GatedServer final : public zorvik::testsupport::MemoryFileSystem {
public:
    std::mutex mutex;
    std::condition_variable_any changed;
    bool closed = false;
    int waiting = 0;

    void open() {
        std::lock_guard lock(mutex);
        closed = false;
        changed.notify_all();
    }
    bool awaitReader() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return waiting > 0; });
    }
    BlockStream readContents(const FSPath& file) override {
        auto inner = std::make_shared<BlockStream>(MemoryFileSystem::readContents(file));
        auto first = std::make_shared<bool>(true);
        return makePullStream<Block>([this, inner, first](std::stop_token stop) -> StreamNext<Block> {
            if (std::exchange(*first, false)) {
                std::unique_lock lock(mutex);
                ++waiting;
                changed.notify_all();
                changed.wait(lock, stop, [&] { return !closed; });
                --waiting;
            }
            return inner->next(stop);
        });
    }
};

class WholeCopyTest : public ::testing::Test {
protected:
    fs::path dir = fs::temp_directory_path() / ("zorvik-wholecopy-" + Uuid::random().text());
    std::shared_ptr<GatedServer> server = std::make_shared<GatedServer>();
    std::shared_ptr<SpaceBook> book =
        std::make_shared<SpaceBook>([](const std::string& p) { return zorvik::fileops::VolumeKey::plain(p); });
    std::optional<std::int64_t> free;
    std::shared_ptr<ViewCopyCache> cache;
    SFTPConnectionID connection;

    WholeCopyTest() {
        ViewCopyCache::Options options;
        options.freeSpace = [this](const std::string&) { return free; };
        options.book = book;
        cache = std::make_shared<ViewCopyCache>((dir / "RemoteView").string(), server, std::move(options));
    }
    ~WholeCopyTest() override {
        server->open();
        cache.reset();
        std::error_code ec;
        for (auto& e : fs::recursive_directory_iterator(dir, ec)) {
            if (e.is_directory(ec) && !e.is_symlink(ec)) fs::permissions(e.path(), fs::perms::owner_all, ec);
        }
        fs::remove_all(dir, ec);
    }
    FSPath file(const std::string& name) const { return FSPath(FSEndpoint::sftp(connection), "/srv/" + name); }
    std::int64_t outstanding() { return book->outstanding(zorvik::fileops::VolumeKey::plain(cache->rootPath())); }
    // What the download job leaves.
    static void download(const WholeCopyReservation& r, const std::string& bytes) {
        std::ofstream(r.targetFolder + "/" + r.fileName, std::ios::binary) << bytes;
    }
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static std::optional<int> errnoOf(const AnyError& error) { return error.errnoValue(); }
};

TEST_F(WholeCopyTest, AReservationIsFinishedIntoASealedCopyAndOnlyOnce) {
    server->putFile(file("report.pdf"), "0123456789");
    auto r = cache->reserveWholeCopy(file("report.pdf"));
    ASSERT_TRUE(r) << r.error().describe();
    EXPECT_EQ(r->fileName, "report.pdf");
    EXPECT_EQ(r->key.size, 10);
    EXPECT_TRUE(fs::is_directory(r->targetFolder));
    EXPECT_TRUE(fs::is_empty(r->targetFolder));
    EXPECT_EQ(outstanding(), 10);
    EXPECT_FALSE(cache->cachedCopy(file("report.pdf"), RemoteCopyKind::whole(), false).value());

    download(*r, "0123456789");
    const int stats = server->calls("stat");
    auto copy = cache->finishWholeCopy(*r);
    ASSERT_TRUE(copy) << copy.error().describe();
    EXPECT_EQ(read(copy->url), "0123456789");
    EXPECT_EQ(copy->serverSize, 10);
    EXPECT_EQ(server->calls("stat"), stats) << "a download of the reserved size does not ask the server again";
    struct stat st {};
    ASSERT_EQ(::lstat(copy->url.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    EXPECT_FALSE(fs::exists(r->targetFolder));
    EXPECT_EQ(outstanding(), 0);
    EXPECT_EQ(cache->reservationCount(), 0u);
    auto cached = cache->cachedCopy(file("report.pdf"), RemoteCopyKind::whole(), false);
    ASSERT_TRUE(cached && *cached);
    EXPECT_EQ((*cached)->url, copy->url);

    // Finishing again, or cancelling after the finish, changes nothing.
    auto again = cache->finishWholeCopy(*r);
    ASSERT_FALSE(again);
    EXPECT_EQ(errnoOf(again.error()), ENOENT);
    cache->cancelWholeCopy(*r);
    EXPECT_TRUE(fs::exists(copy->url));

    // A second reservation of the same file gets its own folder and replaces the copy.
    auto second = cache->reserveWholeCopy(file("report.pdf"));
    auto third = cache->reserveWholeCopy(file("report.pdf"));
    ASSERT_TRUE(second && third);
    EXPECT_NE(second->targetFolder, third->targetFolder);
    download(*second, "0123456789");
    download(*third, "0123456789");
    ASSERT_TRUE(cache->finishWholeCopy(*second));
    auto last = cache->finishWholeCopy(*third);
    ASSERT_TRUE(last);
    EXPECT_EQ(read(last->url), "0123456789");
    EXPECT_EQ(outstanding(), 0);
}

TEST_F(WholeCopyTest, WhatTheDownloadLeftIsCheckedAgainstTheServer) {
    server->putFile(file("log.txt"), "0123456789");
    struct Case {
        const char* name;
        std::function<void(const WholeCopyReservation&)> leave;
        std::function<void()> server;
        std::optional<int> err;  // none: fileIsChanging; 0: taken in
    };
    const std::vector<Case> cases{
        {"grew, server agrees", [](auto& r) { download(r, "0123456789abc"); },
         [&] { server->putFile(file("log.txt"), "0123456789abc"); }, 0},
        {"grew, server differs", [](auto& r) { download(r, "0123456789abc"); },
         [&] { server->putFile(file("log.txt"), "0123456789abcdef"); }, std::nullopt},
        {"server now a folder", [](auto& r) { download(r, "01"); },
         [&] { server->put(file("log.txt"), {FileKind::directory, {}, 040755, {}}); }, std::nullopt},
        {"nothing arrived", [](auto&) {}, [] {}, ENOENT},
        {"a folder arrived", [](auto& r) { fs::create_directory(r.targetFolder + "/" + r.fileName); }, [] {}, ENOENT},
        {"a link arrived", [](auto& r) { fs::create_symlink("/etc/passwd", r.targetFolder + "/" + r.fileName); },
         [] {}, ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->putFile(file("log.txt"), "0123456789");
        auto r = cache->reserveWholeCopy(file("log.txt"));
        ASSERT_TRUE(r);
        c.leave(*r);
        c.server();
        auto copy = cache->finishWholeCopy(*r);
        EXPECT_FALSE(fs::exists(r->targetFolder));
        EXPECT_EQ(outstanding(), 0);
        if (c.err == 0) {
            ASSERT_TRUE(copy) << copy.error().describe();
            EXPECT_EQ(copy->serverSize, 13);
            continue;
        }
        ASSERT_FALSE(copy);
        if (c.err) {
            EXPECT_EQ(errnoOf(copy.error()), *c.err);
        } else {
            EXPECT_EQ(*copy.error().as<RemoteViewError>(), RemoteViewError::fileIsChanging());
        }
    }
}

// A link left in the copy's place is removed below the root as it was checked: a folder on the
// way swapped for a link redirects nothing.
TEST_F(WholeCopyTest, ALinkInTheCopysPlaceIsRemovedOnlyBelowTheCheckedRoot) {
    server->putFile(file("log.txt"), "0123456789");
    auto r = cache->reserveWholeCopy(file("log.txt"));
    ASSERT_TRUE(r);
    fs::create_symlink("/etc/passwd", r->targetFolder + "/" + r->fileName);
    const fs::path reservation = fs::path(r->targetFolder).filename();
    const fs::path origin = fs::path(r->targetFolder).parent_path();
    ASSERT_TRUE(origin.string().starts_with(cache->rootPath() + "/"));
    const fs::path outside = dir / "outside";
    fs::create_directories(outside / reservation);
    fs::create_symlink("/etc/hostname", outside / reservation / r->fileName);
    fs::rename(origin, dir / "moved");
    fs::create_directory_symlink(outside, origin);

    auto copy = cache->finishWholeCopy(*r);
    ASSERT_FALSE(copy);
    EXPECT_EQ(errnoOf(copy.error()), ENOENT);
    EXPECT_TRUE(fs::is_symlink(outside / reservation / r->fileName));
    EXPECT_EQ(outstanding(), 0);
}

TEST_F(WholeCopyTest, RefusedReservationsBookNothing) {
    server->put(file("dir"), {FileKind::directory, {}, 040755, {}});
    server->putFile(file("big.iso"), "0123456789");
    auto folder = cache->reserveWholeCopy(file("dir"));
    ASSERT_FALSE(folder);
    EXPECT_EQ(*folder.error().as<RemoteViewError>(), RemoteViewError::notAFile());
    auto inArchive = cache->reserveWholeCopy(FSPath(FSEndpoint::archive(ArchiveID{Uuid::random()}), "/a.txt"));
    ASSERT_FALSE(inArchive);
    EXPECT_EQ(errnoOf(inArchive.error()), ENOTSUP);
    free = ViewCopyCache::reserveBytes + 5;
    auto tight = cache->reserveWholeCopy(file("big.iso"));
    ASSERT_FALSE(tight);
    EXPECT_EQ(tight.error().as<RemoteViewError>()->kind, RemoteViewError::Kind::notEnoughSpace);
    EXPECT_EQ(outstanding(), 0);
    EXPECT_EQ(cache->reservationCount(), 0u);
}

TEST_F(WholeCopyTest, ACancelWhileTheFinishWaitsForAFillWins) {
    server->putFile(file("movie.mkv"), "0123456789");
    auto r = cache->reserveWholeCopy(file("movie.mkv"));
    ASSERT_TRUE(r);
    download(*r, "0123456789");
    // A fill of the same copy folder is running.
    server->closed = true;
    auto fill = std::async(std::launch::async, [&] { return cache->copy(file("movie.mkv"), RemoteCopyKind::whole()); });
    ASSERT_TRUE(server->awaitReader());
    std::promise<void> waiting;
    bool told = false;
    cache->whileFinishWaitsForTests = [&] {
        if (!std::exchange(told, true)) waiting.set_value();
    };
    auto finish = std::async(std::launch::async, [&] { return cache->finishWholeCopy(*r); });
    waiting.get_future().wait();
    // A second finish is kept out while the first is under way.
    auto second = cache->finishWholeCopy(*r);
    ASSERT_FALSE(second);
    EXPECT_EQ(errnoOf(second.error()), ENOENT);
    cache->cancelWholeCopy(*r);
    EXPECT_FALSE(fs::exists(r->targetFolder));
    EXPECT_EQ(outstanding(), 10) << "the fill's own booking";
    server->open();
    auto finished = finish.get();
    ASSERT_FALSE(finished);
    EXPECT_EQ(errnoOf(finished.error()), ENOENT);
    ASSERT_TRUE(fill.get());
    EXPECT_EQ(outstanding(), 0) << "released once";
    EXPECT_EQ(cache->reservationCount(), 0u);
}

TEST_F(WholeCopyTest, APurgeOfTheOriginTakesItsReservations) {
    server->putFile(file("a.txt"), "aaaa");
    auto r = cache->reserveWholeCopy(file("a.txt"));
    ASSERT_TRUE(r);
    cache->purge(ViewCopyOrigin(connection));
    EXPECT_EQ(outstanding(), 0);
    EXPECT_FALSE(fs::exists(r->targetFolder));
    auto finished = cache->finishWholeCopy(*r);
    ASSERT_FALSE(finished);
    EXPECT_EQ(errnoOf(finished.error()), ENOENT);
    cache->cancelWholeCopy(*r);  // nothing left to give back
    EXPECT_EQ(outstanding(), 0);
}

TEST_F(WholeCopyTest, StageClaimsOfJobsAndTheStager) {
    server->putFile(file("pack.zip"), "PK..");
    const Uuid stager = Uuid::random();
    const Uuid other = Uuid::random();
    auto first = cache->claimStage(file("pack.zip"), stager, std::nullopt);
    ASSERT_TRUE(first);
    EXPECT_FALSE(*first);
    auto staged = cache->fillStage(file("pack.zip"), stager, 1 << 20, std::nullopt, {});
    ASSERT_TRUE(staged) << staged.error().describe();
    auto second = cache->claimStage(file("pack.zip"), other, std::nullopt);
    ASSERT_TRUE(second && *second) << "the second claim finds the staged copy";

    auto stranger = cache->fillStage(file("pack.zip"), Uuid::random(), 1 << 20, std::nullopt, {});
    ASSERT_FALSE(stranger);
    EXPECT_EQ(errnoOf(stranger.error()), EINVAL);
    EXPECT_FALSE(cache->claimStage("/nowhere/pack.zip", Uuid::random())) << "a job cannot start a claim";

    // A job joins, both claimers leave: the job still reads the copy.
    const Uuid job = Uuid::random();
    EXPECT_TRUE(cache->claimStage(staged->url, job));
    cache->releaseStage(stager);
    cache->releaseStage(other);
    EXPECT_TRUE(fs::exists(staged->url));
    cache->releaseStage(job);
    EXPECT_FALSE(fs::exists(staged->url));
    EXPECT_EQ(cache->claimCount(), 0u);

    // The origin mark is refreshed only for a file inside the stage folder.
    const Uuid again = Uuid::random();
    ASSERT_TRUE(cache->claimStage(file("pack.zip"), again, std::nullopt));
    auto refilled = cache->fillStage(file("pack.zip"), again, 1 << 20, std::nullopt, {});
    ASSERT_TRUE(refilled);
    EXPECT_TRUE(cache->applyCurrentQuarantine(file("pack.zip"), refilled->url));
    const std::string folder = fs::path(refilled->url).parent_path().string();
    for (const std::string& outside : {cache->rootPath() + "/x", folder + "/../" + fs::path(folder).filename().string() +
                                                                       "/pack.zip"}) {
        auto refused = cache->applyCurrentQuarantine(file("pack.zip"), outside);
        ASSERT_FALSE(refused) << outside;
        EXPECT_EQ(errnoOf(refused.error()), EPERM);
    }
    cache->releaseStage(again);
}

TEST_F(WholeCopyTest, AnOrdinaryUserFinishesAndPurgesSealedCopies) {
    ZORVIK_IN_OWN_PROCESS_UNDER_TSAN();
    server->putFile(file("a.txt"), "aaaa");
    fs::create_directories(dir / "nobody");
    fs::permissions(dir, fs::perms::all);
    fs::permissions(dir / "nobody", fs::perms::all);
    const std::string root = (dir / "nobody" / "RemoteView").string();
    auto srv = server;
    const auto conn = connection;
    const int status = zorvik::commands::testing::runAsNobody([&]() -> int {
        ViewCopyCache::Options options;
        options.freeSpace = [](const std::string&) { return std::optional<std::int64_t>(); };
        ViewCopyCache own(root, srv, options);
        const FSPath path(FSEndpoint::sftp(conn), "/srv/a.txt");
        for (int round = 0; round < 2; ++round) {  // the second finish replaces a sealed copy
            auto r = own.reserveWholeCopy(path);
            if (!r) return 1;
            download(*r, "aaaa");
            auto copy = own.finishWholeCopy(*r);
            if (!copy) return 2;
        }
        auto cancelled = own.reserveWholeCopy(path);
        if (!cancelled) return 3;
        download(*cancelled, "aa");
        own.cancelWholeCopy(*cancelled);
        if (fs::exists(cancelled->targetFolder)) return 4;
        own.purge(ViewCopyOrigin(conn));
        return ViewCacheFiles::children(root).size() == 1 ? 0 : 5;
    });
    EXPECT_EQ(status, 0);
}

}  // namespace ZORVIK_UNITY_ID
