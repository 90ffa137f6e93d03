// A comparison of two real folders on a volume that keeps names as bytes, synchronised through
// the operation runner and the file-operation queue: names that differ only in their spelling
// (composed and decomposed, upper and lower case) are different files there; links and special
// files are compared as what they are.

#include "Commands/Compare/CompareStore.h"
#include "Commands/Jobs/JobTracker.h"
#include "Commands/Jobs/RunnerFixture.h"
#include "Commands/Jobs/SyncRuns.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileOps/Queue/FileOperationQueue.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::commands;
using namespace zorvik::commands::testing;
using zorvik::filekitcore::FSPath;
using zorvik::fileops::FileOperationQueue;
using zorvik::fileops::Journal;

const std::string composed = "\xC3\xBC" "ber.txt";     // über.txt, U+00FC
const std::string decomposed = "u\xCC\x88" "ber.txt";  // über.txt, u + U+0308

class CompareByteNames : public RunnerFixture {
protected:
    zorvik::filekitcore::ManualClock clock;
    std::shared_ptr<FileOperationQueue> queue = FileOperationQueue::make({});
    std::shared_ptr<JobTracker> tracker;

    CompareByteNames() {
        store->servicesValue.queue = queue;
        tracker = JobTracker::make(queue, std::chrono::milliseconds(250), clock, main);
        store->tracker = tracker.get();
        tracker->setOnJobTerminal([this](const TrackedJob& job, const std::shared_ptr<const Journal>&) {
            store->registry.running.erase(job.id);
        });
    }
    ~CompareByteNames() override {
        for (const auto& job : tracker->jobs()) queue->awaitCompletion(job.id);
    }

    // Runs the main thread and the tracker's polls until the condition holds.
    void runJobsUntil(const std::function<bool()>& done) {
        runUntil([&] {
            if (done()) return true;
            clock.advance(std::chrono::milliseconds(250));
            return false;
        });
    }

    // The store over L and R, compared by the real comparer.
    std::shared_ptr<CompareStore> compared(CompareOptions options = {}) {
        CompareStore::Setup setup;
        setup.options = options;
        setup.left = path("L");
        setup.right = path("R");
        setup.fileSystem = std::make_shared<zorvik::localfs::LocalFS>(
            std::make_shared<zorvik::volumetopology::VolumeTopologyCache>());
        setup.mainQueue = &main;
        auto compare = CompareStore::make(std::move(setup));
        compare->start();
        runUntil([&] { return !compare->isRunning() && !compare->isBuildRunning(); });
        return compare;
    }

    SyncResult syncThroughTheQueue(CompareStore& compare) {
        std::optional<SyncResult> result;
        auto confirm = [](const SyncPreview&, std::function<void(bool)> answer) { answer(true); };
        auto run = [this, &compare](std::vector<SyncPlan> plans,
                                    std::function<void(std::optional<std::vector<SyncRowResult>>)> answer) {
            OperationRunner::runSync(env(), std::move(plans), compare.leftRoot(), compare.rightRoot(),
                                     std::move(answer));
        };
        compare.sync({}, zorvik::fileops::UndoPolicy::capture(), confirm, run, [&](SyncResult r) { result = r; });
        runJobsUntil([&] { return result.has_value(); });
        return result.value_or(SyncResult::notStarted());
    }

    static CompareRowID id(const std::string& name) { return CompareRowID{{name}, 0}; }
};

TEST_F(CompareByteNames, SpellingsOfOneNameAreTwoFilesThatASyncCopiesEachWay) {
    file("L/" + decomposed, "links");
    if (std::filesystem::exists(temp.path() / "L" / composed))
        GTEST_SKIP() << "the temporary folder's volume folds names";
    file("R/" + composed, "rechts");
    file("L/Readme", "klein");
    file("R/README", "GROSS");
    auto compare = compared();

    for (const auto& [name, kind] : std::vector<std::pair<std::string, CompareState::Kind>>{
             {decomposed, CompareState::Kind::onlyLeft},
             {composed, CompareState::Kind::onlyRight},
             {"Readme", CompareState::Kind::onlyLeft},
             {"README", CompareState::Kind::onlyRight}}) {
        const CompareRow* row = compare->findRow(id(name));
        ASSERT_NE(row, nullptr) << name;
        EXPECT_EQ(row->state.kind, kind) << name;
        EXPECT_EQ(row->direction, kind == CompareState::Kind::onlyLeft ? CompareDirection::toRight
                                                                        : CompareDirection::toLeft)
            << name;
    }
    EXPECT_EQ(compare->rows().size(), 4u);

    EXPECT_EQ(syncThroughTheQueue(*compare), SyncResult::finished(4, 0, 0));
    EXPECT_TRUE(presenter->conflictRequests.empty());
    for (const char* side : {"L/", "R/"}) {
        SCOPED_TRACE(side);
        EXPECT_EQ(read(side + decomposed), "links");
        EXPECT_EQ(read(side + composed), "rechts");
        EXPECT_EQ(read(std::string(side) + "Readme"), "klein");
        EXPECT_EQ(read(std::string(side) + "README"), "GROSS");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path() / side), {}), 4);
    }
    for (const std::string& name : {decomposed, composed, std::string("Readme"), std::string("README")})
        EXPECT_EQ(compare->findRow(id(name))->state, CompareState::same()) << name;
}

TEST_F(CompareByteNames, BothSpellingsOnBothSidesPairByTheirBytesAndLeaveOtherCasesToSync) {
    // The state a sync of both spellings leaves behind, with one more case variant on the left.
    for (const char* side : {"L/", "R/"}) {
        file(side + composed, "nfc");
        file(side + decomposed, "nfd");
        file(std::string(side) + "\xC3\x9C" "BER.txt", "upper");  // ÜBER.txt
    }
    if (std::distance(std::filesystem::directory_iterator(temp.path() / "L"), {}) != 3)
        GTEST_SKIP() << "the temporary folder's volume folds names";
    const std::string capital = "\xC3\x9C" "ber.txt";  // Über.txt
    file("L/" + capital, "capital");
    CompareOptions byContent;
    byContent.checkContent = true;  // written a moment apart, the pairs are equal by their bytes
    auto compare = compared(byContent);

    EXPECT_EQ(compare->rows().size(), 4u);
    for (const auto& row : compare->rows()) {
        SCOPED_TRACE(row.relativePath.back());
        if (row.relativePath.back() == capital) {
            EXPECT_EQ(row.state, CompareState::onlyLeft());
            EXPECT_EQ(row.direction, CompareDirection::toRight);
        } else {
            EXPECT_EQ(row.state, CompareState::same());
            ASSERT_TRUE(row.left && row.right);
            EXPECT_EQ(row.left->name, row.right->name);
        }
    }

    EXPECT_EQ(syncThroughTheQueue(*compare), SyncResult::finished(1, 0, 0));
    EXPECT_EQ(read("R/" + capital), "capital");
    EXPECT_EQ(read("R/" + composed), "nfc");
    EXPECT_EQ(read("R/" + decomposed), "nfd");
    EXPECT_EQ(compare->findRow(id(capital))->state, CompareState::same());
}

TEST_F(CompareByteNames, LinksByTheirTargetAndFIFOsByTheirTypeAreTheSameWhateverTheirTimes) {
    namespace fsys = std::filesystem;
    const auto root = temp.path();
    for (const char* side : {"L", "R"}) {
        const auto at = root / side;
        fsys::create_directories(at / "sub");
        fsys::create_symlink("loop", at / "loop");
        fsys::create_symlink("lb", at / "la");
        fsys::create_symlink("la", at / "lb");
        fsys::create_directory_symlink("..", at / "sub/up");
        fsys::create_symlink("gone", at / "dangling");
        ASSERT_EQ(::mkfifo((at / "pipe").c_str(), 0600), 0);
    }
    fsys::create_symlink("x", root / "L/other");
    fsys::create_symlink("y", root / "R/other");
    fsys::create_symlink("pipe", root / "L/neu");
    // The right side's entries are an hour older.
    const timespec older[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    for (const char* name : {"loop", "la", "lb", "sub/up", "dangling", "pipe", "other"})
        ASSERT_EQ(::utimensat(AT_FDCWD, (root / "R" / name).c_str(), older, AT_SYMLINK_NOFOLLOW), 0) << name;

    for (const bool checkContent : {true, false}) {
        SCOPED_TRACE(checkContent ? "content checked" : "by size and time");
        CompareOptions options;
        options.checkContent = checkContent;
        auto compare = compared(options);
        for (const auto& row : compare->rows()) {
            std::string path;
            for (const auto& part : row.relativePath) path += (path.empty() ? "" : "/") + part;
            const CompareState expected = path == "neu"     ? CompareState::onlyLeft()
                                          : path == "other" ? CompareState::different()
                                                            : CompareState::same();
            EXPECT_EQ(row.state, expected) << path;
        }
        EXPECT_EQ(compare->rows().size(), 9u);
        EXPECT_EQ(compare->counts().at(CompareFilter::unclear), 0);
        if (!checkContent) continue;

        // The copied link is read again after the sync: the same, though it is younger.
        EXPECT_EQ(syncThroughTheQueue(*compare), SyncResult::finished(1, 0, 0));
        EXPECT_EQ(fsys::read_symlink(root / "R/neu"), "pipe");
        const timespec newer[2] = {{::time(nullptr) + 3600, 0}, {::time(nullptr) + 3600, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (root / "R/neu").c_str(), newer, AT_SYMLINK_NOFOLLOW), 0);
        bool done = false;
        compare->reevaluate({id("neu"), id("pipe")}, false, [&] { done = true; });
        runUntil([&] { return done; });
        EXPECT_EQ(compare->findRow(id("neu"))->state, CompareState::same());
        EXPECT_EQ(compare->findRow(id("pipe"))->state, CompareState::same());
        std::error_code ec;
        fsys::remove(root / "R/neu", ec);
    }
}

}  // namespace ZORVIK_UNITY_ID
