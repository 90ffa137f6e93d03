// Discarding the backups of records that leave the stack.

#include "Commands/Undo/UndoFixture.h"

namespace zorvik::commands {
namespace ZORVIK_UNITY_ID {

using namespace filekitcore;
using fileops::LeftoverKind;
using testing::posix;
using testing::UndoFixture;
using PV = UndoPreviousVersion;

UndoRecord recordOf(std::vector<UndoStep> steps) {
    UndoRecord record = UndoRecord::single("t", steps.front());
    for (std::size_t i = 1; i < steps.size(); ++i) record.rows.push_back(UndoRow{std::nullopt, {}, {}, steps[i]});
    return record;
}

TEST(UndoDiscard, DeletesBackupsAndSetsRetainedOnesAsideFollowingTheTable) {
    UndoFixture f;
    const auto gone = f.overwritten("gone.txt");
    const auto stuck = f.overwritten("stuck.txt");
    const auto deleted = f.overwritten("deleted.txt");
    const auto kept = f.overwritten("kept.txt");
    const auto lost = f.overwritten("lost.txt");
    std::filesystem::remove(f.disk(*f.backupPath("gone.txt").lastComponent()));
    std::filesystem::remove(f.disk(*f.backupPath("lost.txt").lastComponent()));
    UndoRecord record = recordOf({gone, stuck, deleted, kept, lost});
    record.retainedBackups = {f.backupPath("kept.txt"), f.backupPath("lost.txt")};

    bool markedBeforeDeleting = false;
    f.fs.removeFault = [&](const FSPath& path) -> std::optional<AnyError> {
        const auto own = f.ledger.ledger->ownRecord(LeftoverKind::undo, path);
        if (own) markedBeforeDeleting = fileops::LeftoverLedger::lines(own->file)->front().entry->discard;
        if (path == f.backupPath("stuck.txt")) return posix(EBUSY, path);
        return std::nullopt;
    };
    const auto result = UndoExecutor::discardBackups(record, f.fs, f.ledger.ledger);

    EXPECT_TRUE(markedBeforeDeleting);
    EXPECT_EQ(result.setAside, (std::vector<PV>{{f.at("kept.txt"), f.at("kept (vorher).txt")}}));
    EXPECT_TRUE(result.hidden.empty());
    EXPECT_EQ(f.read("kept (vorher).txt"), "alt");
    EXPECT_EQ(f.hiddenNames(), std::set<std::string>{*f.backupPath("stuck.txt").lastComponent()});
    // Only the backup that could not be removed keeps its record, no longer marked for discarding.
    ASSERT_EQ(f.ledger.files(), 1u);
    const auto own = f.ledger.ledger->ownRecord(LeftoverKind::undo, f.backupPath("stuck.txt"));
    ASSERT_TRUE(own);
    EXPECT_FALSE(fileops::LeftoverLedger::lines(own->file)->front().entry->discard);
}

TEST(UndoDiscard, RetainedBackupsThatCannotBeSetAsideStayHiddenUnlessProvedGone) {
    UndoFixture f;
    const auto there = f.overwritten("a.txt");
    UndoRecord record = recordOf({there});
    record.retainedBackups = {f.backupPath("a.txt")};
    f.scripted();
    f.script = [&](const std::string& call, int, const FSPath& path) -> std::optional<AnyError> {
        if (call == "commit") return posix(EACCES, path);
        return std::nullopt;
    };
    auto result = UndoExecutor::discardBackups(record, f.fs, nullptr);
    EXPECT_EQ(result.hidden, (std::vector<PV>{{f.at("a.txt"), f.backupPath("a.txt")}}));

    // Its folder unreadable as well: still reported hidden, not gone.
    std::filesystem::remove(f.disk(*f.backupPath("a.txt").lastComponent()));
    f.script = [&](const std::string& call, int, const FSPath& path) -> std::optional<AnyError> {
        if (call == "commit") return posix(EACCES, path);
        if (call == "stat" && path == *f.backupPath("a.txt").parent()) return posix(EIO, path);
        return std::nullopt;
    };
    result = UndoExecutor::discardBackups(record, f.fs, nullptr);
    EXPECT_EQ(result.hidden.size(), 1u);
    f.script = [&](const std::string& call, int, const FSPath& path) -> std::optional<AnyError> {
        return call == "commit" ? std::optional<AnyError>(posix(EACCES, path)) : std::nullopt;
    };
    EXPECT_TRUE(UndoExecutor::discardBackups(record, f.fs, f.ledger.ledger).isEmpty());
    EXPECT_EQ(f.ledger.files(), 0u);

    // Nothing to discard: neither the file system nor the ledger is asked.
    EXPECT_TRUE(UndoExecutor::discardBackups(std::vector<UndoRecord>{}, f.fs, f.ledger.ledger).isEmpty());
    EXPECT_EQ(f.fs.calls("removeFile"), 0);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::commands
