// What a copy or move leaves behind, planned by the runner and run by the real queue on temp
// folders: merges down every level of an existing folder, folder times (and undo giving them
// back), byte counts that agree when the job is over, and a large file cancelled while it is
// written or just before it would be committed.

#include "Commands/Jobs/JobTracker.h"
#include "Commands/Jobs/RunnerFixture.h"
#include "Commands/Jobs/Submission.h"
#include "Commands/Jobs/SummarySheetModel.h"
#include "Commands/Undo/UndoExecutor.h"
#include "Commands/Undo/UndoRecord.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileOps/Queue/FileOperationQueue.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::commands;
using namespace zorvik::commands::testing;
using zorvik::filekitcore::ConflictKind;
using zorvik::filekitcore::CopyProgress;
using zorvik::filekitcore::FSPath;
using zorvik::filekitcore::FSResult;
using zorvik::filekitcore::JobState;
using zorvik::filekitcore::ProgressCallback;
using zorvik::filekitcore::Verdict;
using zorvik::fileops::FileOperationQueue;
using zorvik::fileops::Journal;
using zorvik::fileops::OperationKind;
namespace stdfs = std::filesystem;

// The local backend with a click on "Abbrechen" at a chosen moment of a file's copy.
class InterruptedCopies final : public FaultyLocalFS {
public:
    enum class Moment { none, firstChunk, afterLastByte };
    using FaultyLocalFS::FaultyLocalFS;
    std::atomic<Moment> moment = Moment::none;
    std::function<void()> click;
    std::atomic<int> reports = 0;

    FSResult<void> copyContents(const FSPath& from, const FSPath& toTemp, const ProgressCallback& progress) override {
        const ProgressCallback watched = [&](const CopyProgress& report) {
            if (reports++ == 0 && moment == Moment::firstChunk) click();
            return progress ? progress(report) : true;
        };
        auto copied = FaultyLocalFS::copyContents(from, toTemp, watched);
        if (copied && moment == Moment::afterLastByte) click();
        return copied;
    }
};

class TransferResults : public RunnerFixture {
protected:
    zorvik::filekitcore::ManualClock clock;
    std::shared_ptr<FileOperationQueue> queue = FileOperationQueue::make({});
    std::shared_ptr<JobTracker> tracker;
    std::vector<std::pair<TrackedJob, std::shared_ptr<const Journal>>> ended;

    TransferResults() {
        store->servicesValue.queue = queue;
        tracker = JobTracker::make(queue, std::chrono::milliseconds(250), clock, main);
        store->tracker = tracker.get();
        tracker->setOnJobTerminal([this](const TrackedJob& job, const std::shared_ptr<const Journal>& journal) {
            store->registry.running.erase(job.id);
            store->viewing.erase(job.id);
            ended.emplace_back(job, journal);
        });
    }
    ~TransferResults() override {
        for (const auto& job : tracker->jobs()) queue->awaitCompletion(job.id);
    }

    // Plans, submits and runs one transfer to its end; the tracked job and its journal.
    const std::pair<TrackedJob, std::shared_ptr<const Journal>>& transfer(OperationKind kind, std::vector<FSPath> sources,
                                                                   FSPath target) {
        const std::size_t before = ended.size();
        std::optional<std::expected<void, zorvik::filekitcore::AnyError>> reported;
        OperationRunner::planSubmitAndReport(env(), kind, std::move(sources), std::move(target), {},
                                             [&](auto result) { reported = std::move(result); });
        runUntil([&] {
            if (ended.size() > before) return true;
            clock.advance(std::chrono::milliseconds(250));
            return false;
        });
        EXPECT_TRUE(reported.has_value() && reported->has_value());
        return ended.back();
    }

    struct timespec modified(const std::string& relative) const {
        struct stat st {};
        EXPECT_EQ(::lstat((temp.path() / relative).c_str(), &st), 0) << relative;
        return st.st_mtim;
    }
    void setModified(const std::string& relative, struct timespec when) const {
        const struct timespec times[2] = {when, when};
        ASSERT_EQ(::utimensat(AT_FDCWD, (temp.path() / relative).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
    std::vector<std::string> hidden(const std::string& relative) const {
        std::vector<std::string> names;
        for (const auto& entry : stdfs::directory_iterator(temp.path() / relative))
            if (entry.path().filename().string().starts_with(".zorv-")) names.push_back(entry.path().filename());
        return names;
    }
};

bool same(struct timespec a, struct timespec b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

TEST_F(TransferResults, AMergeReachesEveryLevelAndAsksForWhatCollidesThere) {
    // What an earlier copy of the folder left in the target.
    file("dst/Unterordner/tiefer/alt.txt", "old");
    folder("dst/Unterordner/tiefer/noch");
    file("src/A/Unterordner/tiefer/alt.txt", "changed");
    file("src/A/Unterordner/neu-oben.txt", "top");
    file("src/A/Unterordner/tiefer/neu.txt", "deep");
    file("src/A/Unterordner/tiefer/noch/neu2.txt", "deeper");

    // The folder row is merged; the group for its kind keeps the preselected skip.
    presenter->conflictScript.push_back([](const ConflictRequest& request) {
        ConflictAnswer::Resolved resolved;
        resolved.perKind.emplace(ConflictKind::directoryCollision, Verdict::skip());
        for (const auto& conflict : request.open)
            if (conflict.kind == ConflictKind::directoryCollision) resolved.perRow.emplace(conflict, Verdict::merge());
        return ConflictAnswer{resolved};
    });
    presenter->conflictScript.push_back(perKind(ConflictKind::fileCollision, Verdict::skip()));
    transfer(OperationKind::copy, {path("src/A/Unterordner")}, path("dst"));

    EXPECT_EQ(read("dst/Unterordner/neu-oben.txt"), "top");
    EXPECT_EQ(read("dst/Unterordner/tiefer/neu.txt"), "deep");
    EXPECT_EQ(read("dst/Unterordner/tiefer/noch/neu2.txt"), "deeper");
    EXPECT_EQ(read("dst/Unterordner/tiefer/alt.txt"), "old");
    // The file that collides two levels down was asked about, not skipped silently.
    ASSERT_EQ(presenter->conflictRequests.size(), 2U);
    const auto& second = presenter->conflictRequests[1].open;
    ASSERT_EQ(second.size(), 1U);
    EXPECT_EQ(second.front().kind, ConflictKind::fileCollision);
    EXPECT_EQ(second.front().source, path("src/A/Unterordner/tiefer/alt.txt"));
}

TEST_F(TransferResults, CopiedAndMovedFoldersKeepTheirTimesAndUndoGivesThemBack) {
    const struct timespec outer{1'600'000'000, 123'456'789}, inner{1'500'000'000, 5};
    for (const std::string root : {"src/C", "src/M"}) {
        file(root + "/a.txt", "a");
        file(root + "/sub/b.txt", "b");
        setModified(root + "/sub", inner);
        setModified(root, outer);
    }

    transfer(OperationKind::copy, {path("src/C")}, folder("dst"));
    EXPECT_EQ(read("dst/C/sub/b.txt"), "b");
    EXPECT_TRUE(same(modified("dst/C"), outer));
    EXPECT_TRUE(same(modified("dst/C/sub"), inner));

    const auto& [job, journal] = transfer(OperationKind::move, {path("src/M")}, path("dst"));
    EXPECT_FALSE(stdfs::exists(temp.path() / "src/M"));
    EXPECT_TRUE(same(modified("dst/M"), outer));
    EXPECT_TRUE(same(modified("dst/M/sub"), inner));

    ASSERT_TRUE(journal);
    auto record = UndoRecord::fromJournal(*journal, job.title, job.tier, job.id, std::nullopt, {});
    ASSERT_TRUE(record.has_value());
    EXPECT_TRUE(UndoExecutor::perform(*record, local).failures.empty());
    EXPECT_EQ(read("src/M/sub/b.txt"), "b");
    EXPECT_TRUE(same(modified("src/M"), outer));
    EXPECT_TRUE(same(modified("src/M/sub"), inner));
}

TEST_F(TransferResults, AFinishedJobCountsTheSameBytesOnBothSides) {
    for (int i = 0; i < 30; ++i) file("src/C/f" + std::to_string(i), "abc");
    for (int i = 0; i < 30; ++i) file("src/M/f" + std::to_string(i), "abc");
    struct Case {
        OperationKind kind;
        std::string source;
    };
    for (const Case& c : {Case{OperationKind::copy, "src/C"}, Case{OperationKind::move, "src/M"}}) {
        SCOPED_TRACE(c.source);
        const auto& [job, journal] = transfer(c.kind, {path(c.source)}, folder("dst"));
        const auto progress = queue->progress(job.id);
        ASSERT_TRUE(progress.has_value());
        EXPECT_EQ(progress->rowsFinished, progress->rowsTotal);
        EXPECT_EQ(progress->bytesFinished, progress->bytesTotal);
        EXPECT_EQ(progress->bytesInFlight, 0);
        EXPECT_LE(progress->bytesTotal, 90);  // the files' own sizes, less what was cloned
        if (c.kind == OperationKind::move) {
            // The folder in one rename: one row, no bytes to carry.
            EXPECT_EQ(progress->rowsTotal, 1);
            EXPECT_EQ(progress->bytesTotal, 0);
        }
    }
}

TEST_F(TransferResults, ACancelledLargeCopyLeavesNothingAndItsSummarySaysSo) {
    auto copies = std::make_shared<InterruptedCopies>(local);
    store->servicesValue.fileSystem = copies;
    copies->click = [&] { queue->cancelAll(); };
    const std::string big(6 * 1024 * 1024 + 17, 'z');
    file("src/big.bin", big);
    folder("dst");

    for (auto moment : {InterruptedCopies::Moment::firstChunk, InterruptedCopies::Moment::afterLastByte}) {
        SCOPED_TRACE(static_cast<int>(moment));
        copies->moment = moment;
        copies->reports = 0;
        const auto& [job, journal] = transfer(OperationKind::copy, {path("src/big.bin")}, path("dst"));
        EXPECT_EQ(job.state, JobState::cancelled);
        EXPECT_FALSE(stdfs::exists(temp.path() / "dst/big.bin"));
        EXPECT_TRUE(hidden("dst").empty());
        if (moment == InterruptedCopies::Moment::firstChunk) {
            EXPECT_EQ(copies->reports.load(), 1);
        }

        const auto summary = queue->summary(job.id);
        ASSERT_TRUE(summary.has_value());
        EXPECT_EQ(summary->done, 0U);
        EXPECT_EQ(summary->cancelled, 1U);
        const SummarySheetModel sheet(job.id, job.title, *summary, journal ? &*journal : nullptr);
        EXPECT_EQ(sheet.headline, "0 von 1 erledigt");
        EXPECT_TRUE(sheet.warns);
    }
}

}  // namespace ZORVIK_UNITY_ID
