#include "Commands/Compare/CompareCommandState.h"
#include "Commands/Compare/CompareStore.h"
#include "Commands/Compare/CompareStoreSupport.h"
#include "Commands/Support/AsNobody.h"
#include "LocalFS/LocalFS.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::testsupport::comparestore;
using zorvik::filekitcore::CancellationError;
using zorvik::filekitcore::FSEndpoint;
using zorvik::filekitcore::PosixError;

const std::string precomposed = "\xC3\xA4";  // ä
const std::string decomposed = "a\xCC\x88";  // a + combining diaeresis

class CompareStoreTest : public StoreFixture {};

// A run of scripted events and a runner result, to its end.
CompareOutcome settled(CompareStoreTest& t, const std::shared_ptr<CompareStore>& store) {
    store->start();
    EXPECT_TRUE(t.runUntil([&] { return !store->isRunning(); }));
    return store->outcome().value_or(CompareOutcome::complete());
}

TEST_F(CompareStoreTest, TheOutcomeIsSettledFromTheEndEventAndTheRunnersResult) {
    struct Case {
        const char* name;
        std::vector<CompareEvent> events;
        std::function<std::expected<void, AnyError>()> result;
        bool throws;
        CompareOutcome expected;
    };
    const auto ok = [] { return std::expected<void, AnyError>{}; };
    const auto fail = [](AnyError e) { return [e] { return std::expected<void, AnyError>(std::unexpected(e)); }; };
    const Case cases[] = {
        {"no end event", {}, ok, false, CompareOutcome::complete()},
        {"cancelled without end", {}, fail(CancellationError{}), false,
         CompareOutcome::incomplete(CompareEndReason::cancelled())},
        {"incomplete end without reason", {endEvent(false)}, ok, false,
         CompareOutcome::incomplete(CompareEndReason::cancelled())},
        {"complete end with a reason", {endEvent(true, CompareEndReason::entriesSkipped())}, ok, false,
         CompareOutcome::complete()},
        {"end then an error", {endEvent(false, CompareEndReason::tooManyStalledListings())},
         fail(CompareError::rootNotAFolder(CompareSide::right)), false,
         CompareOutcome::incomplete(CompareEndReason::tooManyStalledListings())},
        {"compare error", {}, fail(CompareError::rootNotAFolder(CompareSide::right)), false,
         CompareOutcome::failed(CompareError::rootNotAFolder(CompareSide::right))},
        {"errno error", {}, fail(PosixError(EACCES)), false,
         CompareOutcome::failed(CompareError::rootUnreadable(CompareSide::left, EACCES))},
        {"runner throws", {}, ok, true,
         CompareOutcome::failed(CompareError::rootUnreadable(CompareSide::left, std::nullopt))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto store = makeStore([c](const CompareOptions&, const CompareStore::Emit& emit) {
            for (const auto& e : c.events) emit(e);
            if (c.throws) throw std::runtime_error("boom");
            return c.result();
        });
        EXPECT_EQ(settled(*this, store), c.expected);
    }
}

TEST_F(CompareStoreTest, WaitersRunAfterOnFinishedInArrivalOrderAndASecondStartReturnsAtOnce) {
    ScriptedRunner scripted({}, {}, true);
    auto store = openStore(scripted);
    std::vector<std::string> order;
    store->onFinished = [&](const CompareOutcome&) { order.push_back("onFinished"); };
    store->awaitFinished([&] { order.push_back("waiter 1"); });
    store->awaitFinished([&] { order.push_back("waiter 2"); });
    bool secondDone = false;
    store->start([&] { secondDone = true; });
    EXPECT_TRUE(secondDone);
    EXPECT_TRUE(store->isRunning());
    scripted.finish();
    ASSERT_TRUE(runUntil([&] { return !store->isRunning(); }));
    EXPECT_EQ(order, (std::vector<std::string>{"onFinished", "waiter 1", "waiter 2"}));
    EXPECT_EQ(scripted.calls(), 1);
    bool idle = false;
    store->awaitFinished([&] { idle = true; });
    EXPECT_TRUE(idle);
}

TEST_F(CompareStoreTest, BatchesReplaceRepeatedIDsInPlaceAndEqualWritesStaySilent) {
    ScriptedRunner scripted({}, {}, true);
    auto store = openStore(scripted);
    int rowsNotes = 0, progressNotes = 0, filterNotes = 0, progressCalls = 0;
    auto s1 = store->observers().rows.subscribe([&] { ++rowsNotes; });
    auto s2 = store->observers().progress.subscribe([&] { ++progressNotes; });
    auto s3 = store->observers().filter.subscribe([&] { ++filterNotes; });
    store->onProgress = [&](const CompareProgress&) { ++progressCalls; };

    const auto revision = store->rowsRevision();
    sendAndApply(rowsEvent({}));
    EXPECT_EQ(store->rowsRevision(), revision);
    EXPECT_EQ(rowsNotes, 0);

    CompareRow again = row("d/a.txt", Kind::different);
    again.contentChecked = true;
    sendAndApply(rowsEvent({row("d", Kind::different, true), row("d/a.txt", Kind::same), again}));
    ASSERT_EQ(store->rows().size(), 2u);
    EXPECT_TRUE(store->rows()[1].contentChecked);
    EXPECT_EQ(store->rowsRevision(), revision + 1);
    CompareRow spelled = row("d", Kind::onlyLeft, true);
    sendAndApply(rowsEvent({spelled}));
    ASSERT_EQ(store->rows().size(), 2u);
    EXPECT_TRUE(store->rows()[0].state.is(Kind::onlyLeft));
    EXPECT_TRUE(store->hasChildRows({"d"}));
    EXPECT_FALSE(store->hasChildRows({"d", "a.txt"}));
    EXPECT_EQ(rowsNotes, 2);

    sendAndApply(CompareEvent{CompareEvent::Progress{1, 2, 3}});
    sendAndApply(CompareEvent{CompareEvent::Progress{1, 2, 3}});
    EXPECT_EQ(progressCalls, 2);
    EXPECT_EQ(progressNotes, 1);
    store->setFilter(CompareFilter::differences);
    EXPECT_EQ(filterNotes, 0);
    store->setFilter(CompareFilter::all);
    EXPECT_EQ(filterNotes, 1);
}

// Rows arrive in many batches: the row storage grows by doubling, not by one batch at a time.
TEST_F(CompareStoreTest, ManyBatchesMoveTheRowsAFewTimesOnly) {
    ScriptedRunner scripted({}, {}, true);
    auto store = openStore(scripted);
    int moves = 0;
    const CompareRow* before = nullptr;
    for (int b = 0; b < 64; ++b) {
        std::vector<CompareRow> batch;
        for (int i = 0; i < 8; ++i) batch.push_back(row("f" + std::to_string(b * 8 + i), Kind::same));
        sendAndApply(rowsEvent(std::move(batch)));
        if (store->rows().data() != before) ++moves;
        before = store->rows().data();
    }
    ASSERT_EQ(store->rows().size(), 512u);
    EXPECT_LE(moves, 12);
}

TEST_F(CompareStoreTest, ANewRunKeepsCursorMarksFilterAndSearchAndClosesTheDetail) {
    auto store = makeStore(ScriptedRunner({rowsEvent({row("a.txt", Kind::different), row("b.txt", Kind::same)})}).runner());
    store->start();
    ASSERT_TRUE(runUntil([&] { return !store->isRunning(); }));
    const CompareRowID a{{"a.txt"}, 0}, b{{"b.txt"}, 0};
    store->setCursorID(a);
    EXPECT_EQ(store->selectionIDs(), CompareStore::IDSet{a});
    store->setMarkedIDs({b});
    EXPECT_EQ(store->selectionIDs(), CompareStore::IDSet{b});  // marks win over the cursor
    store->setFilter(CompareFilter::all);
    store->setSearchText("txt");
    ASSERT_TRUE(store->openDetail(a));
    store->setSyncMarks({{a, CompareSyncMark::failed(EIO)}});
    store->start();
    EXPECT_EQ(store->detailRowID(), std::nullopt);
    EXPECT_TRUE(store->syncMarks().empty());
    EXPECT_TRUE(store->rows().empty());
    ASSERT_TRUE(runUntil([&] { return !store->isRunning(); }));
    EXPECT_EQ(store->cursorID(), a);
    EXPECT_EQ(store->markedIDs(), CompareStore::IDSet{b});
    EXPECT_EQ(store->filter(), CompareFilter::all);
    EXPECT_EQ(store->searchText(), "txt");
}

// Rows for direction tests: a folder with leaves and a subfolder, a bundle, an empty folder.
std::vector<CompareRow> directionRows() {
    CompareRow bundle = row("App.app", Kind::onlyLeft, true);
    bundle.isBundle = true;
    CompareRow inside = row("App.app/Info", Kind::onlyLeft);
    inside.insideBundle = true;
    return {row("f", Kind::different, true),
            row("f/a.txt", Kind::different, false, CompareDirection::toLeft),
            row("f/b.txt", Kind::onlyLeft, false, CompareDirection::toRight),
            row("f/s", Kind::different, true),
            row("f/s/c.txt", Kind::onlyRight, false, CompareDirection::toLeft),
            row("f/same.txt", Kind::same),
            row("fx.txt", Kind::different, false, CompareDirection::toRight),
            bundle,
            inside,
            row("empty", Kind::onlyLeft, true)};
}

TEST_F(CompareStoreTest, SetDirectionOnAFolderReachesItsLeavesWithAndWithoutACurrentStructure) {
    for (const bool current : {true, false}) {
        SCOPED_TRACE(current ? "current structure" : "structure being built");
        std::vector<CompareRow> rows = directionRows();
        if (!current)
            for (int i = 0; i < 3000; ++i) rows.push_back(row("zz/" + std::to_string(i), Kind::same));
        ScriptedRunner scripted({}, {}, true);
        auto store = openStore(scripted);
        sendAndApply(rowsEvent(rows));
        ASSERT_EQ(store->isStructureCurrent(), current);
        auto direction = [&](const std::string& path) { return store->findRow(CompareRowID{split(path), 0})->direction; };

        store->setDirection(CompareDirection::undecided, {CompareRowID{{"f"}, 0}});
        EXPECT_EQ(direction("f"), std::nullopt);  // a folder with child rows shows its leaves'
        EXPECT_EQ(direction("f/a.txt"), CompareDirection::undecided);
        EXPECT_EQ(direction("f/b.txt"), CompareDirection::undecided);
        EXPECT_EQ(direction("f/s/c.txt"), CompareDirection::undecided);
        EXPECT_EQ(direction("f/same.txt"), std::nullopt);
        EXPECT_EQ(direction("fx.txt"), CompareDirection::toRight);  // not below "f"

        store->setDirection(std::nullopt, {CompareRowID{{"empty"}, 0}, CompareRowID{{"unknown"}, 0}});
        EXPECT_EQ(direction("empty"), CompareDirection::undecided);
        store->setDirection(CompareDirection::toRight, {CompareRowID{{"App.app"}, 0}});
        EXPECT_EQ(direction("App.app"), CompareDirection::toRight);
        EXPECT_EQ(direction("App.app/Info"), std::nullopt);  // inside a bundle: no direction

        // Refused values and equal values move no counter.
        const auto revision = store->rowsRevision();
        const auto tick = store->displayTick();
        store->setDirection(CompareDirection::toRight, {CompareRowID{{"f", "s", "c.txt"}, 0}});  // only right
        store->setDirection(CompareDirection::toRight, {CompareRowID{{"fx.txt"}, 0}});
        store->setSyncing(true);
        store->setDirection(CompareDirection::toLeft, {CompareRowID{{"fx.txt"}, 0}});
        store->setSyncing(false);
        EXPECT_EQ(direction("fx.txt"), CompareDirection::toRight);
        EXPECT_EQ(store->rowsRevision(), revision);
        EXPECT_EQ(store->displayTick(), tick);

        store->setDirection(CompareDirection::toLeft, {CompareRowID{{"f", "a.txt"}, 0}});
        const CompareRow& folder = *store->findRow(CompareRowID{{"f"}, 0});
        EXPECT_TRUE(store->isDirectionMixed(folder));
        EXPECT_EQ(store->directionShown(folder), std::nullopt);
        const CompareRow& s = *store->findRow(CompareRowID{{"f", "s"}, 0});
        EXPECT_EQ(store->directionShown(s), CompareDirection::undecided);
        scripted.finish();
        ASSERT_TRUE(runUntil([&] { return !store->isRunning(); }));
    }
}

TEST_F(CompareStoreTest, ArchiveRootsLimitDirections) {
    const FSPath archived(FSEndpoint::archive(zorvik::filekitcore::ArchiveID()), "/x");
    struct Case {
        FSPath left, right;
        bool onlyLeftMayHave, differentToRight, differentToLeft, bothProtected;
    };
    const Case cases[] = {
        {FSPath::local("/l"), archived, false, false, true, false},
        {archived, FSPath::local("/r"), true, true, false, false},
        {archived, archived, false, false, false, true},
    };
    for (const Case& c : cases) {
        auto store = makeStore(ScriptedRunner().runner(), c.left, c.right);
        EXPECT_EQ(store->mayHaveDirection(row("a", Kind::onlyLeft)), c.onlyLeftMayHave);
        EXPECT_EQ(store->allows(row("a", Kind::different), CompareDirection::toRight), c.differentToRight);
        EXPECT_EQ(store->allows(row("a", Kind::different), CompareDirection::toLeft), c.differentToLeft);
        EXPECT_EQ(store->isWriteProtectedOnBothSides(), c.bothProtected);
    }
    auto local = makeStore(ScriptedRunner().runner());
    EXPECT_FALSE(local->isWriteProtectedOnBothSides());
    local->protectedSidesProvider = [] { return std::set<CompareSide>{CompareSide::left, CompareSide::right}; };
    EXPECT_TRUE(local->isWriteProtectedOnBothSides());
}

TEST_F(CompareStoreTest, SidePathsAreSpelledAsEachSideSpellsItsNames) {
    ScriptedRunner scripted({}, {}, true);
    auto store = openStore(scripted);
    CompareRow folder = row(precomposed, Kind::different, true);
    folder.left->name = decomposed;
    CompareRow file = row(precomposed + "/Readme", Kind::onlyRight);
    file.right->name = "Readme";
    sendAndApply(rowsEvent({folder, file}));
    EXPECT_EQ(store->sidePath(CompareSide::left, {precomposed, "Readme"}).components(),
              (std::vector<std::string>{"l", decomposed, "Readme"}));
    EXPECT_EQ(store->sidePath(CompareSide::right, {precomposed, "x"}).components(),
              (std::vector<std::string>{"r", precomposed, "x"}));
    // Another spelling is another row: no row of that path, so the path is taken as it is.
    EXPECT_EQ(store->sidePath(CompareSide::left, {decomposed, "x"}).components(),
              (std::vector<std::string>{"l", decomposed, "x"}));
    EXPECT_EQ(store->sidePath(CompareSide::left, {"no", "rows"}).components(),
              (std::vector<std::string>{"l", "no", "rows"}));

    // The cursor paths of the commands name the files that exist.
    store->setCursorID(CompareRowID{{precomposed, "Readme"}, 0});
    const CompareCommandState state = CompareCommandState::of(*store);
    ASSERT_EQ(state.cursorPaths.size(), 1u);
    EXPECT_EQ(state.cursorPaths.at(CompareSide::right).components(), (std::vector<std::string>{"r", precomposed, "Readme"}));
    CompareRow both = row(precomposed + "/b.txt", Kind::different);
    both.left->name = "b.txt";
    sendAndApply(rowsEvent({both}));
    store->setCursorID(both.id);
    EXPECT_EQ(CompareCommandState::of(*store).cursorPaths.at(CompareSide::left).components(),
              (std::vector<std::string>{"l", decomposed, "b.txt"}));
}

TEST_F(CompareStoreTest, TheCommandStateFollowsTheStore) {
    ScriptedRunner scripted({}, {}, true);
    auto store = openStore(scripted);
    sendAndApply(rowsEvent({row("d", Kind::different, true), row("d/x", Kind::different)}));
    CompareCommandState state = CompareCommandState::of(*store);
    EXPECT_TRUE(state.isRunning);
    EXPECT_FALSE(state.hasTargets);
    store->setCursorID(CompareRowID{{"d"}, 0});
    state = CompareCommandState::of(*store);
    EXPECT_TRUE(state.hasTargets);
    EXPECT_TRUE(state.cursorPaths.empty());  // a folder
    store->setCursorID(std::nullopt);
    store->setMarkedIDs({CompareRowID{{"gone"}, 0}});
    EXPECT_TRUE(CompareCommandState::of(*store).hasTargets);
    store->setParked(true);
    ASSERT_TRUE(store->openDetail(CompareRowID{{"d", "x"}, 0}));
    state = CompareCommandState::of(*store);
    EXPECT_TRUE(state.isParked);
    EXPECT_TRUE(state.isDetailOpen);
    EXPECT_EQ(state.cursorPaths.size(), 2u);

    int outcomeNotes = 0;
    auto sub = store->observers().outcome.subscribe([&] { ++outcomeNotes; });
    store->setOutcome(CompareOutcome::incomplete(CompareEndReason::cancelled()));
    store->setOutcome(CompareOutcome::incomplete(CompareEndReason::cancelled()));
    EXPECT_EQ(outcomeNotes, 1);
    const auto e13 = CompareError::rootUnreadable(CompareSide::left, EACCES);
    EXPECT_NE(CompareOutcome::failed(e13), CompareOutcome::failed(CompareError::rootUnreadable(CompareSide::right, EACCES)));
    EXPECT_NE(CompareOutcome::failed(e13), CompareOutcome::failed(CompareError::rootUnreadable(CompareSide::left, std::nullopt)));
}

TEST_F(CompareStoreTest, AStoreReleasedWhileItsEngineRunsStopsItAndDropsLateEvents) {
    ScriptedRunner scripted({}, {}, true);
    auto store = openStore(scripted, true);
    std::weak_ptr<CompareStore> weak = store;
    send(rowsEvent({row("a", Kind::same)}));
    store.reset();
    EXPECT_TRUE(weak.expired());
    ASSERT_TRUE(scripted.waitReturned());
    EXPECT_TRUE(scripted.stopSeen());
    emit(rowsEvent({row("late", Kind::same)}));
    // The engine thread lets go of the runner as it ends (leaving the test's copy and this one);
    // its settle step joins it.
    ASSERT_TRUE(runUntil([&] { return scripted.state().use_count() <= 2 && main.pendingCount() == 0; }));
}

TEST_F(CompareStoreTest, RecompareCancelsWaitsAndRunsAgain) {
    ScriptedRunner scripted({}, {}, true);
    auto store = openStore(scripted);
    sendAndApply(rowsEvent({row("a", Kind::same)}));
    bool done = false;
    store->recompare([&] { done = true; });
    ASSERT_TRUE(runUntil([&] { return scripted.calls() == 2; }));
    EXPECT_TRUE(scripted.stopSeen());
    EXPECT_TRUE(store->isRunning());
    EXPECT_TRUE(store->rows().empty());
    scripted.finish();
    ASSERT_TRUE(runUntil([&] { return done; }));
}

// Probing runs as an unprivileged user, so that a folder that cannot be searched gives EACCES.
TEST_F(CompareStoreTest, ProbeTellsPresentAbsentAndUnreadable) {
    const char* given = std::getenv("ZORVIK_PROBE_ROOT");
    if (given == nullptr) {
        char templ[] = "/tmp/zorvik-probe-XXXXXX";
        ASSERT_NE(::mkdtemp(templ), nullptr);
        const std::filesystem::path root = templ;
        std::filesystem::create_directory(root / "locked");
        std::ofstream(root / "locked" / "f") << "x";
        std::ofstream(root / "present.txt") << "x";
        ::chmod(root.c_str(), 0755);
        ::chmod((root / "locked").c_str(), 0700);
        int status = 0;
        if (::geteuid() == 0) {
            // Again as "nobody", in a fresh process of this program.
            const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
            std::string setpriv = "setpriv", reuid = "--reuid=65534", regid = "--regid=65534", clear = "--clear-groups",
                        program = std::filesystem::read_symlink("/proc/self/exe").string();
            char* argv[] = {setpriv.data(), reuid.data(), regid.data(), clear.data(), program.data(), filter.data(), nullptr};
            ::setenv("ZORVIK_PROBE_ROOT", root.c_str(), 1);
            pid_t child = 0;
            const int spawned = ::posix_spawnp(&child, "setpriv", nullptr, nullptr, argv, environ);
            ::unsetenv("ZORVIK_PROBE_ROOT");
            ASSERT_EQ(spawned, 0);
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the probe failed as nobody";
        } else {
            ::setenv("ZORVIK_PROBE_ROOT", root.c_str(), 1);
            TestBody();
            ::unsetenv("ZORVIK_PROBE_ROOT");
        }
        std::filesystem::remove_all(root);
        return;
    }
    CompareStore::Setup setup;
    setup.left = FSPath::local(given);
    setup.right = FSPath::local(given);
    setup.mainQueue = &main;
    setup.fileSystem = std::make_shared<zorvik::localfs::LocalFS>(nullptr);
    setup.runner = ScriptedRunner().runner();
    auto store = CompareStore::make(std::move(setup));
    struct Case {
        std::vector<std::string> path;
        CompareStore::Probe::Kind kind;
    };
    const Case cases[] = {{{"present.txt"}, CompareStore::Probe::Kind::present},
                          {{"missing"}, CompareStore::Probe::Kind::absent},
                          {{"present.txt", "below"}, CompareStore::Probe::Kind::absent},
                          {{"locked", "f"}, CompareStore::Probe::Kind::unreadable}};
    for (const Case& c : cases) {
        std::optional<CompareStore::Probe> answer;
        store->probe(CompareSide::left, c.path, [&](CompareStore::Probe p) { answer = std::move(p); });
        ASSERT_TRUE(runUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(answer->kind, c.kind) << c.path.back();
        EXPECT_EQ(answer->item.has_value(), c.kind == CompareStore::Probe::Kind::present);
    }
}

}  // namespace ZORVIK_UNITY_ID
