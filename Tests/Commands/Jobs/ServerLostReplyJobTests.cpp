// A copy job onto a server file with "Ersetzen" whose replacing rename the server did but whose
// reply it lost: the job and its row in the job list say done, as the server holds it.

#include "Commands/Jobs/JobTracker.h"
#include "Commands/Jobs/QueueModels.h"

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileOps/Engine/Journal.h"
#include "FileOps/Queue/FileOperationQueue.h"
#include "RemoteFS/Backend/RemoteFS.h"
#include "RemoteFS/SFTP/SFTPSession.h"
#include "RemoteFS/Support/Eventually.h"
#include "RemoteFS/Support/LosingTransport.h"
#include "RemoteFS/Support/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>

namespace zorvik::commands {
namespace ZORVIK_UNITY_ID {

using namespace std::chrono_literals;
using filekitcore::FSEndpoint;
using filekitcore::FSPath;
using filekitcore::JobState;
using filekitcore::ManualClock;
using filekitcore::ManualMainQueue;
using fileops::OperationPlan;
using fileops::PlannedAction;
using fileops::PlannedEntry;
using remotefs::RemoteFS;
using remotefs::SFTPPacketType;
using remotefs::SFTPSession;
namespace test = remotefs::test;

std::string textOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ServerJobAfterALostReply, AReplacingCopyWhoseRenameReplyWasLostIsDone) {
    if (::access(test::sftpServerPath, X_OK) != 0) GTEST_SKIP() << "sftp-server is not installed";
    test::TempFolder folder;
    std::ofstream(folder / "a.txt") << "the new text";
    std::ofstream(folder / "b.txt") << "old text";

    ManualClock clock;
    auto transport = std::make_shared<test::LosingTransport>(
        test::lose(SFTPPacketType::extended, test::Fate::dropReply, "posix-rename@openssh.com"));
    auto session = SFTPSession::make(transport, clock);
    ASSERT_TRUE(session->handshake(30s));
    auto fs = RemoteFS::make({}, session, clock, remotefs::PollDriver::manual);
    const auto at = [&](const std::string& name) { return FSPath(FSEndpoint::sftp(fs->connectionID()), folder / name); };

    OperationPlan plan;
    plan.entries.push_back(PlannedEntry{fileops::WalkedEntry{*fs->stat(at("a.txt")), at("a.txt"), {}, 0}, at("b.txt"),
                                        PlannedAction::copyFile(filekitcore::CommitMode::overwrite), std::nullopt});
    auto queue = fileops::FileOperationQueue::make({});
    const auto id = queue->submit(std::move(plan), fs, {}, fileops::UndoPolicy::none());
    // Time passes only while nothing but the lost reply is owed, a second at a step.
    auto ended = std::async(std::launch::async, [&] { return queue->awaitCompletion(id); });
    for (int step = 0; step < 20000 && ended.wait_for(1ms) != std::future_status::ready; ++step) {
        if (transport->onlyLostRepliesOwed() && session->outboxCount() == 0 && !session->isSending()) clock.advance(1s);
    }
    if (ended.wait_for(0s) != std::future_status::ready) {
        ADD_FAILURE() << "the job did not end";
        session->shutdown();
    }
    ASSERT_EQ(ended.get(), JobState::completed);
    EXPECT_EQ(textOf(folder / "b.txt"), "the new text");

    const auto journal = queue->journal(id);
    ASSERT_TRUE(journal);
    const auto summary = journal->summary();
    EXPECT_EQ(summary.done, 1u);
    EXPECT_TRUE(summary.loud.empty());

    ManualClock trackerClock;
    ManualMainQueue main;
    auto tracker = JobTracker::make(queue, 250ms, trackerClock, main);
    tracker->track(id, fileops::OperationKind::copy, "Kopieren", filekitcore::UndoTier::none, {FSPath(FSEndpoint::sftp(fs->connectionID()), folder.path())}, {});
    main.drain();
    ASSERT_EQ(tracker->jobs().size(), 1u);
    const auto row = QueueRowModel::make(tracker->jobs()[0]);
    EXPECT_EQ(row.stateText, "fertig");
    EXPECT_EQ(row.detailText, "1 von 1 \u00B7 12 Byte von 12 Byte");

    // The session goes before the clock its timers sleep on.
    tracker.reset();
    queue.reset();
    fs.reset();
    session->shutdown();
    EXPECT_TRUE(test::eventually([&] { return session.use_count() == 1; }));
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::commands
