// The store's re-evaluation, filter cache and sync over real folders: the real comparer lists
// them, the real execution engine runs the plans.

#include "Commands/Compare/CompareStore.h"
#include "Commands/Compare/CompareStoreSupport.h"
#include "ArchiveFS/Registry/ArchiveRegistry.h"
#include "Commands/Compare/SyncPlanner.h"
#include "Commands/CompareEngine/ArchiveCompareSupport.h"
#include "FileKitCore/Uuid.h"
#include "FileOps/Engine/ExecutionEngine.h"
#include "FileOps/Support/FaultyFileSystem.h"
#include "FileOps/Planning/OperationPlan.h"
#include "LocalFS/LocalFS.h"
#include "VolumeTopology/VolumeTopologyCache.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace ZORVIK_UNITY_ID {

namespace fsys = std::filesystem;
using namespace zorvik::testsupport::comparestore;
using zorvik::filekitcore::EntryState;
using zorvik::filekitcore::Uuid;
using zorvik::fileops::UndoPolicy;
using D = CompareDirection;

class CompareTreeStoreTest : public StoreFixture {
protected:
    fsys::path dir = fsys::temp_directory_path() / ("zorvik-cmp-sync-" + Uuid::random().text());
    std::shared_ptr<zorvik::localfs::LocalFS> local = std::make_shared<zorvik::localfs::LocalFS>(
        std::make_shared<zorvik::volumetopology::VolumeTopologyCache>());

    CompareTreeStoreTest() {
        fsys::create_directories(dir / "L");
        fsys::create_directories(dir / "R");
    }
    ~CompareTreeStoreTest() override {
        std::error_code ec;
        fsys::remove_all(dir, ec);
    }

    void file(const std::string& relative, const std::string& text, std::int64_t seconds = 1'700'000'000) {
        const fsys::path path = dir / relative;
        fsys::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    void folder(const std::string& relative) { fsys::create_directories(dir / relative); }

    // A store over L and R that compares them with the real comparer; or, with a runner, lists
    // what the runner sends.
    std::shared_ptr<CompareStore> store(CompareOptions options = {}, CompareStore::Runner runner = {},
                                        std::shared_ptr<zorvik::filekitcore::FileSystem> fs = nullptr) {
        CompareStore::Setup setup;
        setup.left = FSPath::local((dir / "L").string());
        setup.right = FSPath::local((dir / "R").string());
        setup.options = options;
        setup.fileSystem = fs ? fs : local;
        setup.mainQueue = &main;
        setup.runner = std::move(runner);
        auto s = CompareStore::make(std::move(setup));
        s->start();
        EXPECT_TRUE(runUntil([&] { return !s->isRunning() && !s->isBuildRunning(); }));
        return s;
    }

    static CompareRowID id(const std::string& path) { return CompareRowID{split(path), 0}; }

    void reevaluate(CompareStore& s, std::vector<CompareRowID> ids, bool fresh) {
        bool done = false;
        s.reevaluate(std::move(ids), fresh, [&] { done = true; });
        EXPECT_TRUE(runUntil([&] { return done; }));
    }

    // Runs every entry of the plans through the execution engine, as the operation runner does.
    CompareStore::SyncRun engineRun(std::function<void()> beforeRun = {}) {
        return [this, beforeRun](std::vector<SyncPlan> plans,
                                 std::function<void(std::optional<std::vector<SyncRowResult>>)> answer) {
            if (beforeRun) beforeRun();
            std::vector<SyncRowResult> results;
            for (const SyncPlan& plan : plans) {
                for (const auto& entry : plan.plan.entries) {
                    const auto row = zorvik::fileops::ExecutionEngine::execute(entry, *local, UndoPolicy::none());
                    SyncRowResult::Outcome outcome = SyncRowResult::Outcome::notRun();
                    if (row.state.kind() == EntryState::Kind::done)
                        outcome = SyncRowResult::Outcome::done();
                    else if (row.state.kind() == EntryState::Kind::changedSinceCompare)
                        outcome = SyncRowResult::Outcome::changedSinceCompare();
                    else if (row.state.kind() == EntryState::Kind::failed)
                        outcome = SyncRowResult::Outcome::failed(row.rawErrno);
                    results.push_back(SyncRowResult{entry.source.relativePath, outcome});

                }
            }
            main.post([answer, results] { answer(results); });
        };
    }
    static CompareStore::SyncConfirm answering(bool go, std::optional<SyncPreview>* seen = nullptr) {
        return [go, seen](const SyncPreview& preview, std::function<void(bool)> answer) {
            if (seen != nullptr) *seen = preview;
            answer(go);
        };
    }
    SyncResult sync(CompareStore& s, CompareStore::SyncConfirm confirm, CompareStore::SyncRun run,
                    const CompareStore::IDSet& marked = {}) {
        std::optional<SyncResult> result;
        s.sync(marked, UndoPolicy::capture(), std::move(confirm), std::move(run), [&](SyncResult r) { result = r; });
        EXPECT_TRUE(runUntil([&] { return result.has_value(); }));
        EXPECT_FALSE(s.isSyncing());
        return result.value_or(SyncResult::notStarted());
    }
    std::string read(const std::string& relative) {
        std::ifstream in(dir / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// MARK: Re-evaluation

TEST_F(CompareTreeStoreTest, CopiedOneSidedFileBecomesSameWithoutDirection) {
    file("L/a/f.txt", "one");
    folder("R/a");
    auto s = store();
    ASSERT_EQ(s->findRow(id("a/f.txt"))->state, CompareState::onlyLeft());
    EXPECT_EQ(s->findRow(id("a/f.txt"))->direction, D::toRight);
    EXPECT_EQ(s->findRow(id("a"))->state, CompareState::different());
    file("R/a/f.txt", "one");
    const auto revision = s->rowsRevision();
    reevaluate(*s, {id("a/f.txt")}, false);
    EXPECT_EQ(s->findRow(id("a/f.txt"))->state, CompareState::same());
    EXPECT_EQ(s->findRow(id("a/f.txt"))->direction, std::nullopt);
    EXPECT_EQ(s->findRow(id("a"))->state, CompareState::same());
    EXPECT_EQ(s->rowsRevision(), revision + 1);
}

TEST_F(CompareTreeStoreTest, EmptyAndUnknownIDs) {
    file("L/x", "1");
    auto s = store();
    const auto revision = s->rowsRevision();
    reevaluate(*s, {}, false);
    EXPECT_EQ(s->rowsRevision(), revision);
    int markNotices = 0;
    auto sub = s->observers().markedIDs.subscribe([&] { ++markNotices; });
    const auto rows = s->rows();
    reevaluate(*s, {id("nowhere")}, false);
    EXPECT_EQ(s->rowsRevision(), revision + 1);
    EXPECT_EQ(markNotices, 1);
    EXPECT_EQ(s->rows(), rows);
}

TEST_F(CompareTreeStoreTest, RowVanishedOnBothSidesLeavesWithItsMarkCursorAndDetail) {
    file("L/d/x.txt", "1");
    file("R/d/x.txt", "22");
    file("L/d/y.txt", "1");
    file("R/d/y.txt", "1");
    auto s = store();
    s->setMarkedIDs({id("d/x.txt")});
    s->setCursorID(id("d/x.txt"));
    ASSERT_TRUE(s->openDetail(id("d/x.txt")));
    EXPECT_EQ(s->findRow(id("d"))->state, CompareState::different());
    fsys::remove(dir / "L/d/x.txt");
    fsys::remove(dir / "R/d/x.txt");
    reevaluate(*s, {id("d/x.txt")}, false);
    EXPECT_EQ(s->findRow(id("d/x.txt")), nullptr);
    EXPECT_FALSE(s->rowIndex(id("d/x.txt")));
    EXPECT_TRUE(s->markedIDs().empty());
    EXPECT_EQ(s->cursorID(), std::nullopt);
    EXPECT_EQ(s->detailRowID(), std::nullopt);
    EXPECT_EQ(s->findRow(id("d"))->state, CompareState::same());
}

TEST_F(CompareTreeStoreTest, UnreadableSideLeavesTheRowAsItWas) {
    file("L/d/x.txt", "1");
    file("R/d/x.txt", "22");
    auto s = store();
    s->setDirection(D::toLeft, {id("d/x.txt")});
    const CompareRow before = *s->findRow(id("d/x.txt"));
    // The left folder becomes a link to itself: every path through it fails with ELOOP.
    fsys::remove_all(dir / "L/d");
    fsys::create_symlink("d", dir / "L/d");
    reevaluate(*s, {id("d/x.txt")}, false);
    EXPECT_EQ(*s->findRow(id("d/x.txt")), before);
}

TEST_F(CompareTreeStoreTest, FreshDirectionsBothWays) {
    file("L/f.txt", "left, longer", 1'700'000'100);
    file("R/f.txt", "right", 1'700'000'000);
    auto s = store();
    ASSERT_EQ(s->findRow(id("f.txt"))->direction, D::toRight);
    s->setDirection(D::toLeft, {id("f.txt")});
    reevaluate(*s, {id("f.txt")}, false);
    EXPECT_EQ(s->findRow(id("f.txt"))->direction, D::toLeft);
    reevaluate(*s, {id("f.txt")}, true);
    EXPECT_EQ(s->findRow(id("f.txt"))->direction, D::toRight);
}

TEST_F(CompareTreeStoreTest, ContentCheckReadsBothFiles) {
    file("L/f.txt", "aaaa", 1'700'000'000);
    file("R/f.txt", "aaaa", 1'700'000'000);
    CompareOptions options;
    options.checkContent = true;
    auto s = store(options);
    ASSERT_EQ(s->findRow(id("f.txt"))->state, CompareState::same());
    file("R/f.txt", "bbbb", 1'700'000'000);
    reevaluate(*s, {id("f.txt")}, false);
    EXPECT_EQ(s->findRow(id("f.txt"))->state, CompareState::different());
    EXPECT_TRUE(s->findRow(id("f.txt"))->contentChecked);
}

// Reads that fail once the comparison has run.
class FailingReads : public zorvik::testsupport::FaultyFileSystem {
public:
    using FaultyFileSystem::FaultyFileSystem;
    std::atomic<bool> failing = false;
    zorvik::filekitcore::BlockStream readContents(const FSPath& file) override {
        if (failing)
            return zorvik::filekitcore::BlockStream::failed(AnyError(zorvik::filekitcore::ReadError::posix(EIO, file)));
        return FaultyFileSystem::readContents(file);
    }
};

TEST_F(CompareTreeStoreTest, FailedContentComparisonJudgesBySizeAndTime) {
    file("L/f.txt", "aaaa");
    file("R/f.txt", "aaaa");
    CompareOptions options;
    options.checkContent = true;
    auto reads = std::make_shared<FailingReads>(*local);
    auto s = store(options, {}, reads);
    ASSERT_TRUE(s->findRow(id("f.txt"))->contentChecked);
    file("R/f.txt", "bbbb");
    reads->failing = true;
    reevaluate(*s, {id("f.txt")}, false);
    EXPECT_EQ(s->findRow(id("f.txt"))->state, CompareState::same());
    EXPECT_FALSE(s->findRow(id("f.txt"))->contentChecked);
}

TEST_F(CompareTreeStoreTest, DeepestFoldersFirstThreeLevelsUp) {
    file("L/a/b/c/f.txt", "1");
    file("R/a/b/c/f.txt", "22");
    file("L/a/g.txt", "1");
    file("R/a/g.txt", "1");
    auto s = store();
    for (const char* p : {"a", "a/b", "a/b/c"}) EXPECT_EQ(s->findRow(id(p))->state, CompareState::different()) << p;
    file("R/a/b/c/f.txt", "1");
    reevaluate(*s, {id("a/b/c/f.txt")}, false);
    for (const char* p : {"a/b/c/f.txt", "a/b/c", "a/b", "a"})
        EXPECT_EQ(s->findRow(id(p))->state, CompareState::same()) << p;
}

TEST_F(CompareTreeStoreTest, HiddenEntriesNotCopiedKeepTheFolderDifferent) {
    file("L/h/seen.txt", "1");
    file("L/h/.hidden", "1");
    auto s = store();
    ASSERT_TRUE(s->findRow(id("h"))->hasUnlistedEntries);
    ASSERT_EQ(s->findRow(id("h"))->state, CompareState::onlyLeft());
    file("R/h/seen.txt", "1");
    reevaluate(*s, {id("h/seen.txt")}, false);
    EXPECT_EQ(s->findRow(id("h/seen.txt"))->state, CompareState::same());
    EXPECT_EQ(s->findRow(id("h"))->state, CompareState::different());
    EXPECT_TRUE(s->findRow(id("h"))->hiddenNotCopied);
    // Kept on the next call, even with the hidden file copied as well.
    file("R/h/.hidden", "1");
    reevaluate(*s, {id("h/seen.txt")}, false);
    EXPECT_TRUE(s->findRow(id("h"))->hiddenNotCopied);
    EXPECT_EQ(s->findRow(id("h"))->state, CompareState::different());
}

TEST_F(CompareTreeStoreTest, StoreReleasedWhileReading) {
    file("L/f.txt", "1");
    auto s = store();
    bool done = false;
    s->reevaluate({id("f.txt")}, false, [&] { done = true; });
    s.reset();
    EXPECT_TRUE(runUntil([&] { return done; }));
}

// MARK: Sync

TEST_F(CompareTreeStoreTest, BytesThroughThisMachineForAnArchiveFromTheTargetsServer) {
    using zorvik::filekitcore::FSEndpoint;
    using zorvik::filekitcore::SFTPConnectionID;
    file("src/x", "archived");
    const std::string pack = "tar -cf '" + (dir / "a.tar").string() + "' -C '" + (dir / "src").string() + "' x";
    ASSERT_EQ(std::system(pack.c_str()), 0);
    const FSEndpoint serverA = FSEndpoint::sftp(SFTPConnectionID{});
    const FSEndpoint serverB = FSEndpoint::sftp(SFTPConnectionID{});
    struct Case {
        const char* name;
        FSEndpoint origin;
        FSEndpoint target;
        std::optional<std::int64_t> bytes;
    };
    const std::vector<Case> cases = {
        {"into the same server", serverA, serverA, 7},
        {"into another server", serverA, serverB, std::nullopt},
        {"into a local folder", serverA, FSEndpoint::local(), std::nullopt},
        {"an archive on the local disk", FSEndpoint::local(), FSEndpoint::local(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto registry = std::make_shared<zorvik::archivefs::ArchiveRegistry>();
        const auto archive = registry->registerArchive(FSPath(c.origin, "/srv/a.tar"), dir / "a.tar", std::nullopt);
        ASSERT_TRUE(archive);
        CompareRow r = row("x", Kind::onlyLeft, false, D::toRight);
        r.left->logicalSize = 7;
        ScriptedRunner scripted({rowsEvent({r}), endEvent(true)});
        CompareStore::Setup setup;
        setup.left = FSPath(FSEndpoint::archive(*archive), "/");
        setup.right = FSPath(c.target, "/srv/dest");
        setup.fileSystem = local;
        setup.mainQueue = &main;
        setup.runner = scripted.runner();
        setup.archive = std::make_shared<ArchiveCompareSupport>(registry);
        auto s = CompareStore::make(std::move(setup));
        s->start();
        ASSERT_TRUE(runUntil([&] { return !s->isRunning() && !s->isBuildRunning(); }));
        std::optional<SyncPreview> seen;
        EXPECT_EQ(sync(*s, answering(false, &seen), engineRun()), SyncResult::cancelled());
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->toRight.newFiles, 1);
        EXPECT_EQ(seen->throughMacBytes, c.bytes);
    }
}

TEST_F(CompareTreeStoreTest, SyncCopiesNewAndReplacesAndDeletesNothing) {
    file("L/a/b/c.txt", "new");
    file("L/r.txt", "left, newer", 1'700'000'100);
    file("R/r.txt", "right", 1'700'000'000);
    file("R/only.txt", "stays");
    auto s = store();
    std::optional<SyncPreview> seen;
    const SyncResult result = sync(*s, answering(true, &seen), engineRun());
    EXPECT_EQ(result, SyncResult::finished(3, 0, 0));
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->toRight, (SyncSide{1, 1, 14}));
    EXPECT_EQ(seen->toLeft, (SyncSide{1, 0, 5}));
    EXPECT_TRUE(seen->undoTierToRight);
    EXPECT_EQ(read("R/a/b/c.txt"), "new");
    EXPECT_EQ(read("R/r.txt"), "left, newer");
    EXPECT_EQ(read("R/only.txt"), "stays");
    EXPECT_EQ(read("L/only.txt"), "stays");
    EXPECT_EQ(read("L/r.txt"), "left, newer");
    EXPECT_EQ(s->findRow(id("a/b/c.txt"))->state, CompareState::same());
    EXPECT_EQ(s->findRow(id("a"))->state, CompareState::same());
    EXPECT_TRUE(s->syncMarks().empty());
    EXPECT_EQ(s->lastSyncOpenRows(), 0);
}

TEST_F(CompareTreeStoreTest, OneWayPreviewCountsTheRowsLeftToTheUser) {
    // Other content at the same time, a link to another target, a link against a file.
    file("L/same-time.txt", "left", 1'700'000'000);
    file("R/same-time.txt", "rght", 1'700'000'000);
    std::filesystem::create_symlink("x", dir / "L/link");
    std::filesystem::create_symlink("y", dir / "R/link");
    std::filesystem::create_symlink("x", dir / "L/kind");
    file("R/kind", "x");
    file("L/new.txt", "new");
    CompareOptions options;
    options.checkContent = true;
    options.direction = CompareDirectionMode::leftToRight;
    auto s = store(options);
    std::optional<SyncPreview> seen;
    EXPECT_EQ(sync(*s, answering(false, &seen), engineRun()), SyncResult::cancelled());
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->toRight, (SyncSide{1, 0, 3}));
    EXPECT_EQ(seen->untouched, 1);  // same-time.txt waits for a direction
    EXPECT_EQ(seen->byHand, 2);     // the links
}

TEST_F(CompareTreeStoreTest, FileChangedBeforeTheRunIsRefusedAndMarked) {
    file("L/r.txt", "left, newer", 1'700'000'100);
    file("R/r.txt", "right", 1'700'000'000);
    auto s = store();
    const CompareRow before = *s->findRow(id("r.txt"));
    const SyncResult result = sync(*s, answering(true), engineRun([&] { file("R/r.txt", "edited meanwhile"); }));
    EXPECT_EQ(result, SyncResult::finished(0, 1, 0));
    EXPECT_EQ(read("R/r.txt"), "edited meanwhile");
    EXPECT_EQ(s->syncMark(id("r.txt")), CompareSyncMark::changedSinceCompare());
    EXPECT_EQ(*s->findRow(id("r.txt")), before);
}

TEST_F(CompareTreeStoreTest, CancelledKeepsMarksAndNothingStartedRestoresThem) {
    file("L/a.txt", "1");
    auto s = store();
    s->setSyncMarks({{id("a.txt"), CompareSyncMark::failed(13)}});
    EXPECT_EQ(sync(*s, answering(false), engineRun()), SyncResult::cancelled());
    EXPECT_EQ(s->syncMark(id("a.txt")), CompareSyncMark::failed(13));
    bool markGoneDuringRun = false;
    const CompareStore::SyncRun nothing = [&](std::vector<SyncPlan>, auto answer) {
        markGoneDuringRun = !s->syncMark(id("a.txt"));
        answer(std::nullopt);
    };
    EXPECT_EQ(sync(*s, answering(true), nothing), SyncResult::notStarted());
    EXPECT_TRUE(markGoneDuringRun);
    EXPECT_EQ(s->syncMark(id("a.txt")), CompareSyncMark::failed(13));
    EXPECT_FALSE(fsys::exists(dir / "R/a.txt"));
}

TEST_F(CompareTreeStoreTest, SecondSyncWhileConfirmingIsNotStarted) {
    file("L/a.txt", "1");
    auto s = store();
    std::function<void(bool)> pending;
    std::optional<SyncResult> first;
    s->sync({}, UndoPolicy::capture(),
            [&](const SyncPreview&, std::function<void(bool)> answer) { pending = std::move(answer); }, engineRun(),
            [&](SyncResult r) { first = r; });
    ASSERT_TRUE(runUntil([&] { return static_cast<bool>(pending); }));
    EXPECT_TRUE(s->isSyncing());
    std::optional<SyncResult> second;
    s->sync({}, UndoPolicy::capture(), answering(true), engineRun(), [&](SyncResult r) { second = r; });
    EXPECT_EQ(second, SyncResult::notStarted());
    pending(false);
    EXPECT_EQ(first, SyncResult::cancelled());
    EXPECT_FALSE(s->isSyncing());
}

TEST_F(CompareTreeStoreTest, WriteProtectedBeforeAndAfterThePreview) {
    file("L/a.txt", "1");
    auto s = store();
    bool asked = false;
    const CompareStore::SyncConfirm confirm = [&](const SyncPreview&, std::function<void(bool)> answer) {
        asked = true;
        answer(true);
    };
    s->protectedSidesProvider = [] { return std::set<CompareSide>{CompareSide::left, CompareSide::right}; };
    EXPECT_EQ(sync(*s, confirm, engineRun()), SyncResult::writeProtected());
    s->protectedSidesProvider = [] { return std::set<CompareSide>{CompareSide::right}; };
    EXPECT_EQ(sync(*s, confirm, engineRun()), SyncResult::writeProtected());
    EXPECT_FALSE(asked);
    s->protectedSidesProvider = [] { return std::set<CompareSide>{}; };
    s->setFilter(CompareFilter::same);
    EXPECT_EQ(sync(*s, confirm, engineRun()), SyncResult::nothingToSync());
    EXPECT_FALSE(asked);
}

// Hand-made rows over real folders: a bundle (no folder type is one on this system) and a
// comparison that is still running.
class ScriptedSyncTest : public CompareTreeStoreTest {
protected:
    std::shared_ptr<CompareStore> scriptedStore(std::vector<CompareRow> rows, bool complete = true) {
        ScriptedRunner scripted({rowsEvent(std::move(rows)), endEvent(complete)});
        runners.push_back(scripted);
        return store({}, scripted.runner());
    }
    static CompareStore::SyncRun answeringRun(std::vector<SyncRowResult> results,
                                              std::vector<SyncPlan>* seen = nullptr) {
        return [results, seen](std::vector<SyncPlan> plans, auto answer) {
            if (seen != nullptr) *seen = plans;
            answer(results);
        };
    }
    std::vector<ScriptedRunner> runners;
};

TEST_F(ScriptedSyncTest, IncompleteBundleIsRestoredAndMarked) {
    file("L/B.app/x", "1");
    file("L/B.app/y", "1");
    CompareRow bundle = row("B.app", Kind::onlyLeft, true, D::toRight);
    bundle.isBundle = true;
    CompareRow x = row("B.app/x", Kind::onlyLeft);
    CompareRow y = row("B.app/y", Kind::onlyLeft);
    x.insideBundle = y.insideBundle = true;
    auto s = scriptedStore({bundle, x, y, row("gone", Kind::onlyLeft, false, D::toRight)});
    const CompareRow before = *s->findRow(id("B.app"));
    file("R/B.app/x", "1");  // as the run would have written it
    const SyncResult result = sync(*s, answering(true),
                                   answeringRun({{split("B.app/x"), SyncRowResult::Outcome::done()},
                                                 {split("B.app/y"), SyncRowResult::Outcome::failed(5)},
                                                 {split("no/row"), SyncRowResult::Outcome::failed(1)},
                                                 {split("gone"), SyncRowResult::Outcome::notRun()}}));
    EXPECT_EQ(result, SyncResult::finished(1, 0, 1));
    EXPECT_EQ(s->syncMark(id("B.app")), CompareSyncMark::incompleteBundle());
    EXPECT_EQ(s->syncMark(id("B.app/y")), CompareSyncMark::failed(5));
    EXPECT_EQ(s->lastSyncIncompleteBundles(), CompareStore::IDSet{id("B.app")});
    EXPECT_EQ(*s->findRow(id("B.app")), before);
    EXPECT_EQ(s->findRow(id("B.app/x"))->state, CompareState::same());
    EXPECT_EQ(s->lastSyncOpenRows(), 1);
    EXPECT_FALSE(s->syncMark(id("gone")));
}

TEST_F(ScriptedSyncTest, ListedFoldersDoNotCount) {
    file("L/d/f", "1");
    auto s = scriptedStore({row("d", Kind::onlyLeft, true), row("d/f", Kind::onlyLeft, false, D::toRight)});
    const SyncResult result = sync(*s, answering(true),
                                   answeringRun({{split("d"), SyncRowResult::Outcome::failed(std::nullopt)},
                                                 {split("d/f"), SyncRowResult::Outcome::done()}}));
    EXPECT_EQ(result, SyncResult::finished(1, 0, 0));
    EXPECT_EQ(s->syncMark(id("d")), CompareSyncMark::failed(std::nullopt));
}

TEST_F(ScriptedSyncTest, SelectionFollowsMarkedFoldersFilterAndSearch) {
    auto s = scriptedStore({row("d", Kind::different, true), row("d/a", Kind::different, false, D::toRight),
                            row("d/b", Kind::different, false, D::toRight), row("d/s", Kind::same),
                            row("e", Kind::onlyLeft, false, D::toRight), row("h", Kind::onlyRight, false, D::toLeft)});
    auto directions = [](const std::vector<CompareRow>& rows) {
        std::vector<std::optional<D>> out;
        for (const CompareRow& r : rows) out.push_back(r.direction);
        return out;
    };
    using V = std::vector<std::optional<D>>;
    EXPECT_EQ(directions(s->syncInput({})), (V{std::nullopt, D::toRight, D::toRight, std::nullopt, D::toRight, D::toLeft}));
    s->setSearchText("B");
    EXPECT_EQ(directions(s->syncInput({id("d")})), (V{std::nullopt, std::nullopt, D::toRight, std::nullopt, std::nullopt, std::nullopt}));
    s->setSearchText("");
    s->setFilter(CompareFilter::onlyLeft);
    // A marked row the filter hides still goes with its direction; a marked id not in the store adds nothing.
    EXPECT_EQ(directions(s->syncInput({id("h"), id("zz")})), (V{std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, D::toLeft}));
    s->setFilter(CompareFilter::differences);
    EXPECT_EQ(sync(*s, answering(true), answeringRun({}), {id("zz")}), SyncResult::nothingToSync());
}

TEST_F(ScriptedSyncTest, UndecidedWhileTheComparisonIsIncomplete) {
    auto rows = std::vector<CompareRow>{row("n", Kind::notCompared, true), row("n/f", Kind::onlyLeft, false, D::toRight),
                                        row("f", Kind::onlyLeft, false, D::toRight)};
    auto incomplete = scriptedStore(rows, false);
    const auto input = incomplete->syncInput({});
    EXPECT_EQ(input[1].direction, D::undecided);
    EXPECT_EQ(input[2].direction, D::toRight);
    auto complete = scriptedStore(rows, true);
    EXPECT_EQ(complete->syncInput({})[1].direction, D::toRight);
}

// MARK: Filter cache

TEST_F(ScriptedSyncTest, FilterCacheCountsLeavesAndShowsTheirFolders) {
    auto s = scriptedStore({row("d", Kind::different, true), row("d/a", Kind::same), row("d/b", Kind::onlyLeft),
                            row("e", Kind::same, true), row("n", Kind::notCompared)});
    const auto& counts = s->counts();
    EXPECT_EQ(counts.at(CompareFilter::all), 4);  // "d" has rows below it: not counted itself
    EXPECT_EQ(counts.at(CompareFilter::same), 2);
    EXPECT_EQ(counts.at(CompareFilter::onlyLeft), 1);
    auto paths = [&] {
        std::vector<std::string> out;
        for (const CompareRow& r : s->visibleRows()) out.push_back(r.relativePath.back());
        return out;
    };
    EXPECT_EQ(paths(), (std::vector<std::string>{"d", "b", "n"}));  // differences: notCompared shown
    const auto* first = &s->visibleRows();
    EXPECT_EQ(&s->visibleRows(), first);
    s->setFilter(CompareFilter::same);
    EXPECT_EQ(paths(), (std::vector<std::string>{"d", "a", "e"}));
}

}  // namespace ZORVIK_UNITY_ID
