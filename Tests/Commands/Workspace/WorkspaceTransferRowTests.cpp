// A transfer key in the window: the job's row is in the queue list from the moment the command
// takes the request up, counts the entries planning reads, and its cancel stops the planning.
// Real folders, the local backend and the real queue; the main queue is run one function at a
// time, so what the list shows in between is seen.

#include "Commands/CommandSets/TransferCommands.h"
#include "Commands/Jobs/JobTitles.h"
#include "Commands/Jobs/JobTracker.h"
#include "Commands/Jobs/TransferRegistry.h"
#include "Commands/Workspace/WorkspaceFixture.h"
#include "FileOps/Queue/FileOperationQueue.h"

#include <gtest/gtest.h>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::testsupport;
namespace fs = std::filesystem;

class TransferRows : public WorkspaceFixture {
protected:
    std::shared_ptr<RecordingPresenter> recorder = std::make_shared<RecordingPresenter>();
    std::optional<WorkspaceStore::ChordResult> result;
    std::vector<std::string> details;  // every detail the planning row showed, in order

    void SetUp() override {
        presenter = recorder;
        jobQueue = zorvik::fileops::FileOperationQueue::make({});
        for (const auto& command : TransferCommands::all()) commands.push_back(command);
        bind("F5", CommandID::copy);
        bind("F8", CommandID::trash);
    }
    void TearDown() override {
        if (!store) return;
        for (const auto& job : store->jobs().jobs()) jobQueue->awaitCompletion(job.id);
    }

    // Three folders of 400 files below `many`, and three files beside it in `loose`.
    void makeTrees() {
        for (int d = 0; d < 3; ++d) {
            const auto folder = dir("left/many/d" + std::to_string(d));
            for (int f = 0; f < 400; ++f) touch(folder / ("f" + std::to_string(f)));
        }
        for (auto name : {"a", "b", "c"}) touch(dir("loose") / name);
        dir("right");
    }

    void pressOn(const std::string& left, const char* key) {
        build(folder(left), folder("right"));
        store->left().markAll();
        store->perform(*KeyChord::parse(key), [this](WorkspaceStore::ChordResult r) { result = std::move(r); });
    }
    // Runs the main queue one function at a time until `done` holds, noting the planning row's detail.
    bool stepUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 20000; ++i) {
            if (const auto& rows = store->jobs().activities(); !rows.empty()) {
                if (details.empty() || details.back() != rows.front().detail) details.push_back(rows.front().detail);
            }
            if (done()) return true;
            if (!queue.runOne()) queue.waitForWork(std::chrono::milliseconds(5));
        }
        return done();
    }
    bool rowShown() { return !store->jobs().activities().empty(); }
};

TEST_F(TransferRows, TheRowIsListedBeforePlanningEndsAndCountsWhatItReads) {
    makeTrees();
    struct Case {
        const char* folder;
        const char* key;
        std::string title;
        std::vector<std::string> details;
    };
    const std::string planning = "Plane …";
    const std::vector<Case> cases{
        {"left", "F5", "Kopieren: 1 Objekt → right",
         {planning, planning + " " + OperationRunner::objectCount(804),
          planning + " " + OperationRunner::objectCount(1204)}},
        {"loose", "F8", "In den Papierkorb: 3 Objekte", {planning}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        details.clear();
        result.reset();
        pressOn(c.folder, c.key);
        ASSERT_TRUE(stepUntil([&] { return rowShown(); }));
        // The key has been taken up; nothing of its planning has come back yet.
        EXPECT_TRUE(store->jobs().jobs().empty());
        EXPECT_EQ(store->jobs().activities().front().title, c.title);
        EXPECT_EQ(store->jobs().activities().front().state, TrackedActivity::State::running);
        EXPECT_TRUE(store->isPlanning());

        ASSERT_TRUE(stepUntil([&] { return result.has_value(); }));
        EXPECT_TRUE(result->has_value());
        EXPECT_EQ(details, c.details);
        // The job's own row took over.
        EXPECT_TRUE(store->jobs().activities().empty());
        ASSERT_EQ(store->jobs().jobs().size(), 1u);
        EXPECT_FALSE(store->isPlanning());
        for (const auto& job : store->jobs().jobs()) jobQueue->awaitCompletion(job.id);
    }
    EXPECT_TRUE(fs::exists(dir("right") / "many" / "d2" / "f399"));
    EXPECT_FALSE(fs::exists(dir("loose") / "a"));
    EXPECT_TRUE(recorder->errors.empty());
}

TEST_F(TransferRows, CancellingTheRowStopsThePlanningAndSubmitsNothing) {
    makeTrees();
    for (const auto& [left, key] : std::vector<std::pair<std::string, const char*>>{{"left", "F5"}, {"loose", "F8"}}) {
        SCOPED_TRACE(key);
        result.reset();
        pressOn(left, key);
        ASSERT_TRUE(stepUntil([&] { return rowShown(); }));
        store->jobs().cancelActivity(store->jobs().activities().front().id);

        ASSERT_TRUE(stepUntil([&] { return result.has_value(); }));
        EXPECT_TRUE(result->has_value());
        EXPECT_TRUE(store->jobs().jobs().empty());
        EXPECT_TRUE(store->jobs().activities().empty());
        EXPECT_FALSE(store->isPlanning());
        EXPECT_TRUE(store->transfersInFlight().planning.empty());
    }
    EXPECT_TRUE(fs::is_empty(dir("right")));
    EXPECT_TRUE(fs::exists(dir("loose") / "a"));
    EXPECT_TRUE(recorder->errors.empty());
}

}  // namespace ZORVIK_UNITY_ID
