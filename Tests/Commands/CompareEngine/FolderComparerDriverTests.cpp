// The walk driver and its listings over scripted listings and a manual clock.

#include "Commands/Support/ScriptedFileSystem.h"
#include "Commands/CompareEngine/CompareTestSupport.h"
#include "FileKitCore/Concurrency/Clock.h"

#include <gtest/gtest.h>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::testsupport::compare;
namespace filekitcore = zorvik::filekitcore;
using zorvik::filekitcore::CancellationError;
using zorvik::filekitcore::FSEndpoint;
using zorvik::filekitcore::ListingEvent;
using zorvik::filekitcore::ManualClock;
using zorvik::filekitcore::RemoteRequestLane;
using zorvik::filekitcore::SFTPConnectionID;
using zorvik::testsupport::ScriptedFileSystem;

class CompareDriverTest : public ::testing::Test {
protected:
    std::shared_ptr<ScriptedFileSystem> fs = std::make_shared<ScriptedFileSystem>();
    ManualClock clock;
    EventRecorder recorder;
    FSPath left = FSPath::local("/cmp/L");
    FSPath right = FSPath::local("/cmp/R");

    CompareDriverTest() {
        fs->setItem(left, folderItem("L", 1));
        fs->setItem(right, folderItem("R", 2));
    }
    ~CompareDriverTest() override {
        fs->releaseListings();
        for (std::size_t i = 1; i <= fs->listingCount(); ++i) fs->listing(i).feed.finish();
        expectNoStalledReaders();
    }

    FolderComparer::RunSetup setup(filekitcore::ClockDuration interval = std::chrono::hours(1)) {
        FolderComparer::RunSetup s;
        s.via = fs;
        s.listTimeout = std::chrono::seconds(5);
        s.progressInterval = interval;
        s.clock = &clock;
        return s;
    }
    std::expected<void, AnyError> runNow(CompareOptions options = {}, FolderComparer::RunSetup s = {}) {
        if (!s.via) s = setup();
        return FolderComparer::run(left, right, options, s, recorder.emit());
    }
    void feed(const FSPath& folder, std::vector<FileItem> items) {
        auto listing = fs->listing(folder, 1);
        if (!items.empty()) listing.feed.yield(ListingEvent::batch(std::move(items)));
        listing.feed.yield(ListingEvent::end());
        listing.feed.finish();
    }
    // Lets the listing deadline pass once the walk waits for it.
    void passDeadline() {
        ASSERT_TRUE(clock.waitForSleepers(1, std::chrono::seconds(20)));
        clock.advance(std::chrono::seconds(5));
    }
};

TEST_F(CompareDriverTest, TwoEmptyRootsEndCompleteAfterOneProgress) {
    fs->setFolder(left, {});
    fs->setFolder(right, {});
    ASSERT_TRUE(runNow().has_value());
    const auto events = recorder.events();
    ASSERT_EQ(events.size(), 2u);
    const auto* progress = std::get_if<CompareEvent::Progress>(&events[0].value);
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->folders, 1);
    EXPECT_EQ(progress->files, 0);
    EXPECT_EQ(progress->bytes, 0);
    const auto* end = std::get_if<CompareEvent::End>(&events[1].value);
    ASSERT_NE(end, nullptr);
    EXPECT_TRUE(end->complete);
    EXPECT_FALSE(end->reason.has_value());
}

TEST_F(CompareDriverTest, RowsTravelInBatchesOf500) {
    for (const std::size_t count : {std::size_t{500}, std::size_t{501}}) {
        EventRecorder batches;
        std::vector<FileItem> items;
        for (std::size_t i = 0; i < count; ++i) items.push_back(fileItem("f" + std::to_string(i), 1, 100 + i));
        fs->setFolder(left, items);
        fs->setFolder(right, {});
        ASSERT_TRUE(FolderComparer::run(left, right, {}, setup(), batches.emit()).has_value());
        const std::vector<std::size_t> expected =
            count == 500 ? std::vector<std::size_t>{500} : std::vector<std::size_t>{500, 1};
        EXPECT_EQ(batches.batchSizes(), expected) << count;
        EXPECT_EQ(batches.progress().back().files, static_cast<std::int64_t>(count));
        // The batch of the 500th row comes before the closing progress event.
        EXPECT_TRUE(std::holds_alternative<CompareEvent::Rows>(batches.events().front().value));
    }
}

TEST_F(CompareDriverTest, UnreadableRootsFailLeftFirstWithoutAnEndEvent) {
    fs->failFolder(left, EACCES);
    fs->failFolder(right, EIO);
    auto result = runNow();
    ASSERT_EQ(compareError(result), CompareError::rootUnreadable(CompareSide::left, EACCES));
    EXPECT_TRUE(recorder.ends().empty());
    EXPECT_TRUE(recorder.rows().empty());
}

TEST_F(CompareDriverTest, RootPreparationFailuresComeLeftFirst) {
    fs->setItem(left, fileItem("L", 3, 1));
    fs->setItem(right, folderItem("R", 2));
    EXPECT_EQ(compareError(runNow()), CompareError::rootNotAFolder(CompareSide::left));
    EXPECT_EQ(compareError(FolderComparer::run(left, FSPath::local("/cmp/none"), {}, setup(), recorder.emit())),
              CompareError::rootNotAFolder(CompareSide::left));
    fs->setItem(left, folderItem("L", 1));
    EXPECT_EQ(compareError(FolderComparer::run(left, FSPath::local("/cmp/none"), {}, setup(), recorder.emit())),
              CompareError::rootUnreadable(CompareSide::right, ENOENT));
    EXPECT_TRUE(recorder.events().empty());
}

// The tests below wait for a reader to let go of its listing as the sign that its outcome is in:
// a listing read to its end still counts as held while its handle lives.
TEST_F(CompareDriverTest, AListingReadToItsEndIsDroppedOnlyWithItsHandle) {
    fs->setFolder(left, {fileItem("a", 1, 1)});
    auto stream = fs->list(left);
    while (true) {
        auto next = stream.next();
        ASSERT_TRUE(next.has_value());
        if (!*next) break;
    }
    EXPECT_EQ(fs->droppedListingCount(left), 0u);
    stream = filekitcore::Stream<ListingEvent>();
    EXPECT_EQ(fs->droppedListingCount(left), 1u);
}

TEST_F(CompareDriverTest, ARightRootPastTheDeadlineIsUnreadableWithETIMEDOUT) {
    fs->setFolder(left, {});
    fs->hangListing(right);
    RunningCompare run(left, right, {}, setup(), recorder);
    ASSERT_TRUE(fs->waitForDroppedListings(left, 1));
    ASSERT_TRUE(fs->waitForHungListers(1));
    passDeadline();
    EXPECT_EQ(compareError(run.result()), CompareError::rootUnreadable(CompareSide::right, ETIMEDOUT));
    EXPECT_TRUE(recorder.ends().empty());
}

TEST_F(CompareDriverTest, AFolderPastTheDeadlineIsNoAnswerAndTheWalkGoesOn) {
    fs->setFolder(left, {folderItem("slow", 10), folderItem("next", 11)});
    fs->setFolder(right, {folderItem("slow", 20), folderItem("next", 21)});
    fs->setFolder(right.appending("slow"), {});
    fs->setFolder(left.appending("next"), {});
    fs->setFolder(right.appending("next"), {});
    fs->hangListing(left.appending("slow"));
    RunningCompare run(left, right, {}, setup(), recorder);
    ASSERT_TRUE(fs->waitForDroppedListings(right.appending("slow"), 1));
    ASSERT_TRUE(fs->waitForHungListers(1));
    passDeadline();
    ASSERT_TRUE(run.result().has_value());
    const auto rows = recorder.byPath();
    EXPECT_EQ(rows.at("slow").state, CompareState::notCompared(CompareSkipReason::noAnswer));
    EXPECT_EQ(rows.at("next").state, CompareState::same());
    EXPECT_TRUE(recorder.ends().back().complete);
}

// N one-sided folders whose listings hang in the backend, deaf to stops, past the deadline;
// `comeBack` lets each reader return right after its deadline.
class StalledListingsTest : public CompareDriverTest {
protected:
    std::expected<void, AnyError> walkStalled(int n, bool comeBack) {
        std::vector<FileItem> folders;
        for (int i = 0; i < n; ++i) {
            folders.push_back(folderItem("d" + std::to_string(100 + i), 10 + i));
            fs->hangListing(left.appending(folders.back().name));
        }
        fs->setFolder(left, folders);
        fs->setFolder(right, {});
        RunningCompare run(left, right, {}, setup(), recorder);
        std::size_t hung = 0;
        for (const FileItem& folder : folders) {
            EXPECT_TRUE(fs->waitForHungListers(++hung));
            passDeadline();
            if (comeBack) {
                fs->releaseListing(left.appending(folder.name));
                EXPECT_TRUE(filekitcore::waitForAbandonedDeadlineThreads(0, std::chrono::seconds(20)));
                hung = 0;
            }
        }
        return run.result();
    }
};

TEST_F(StalledListingsTest, SixteenStalledListingsAreTolerated) {
    ASSERT_TRUE(walkStalled(16, false).has_value());
    EXPECT_TRUE(recorder.ends().back().complete);
    EXPECT_EQ(recorder.rows().size(), 16u);
    for (const CompareRow& row : recorder.rows()) {
        EXPECT_EQ(row.state, CompareState::notCompared(CompareSkipReason::noAnswer));
    }
}

TEST_F(StalledListingsTest, TheSeventeenthStopsTheWalk) {
    ASSERT_TRUE(walkStalled(17, false).has_value());
    ASSERT_EQ(recorder.ends().size(), 1u);
    EXPECT_FALSE(recorder.ends()[0].complete);
    EXPECT_EQ(recorder.ends()[0].reason, CompareEndReason::tooManyStalledListings());
    EXPECT_EQ(recorder.rows().size(), 17u);
}

TEST_F(StalledListingsTest, ListingsThatComeBackLateLowerTheCount) {
    ASSERT_TRUE(walkStalled(18, true).has_value());
    EXPECT_TRUE(recorder.ends().back().complete);
}

TEST_F(CompareDriverTest, TheReaderRunsInTheRunsRequestLane) {
    fs->setFolder(left, {});
    fs->setFolder(right, {});
    EventRecorder r;
    RunningCompare run(left, right, {}, setup(), r, TaskContext::makeRoot().withLane(RemoteRequestLane::background));
    ASSERT_TRUE(run.result().has_value());
    EXPECT_EQ(fs->listing(left, 1).lane, RemoteRequestLane::background);
    EXPECT_EQ(fs->listing(right, 1).lane, RemoteRequestLane::background);
}

TEST_F(CompareDriverTest, CancellingWhileListingSendsOneCancelledEndThenFails) {
    fs->setManualListings(true);
    RunningCompare run(left, right, {}, setup(), recorder);
    feed(left, {fileItem("a", 1, 10), folderItem("d", 11)});
    feed(right, {fileItem("a", 1, 20), folderItem("d", 21)});
    auto hung = fs->listing(left.appending("d"), 1);
    run.cancel();
    auto result = run.result();
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().isCancellation());
    const auto ends = recorder.ends();
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_FALSE(ends[0].complete);
    EXPECT_EQ(ends[0].reason, CompareEndReason::cancelled());
    EXPECT_TRUE(std::holds_alternative<CompareEvent::End>(recorder.events().back().value));
    EXPECT_EQ(recorder.byPath().at("a").state, CompareState::same());
    // The reader was asked to stop: its stream ends without anyone feeding it.
    EXPECT_TRUE(filekitcore::waitForAbandonedDeadlineThreads(0, std::chrono::seconds(20)));
}

TEST_F(CompareDriverTest, ACancelledCallerGetsOnlyTheEnd) {
    const TaskContext stopped = TaskContext::makeRoot();
    stopped.requestStop();
    TaskContext::Scope scope(stopped);
    auto result = runNow();
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().isCancellation());
    ASSERT_EQ(recorder.events().size(), 1u);
    EXPECT_EQ(recorder.ends()[0].reason, CompareEndReason::cancelled());
    EXPECT_EQ(fs->listingCount(), 0u);
}

TEST_F(CompareDriverTest, UnusableNamesOfAHostileListingAreDroppedAndCounted) {
    fs->setFolder(left, {fileItem("", 1, 10), fileItem(".", 1, 11), fileItem("..", 1, 12), fileItem("a/b", 1, 13),
                         fileItem(std::string("n\0ul", 4), 1, 14), fileItem("good", 1, 15)});
    fs->setFolder(right, {fileItem("good", 1, 20)});
    ASSERT_TRUE(runNow().has_value());
    ASSERT_EQ(recorder.rows().size(), 1u);
    EXPECT_EQ(recorder.rows()[0].relativePath, std::vector<std::string>{"good"});
    EXPECT_FALSE(recorder.ends()[0].complete);
    EXPECT_EQ(recorder.ends()[0].reason, CompareEndReason::entriesSkipped());
}

// A server whose backend keeps names as bytes pairs as a local byte volume does: other spellings
// are rows of their own, not conflicts.
TEST_F(CompareDriverTest, AServerThatKeepsNamesAsBytesPairsByBytes) {
    const FSPath server(FSEndpoint::sftp(SFTPConnectionID()), "/srv");
    const std::string composed = "\xC3\xBC" "ber", decomposed = "u\xCC\x88" "ber";
    fs->setCaseSensitive(true);
    fs->setItem(server, folderItem("srv", 2));
    fs->setFolder(left, {fileItem("Readme", 1, 10), fileItem(decomposed, 1, 11)});
    fs->setFolder(server, {fileItem("README", 1, 20), fileItem(composed, 1, 21)});
    ASSERT_TRUE(FolderComparer::run(left, server, {}, setup(), recorder.emit()).has_value());
    const auto rows = recorder.byPath();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows.at("Readme").state, CompareState::onlyLeft());
    EXPECT_EQ(rows.at(decomposed).state, CompareState::onlyLeft());
    EXPECT_EQ(rows.at("README").state, CompareState::onlyRight());
    EXPECT_EQ(rows.at(composed).state, CompareState::onlyRight());
}

// A server side whose subfolder listing fails: by errno, a lost connection or only a row.
TEST_F(CompareDriverTest, ListingFailuresOnAServerSide) {
    const FSPath server(FSEndpoint::sftp(SFTPConnectionID()), "/srv");
    fs->setItem(server, folderItem("srv", 2));
    fs->setFolder(left, {folderItem("d", 10), folderItem("e", 11)});
    fs->setFolder(server, {folderItem("d", 20), folderItem("e", 21)});
    fs->setFolder(left.appending("d"), {});
    fs->setFolder(left.appending("e"), {});
    fs->setFolder(server.appending("e"), {});
    struct Case {
        std::int32_t err;
        bool lost;
    };
    for (const Case c : {Case{ECONNRESET, true}, Case{ETIMEDOUT, true}, Case{EACCES, false}}) {
        fs->failFolder(server.appending("d"), c.err);
        EventRecorder r;
        ASSERT_TRUE(FolderComparer::run(left, server, {}, setup(), r.emit()).has_value());
        const auto rows = r.byPath();
        EXPECT_EQ(rows.at("d").state, CompareState::notCompared(CompareSkipReason::unreadable)) << c.err;
        if (c.lost) {
            EXPECT_EQ(r.ends()[0].reason, CompareEndReason::connectionLost(server.endpoint())) << c.err;
            EXPECT_FALSE(rows.contains("e")) << "nothing after the loss is listed";
        } else {
            EXPECT_TRUE(r.ends()[0].complete);
            EXPECT_EQ(rows.at("e").state, CompareState::same());
        }
    }
}

TEST_F(CompareDriverTest, CancellationAndALostConnectionAtOnceEndCancelled) {
    const FSPath server(FSEndpoint::sftp(SFTPConnectionID()), "/srv");
    fs->setItem(server, folderItem("srv", 2));
    fs->setFolder(left, {folderItem("d", 10)});
    fs->setFolder(server, {folderItem("d", 20)});
    fs->setFolder(left.appending("d"), {});
    fs->failFolder(server.appending("d"), ECONNRESET);
    const TaskContext context = TaskContext::makeRoot();
    const CompareEmit record = recorder.emit();
    // The progress right after the failed listing of d: the user cancels in the same moment.
    const CompareEmit emit = [&](const CompareEvent& e) {
        record(e);
        if (const auto* p = std::get_if<CompareEvent::Progress>(&e.value); p && p->folders == 2) context.requestStop();
    };
    TaskContext::Scope scope(context);
    auto result = FolderComparer::run(left, server, {}, setup(std::chrono::nanoseconds(0)), emit);
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().isCancellation());
    EXPECT_EQ(recorder.ends().at(0).reason, CompareEndReason::cancelled());
}

}  // namespace ZORVIK_UNITY_ID
