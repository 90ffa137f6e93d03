#include "FileOps/Engine/ExecutionEngine.h"

#include "FileOps/Engine/CommitEngine.h"
#include "FileOps/Engine/EngineFixture.h"
#include "FileKitCore/Operations/OutcomeUnknown.h"
#include "LocalFS/Support/ScratchMount.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace zorvik::fileops {
namespace ZORVIK_UNITY_ID {

using namespace filekitcore;
using testing::EngineFixture;
using testing::LedgerScope;

const FSCapabilities cloningVolume{.probed = true, .clone = true};

bool isBackupName(const FSPath& path) { return path.lastComponent().value_or("").starts_with(".zorv-undo-"); }

// Reports progress of 5, 10 and 3 bytes before each byte copy.
class ReportingFileSystem : public testsupport::FaultyFileSystem {
public:
    using FaultyFileSystem::FaultyFileSystem;
    FSResult<void> copyContents(const FSPath& from, const FSPath& toTemp, const ProgressCallback& progress) override {
        for (const std::int64_t bytes : {5, 10, 3}) answers.push_back(progress({bytes, 18, false}));
        return FaultyFileSystem::copyContents(from, toTemp, progress);
    }
    std::vector<bool> answers;
};

TEST(CopyRow, ABackupOfAFailedOverwriteIsDiscardedWithItsRecord) {
    EngineFixture f;
    LedgerScope ledger;
    f.write("a", "new");
    f.write("b", "old");
    f.fs.capabilitiesOverride = cloningVolume;
    bool backupExisted = false;
    f.fs.fault = [&](std::string_view call, const FSPath&) -> std::optional<AnyError> {
        if (call != "commit") return std::nullopt;
        backupExisted = f.hiddenNames().size() == 2 && ledger.files() == 1;  // the temporary and the backup
        return AnyError(WriteError::posix(EIO, f.at("b")));
    };
    const auto row = f.row(PlannedAction::copyFile(CommitMode::overwrite), "a", "b");
    const auto result = ExecutionEngine::copyRow(row, CommitMode::overwrite, f.fs, UndoPolicy::capture(), {}, {},
                                                 Durability::standard, false, {});
    EXPECT_TRUE(backupExisted);
    EXPECT_EQ(result.row.state.kind(), EntryState::Kind::failed);
    EXPECT_EQ(result.row.undo, std::nullopt);
    EXPECT_EQ(result.identity, std::nullopt);
    EXPECT_EQ(f.read("b"), "old");
    EXPECT_TRUE(f.hiddenNames().empty());
    EXPECT_EQ(ledger.files(), 0u);
}

// A commit whose outcome the backend could not learn is no failure with an errno: the row
// names the entries to check.
TEST(CopyRow, ACommitWithUnknownOutcomeNamesTheEntriesToCheck) {
    EngineFixture f;
    f.write("a", "new");
    std::vector<FSPath> check;
    f.fs.fault = [&](std::string_view call, const FSPath& temp) -> std::optional<AnyError> {
        if (call != "commit") return std::nullopt;
        check = {temp, f.at("b")};
        return AnyError(OutcomeUnknownError(check));
    };
    const auto row = f.row(PlannedAction::copyFile(CommitMode::create), "a", "b");
    const auto result = ExecutionEngine::copyRow(row, CommitMode::create, f.fs, UndoPolicy::none(), {}, {},
                                                 Durability::standard, false, {});
    EXPECT_EQ(result.row.state.kind(), EntryState::Kind::failed);
    EXPECT_EQ(result.row.rawErrno, std::nullopt);
    ASSERT_TRUE(result.row.failureCause);
    EXPECT_EQ(result.row.failureCause->kind(), FailureCause::Kind::outcomeUnknown);
    EXPECT_EQ(result.row.failureCause->paths(), check);
}

TEST(CopyRow, AnOverwriteKeepsItsBackupForUndo) {
    EngineFixture f;
    LedgerScope ledger;
    f.write("a", "new");
    f.write("b", "old");
    f.fs.capabilitiesOverride = cloningVolume;
    const auto row = f.row(PlannedAction::copyFile(CommitMode::overwrite), "a", "b");
    const auto result = ExecutionEngine::copyRow(row, CommitMode::overwrite, f.fs, UndoPolicy::capture(), {}, {},
                                                 Durability::standard, false, {});
    ASSERT_EQ(result.row.state, EntryState::done());
    const auto* restore = std::get_if<UndoStep::RestoreBackup>(&result.row.undo->value);
    ASSERT_NE(restore, nullptr);
    EXPECT_TRUE(isBackupName(restore->backup));
    EXPECT_EQ(restore->backup.lastComponent()->size(), 31u);
    EXPECT_EQ(restore->backup.parent(), FSPath::local(f.temp.path().string()));
    EXPECT_EQ(f.read(*restore->backup.lastComponent()), "old");
    EXPECT_EQ(restore->identity, result.identity);
    EXPECT_EQ(f.read("b"), "new");
    EXPECT_FALSE(result.row.replacedWithoutUndo);
    ASSERT_EQ(ledger.files(), 1u);
    const auto record = ledger.ledger->ownRecord(LeftoverKind::undo, restore->backup);
    ASSERT_TRUE(record.has_value());

    // Discarding removes the backup and its record.
    UndoPlanner::discard(restore->backup, f.fs);
    EXPECT_TRUE(f.hiddenNames().empty());
    EXPECT_EQ(ledger.files(), 0u);
}

TEST(UndoBackups, OfferedOnlyOnProbedCloningVolumesAndDiscardedWithTheirRecords) {
    EngineFixture f;
    LedgerScope ledger;
    f.write("b", "old");
    f.fs.capabilitiesOverride = FSCapabilities{.clone = true};  // not probed
    EXPECT_EQ(UndoPlanner::backUp(f.at("b"), f.fs), UndoPlanner::BackupAttempt::notOffered());
    EXPECT_TRUE(f.hiddenNames().empty());
    EXPECT_EQ(ledger.files(), 0u);

    f.fs.capabilitiesOverride = cloningVolume;
    const auto made = UndoPlanner::backUp(f.at("b"), f.fs);
    ASSERT_EQ(made.kind, UndoPlanner::BackupAttempt::Kind::made);
    const auto record = ledger.ledger->ownRecord(LeftoverKind::undo, *made.path);
    ASSERT_TRUE(record.has_value());
    // A backup already gone is discarded silently with its record.
    std::filesystem::remove(f.disk(*made.path->lastComponent()));
    UndoPlanner::discard(*made.path, f.fs);
    EXPECT_EQ(ledger.files(), 0u);
    // One that cannot be removed keeps its record.
    const auto kept = UndoPlanner::backUp(f.at("b"), f.fs);
    f.fs.removeFault = [](const FSPath& path) -> std::optional<AnyError> { return AnyError(WriteError::posix(EBUSY, path)); };
    UndoPlanner::discard(*kept.path, f.fs);
    EXPECT_EQ(ledger.files(), 1u);
    EXPECT_TRUE(f.exists(*kept.path->lastComponent()));
}

TEST(CopyRow, BackupsOnlyWhereOfferedAndFailedOnesAreReported) {
    struct Case {
        const char* what;
        bool serverEnd;
        std::optional<FSCapabilities> capabilities;
        bool backupFails;
        bool replacedWithoutUndo;
    };
    const Case cases[] = {
        {"volume that cannot clone", false, FSCapabilities{.probed = true}, false, false},
        {"server end", true, cloningVolume, false, false},
        {"backup that fails", false, cloningVolume, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EngineFixture f;
        f.write("a", "new");
        f.write("b", "old");
        f.fs.capabilitiesOverride = c.capabilities;
        f.fs.fault = [&](std::string_view call, const FSPath&) -> std::optional<AnyError> {
            if (call == "copyContents" && c.backupFails && f.fs.calls("copyContents") == 1)
                return AnyError(WriteError::posix(ENOSPC, f.at("b")));
            return std::nullopt;
        };
        auto row = f.row(PlannedAction::copyFile(CommitMode::overwrite), "a", "b");
        if (c.serverEnd) row.source.path = FSPath(FSEndpoint::sftp(SFTPConnectionID{}), f.at("a").posix());
        const auto result = ExecutionEngine::copyRow(row, CommitMode::overwrite, f.fs, UndoPolicy::capture(), {}, {},
                                                     Durability::standard, false, {});
        if (c.serverEnd) {
            EXPECT_EQ(f.fs.calls("capabilities"), 0);  // no backup was asked for
            continue;
        }
        ASSERT_EQ(result.row.state, EntryState::done());
        EXPECT_EQ(result.row.undo, std::nullopt);
        EXPECT_EQ(result.row.replacedWithoutUndo, c.replacedWithoutUndo);
        EXPECT_EQ(f.read("b"), "new");
        EXPECT_TRUE(f.hiddenNames().empty());
    }
}

TEST(CopyRow, TheMeterKeepsTheLargestReport) {
    EngineFixture f;
    ReportingFileSystem fs(f.local);
    f.write("a", "contents");
    const auto row = f.row(PlannedAction::copyFile(CommitMode::create), "a", "b");
    const auto result =
        ExecutionEngine::copyRow(row, CommitMode::create, fs, UndoPolicy::none(), {}, {}, Durability::standard, true, {});
    ASSERT_EQ(result.row.state, EntryState::done());
    EXPECT_EQ(result.row.bytesTransferred, 10);
    EXPECT_EQ(fs.answers, (std::vector<bool>{true, true, true}));
    EXPECT_FALSE(result.row.cloned);
    EXPECT_EQ(result.row.undo, std::nullopt);

    // The caller's answer goes back to the copy.
    std::vector<std::int64_t> seen;
    ReportingFileSystem stopping(f.local);
    const auto stopped = ExecutionEngine::copyRow(
        f.row(PlannedAction::copyFile(CommitMode::create), "a", "c"), CommitMode::create, stopping,
        UndoPolicy::none(),
        [&](const CopyProgress& p) {
            seen.push_back(p.bytesCopied);
            return false;
        },
        {}, Durability::standard, false, {});
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(std::vector<std::int64_t>(seen.begin(), seen.begin() + 3), (std::vector<std::int64_t>{5, 10, 3}));
    EXPECT_EQ(stopping.answers, (std::vector<bool>{false, false, false}));
}

// MARK: Moving

// Serves the local disk as a second endpoint: a path on any endpoint names the local path with
// the same components, and a rename between two endpoints is refused as crossing devices.
class LoopbackServer : public testsupport::FaultyFileSystem {
public:
    using FaultyFileSystem::FaultyFileSystem;
    static FSPath local(const FSPath& p) { return FSPath::local(p.components(), p.isAbsolute()); }

    FSResult<FSCapabilities> capabilities(const FSPath& from, const FSPath& to) override {
        return FaultyFileSystem::capabilities(local(from), local(to));
    }
    FSResult<FileItem> stat(const FSPath& path) override { return FaultyFileSystem::stat(local(path)); }
    FSResult<void> copyContents(const FSPath& from, const FSPath& toTemp, const ProgressCallback& progress) override {
        return FaultyFileSystem::copyContents(local(from), local(toTemp), progress);
    }
    FSResult<CloneOutcome> cloneContents(const FSPath& from, const FSPath& to) override {
        return FaultyFileSystem::cloneContents(local(from), local(to));
    }
    FSResult<void> commit(const FSPath& temp, const FSPath& to, CommitMode mode, Durability durability) override {
        return FaultyFileSystem::commit(local(temp), local(to), mode, durability);
    }
    FSResult<void> removeFile(const FSPath& path) override { return FaultyFileSystem::removeFile(local(path)); }
    FSResult<void> relocate(const FSPath& from, const FSPath& to) override {
        if (from.endpoint() != to.endpoint()) return std::unexpected(WriteError::posix(EXDEV, from));
        return FaultyFileSystem::relocate(local(from), local(to));
    }
};

const FSEndpoint loopbackEndpoint = FSEndpoint::sftp(SFTPConnectionID{});

TEST(MoveRow, ANewNameOnOneVolumeIsARename) {
    for (const auto policy : {UndoPolicy::capture(), UndoPolicy::none()}) {
        EngineFixture f;
        f.write("a", "x");
        const auto row = f.row(PlannedAction::move(CommitMode::create), "a", "b");
        const auto entry = ExecutionEngine::execute(row, f.fs, policy);
        EXPECT_EQ(entry.state, EntryState::done());
        EXPECT_EQ(entry.bytesTransferred, 0);
        EXPECT_EQ(f.fs.calls("copyContents"), 0);
        EXPECT_EQ(f.read("b"), "x");
        EXPECT_FALSE(f.exists("a"));
        if (policy.captures)
            EXPECT_EQ(entry.undo, UndoStep::moveBack(f.at("b"), f.at("a"), EntryIdentity::of(*f.local.stat(f.at("b")))));
        else
            EXPECT_EQ(entry.undo, std::nullopt);
    }
}

TEST(MoveRow, AcrossVolumesItCopiesAndRemoves) {
    std::string whyNot;
    using localfs::writetests::ScratchMount;
    auto one = ScratchMount::make(ScratchMount::Kind::tmpfs, whyNot);
    auto two = one ? ScratchMount::make(ScratchMount::Kind::tmpfs, whyNot) : nullptr;
    if (!two) GTEST_SKIP() << whyNot;
    localfs::LocalFS fs(std::make_shared<volumetopology::VolumeTopologyCache>());
    std::ofstream(*one / "a") << "across";
    const FSPath a = FSPath::local((*one / "a").string()), b = FSPath::local((*two / "a").string());
    PlannedEntry row{WalkedEntry{*fs.stat(a), a, {}, 0}, b, PlannedAction::move(CommitMode::create), std::nullopt};
    const auto entry = ExecutionEngine::execute(row, fs, UndoPolicy::capture());
    EXPECT_EQ(entry.state, EntryState::done());
    EXPECT_EQ(entry.bytesTransferred, 6);
    EXPECT_FALSE(std::filesystem::exists(*one / "a"));
    EXPECT_EQ(std::filesystem::file_size(*two / "a"), 6u);
    EXPECT_EQ(entry.undo, UndoStep::moveBack(b, a, EntryIdentity::of(*fs.stat(b))));
}

TEST(MoveRow, ToAnotherEndpointTheSourceGoesOnlyOnceCopied) {
    EngineFixture f;
    LoopbackServer fs(f.local);
    f.write("src/a", "payload");
    std::filesystem::create_directories(f.disk("dst"));
    PlannedEntry row = f.row(PlannedAction::move(CommitMode::create), "src/a", "dst/a");
    row.target = FSPath(loopbackEndpoint, row.target.posix());
    const auto entry = ExecutionEngine::execute(row, fs, UndoPolicy::capture());
    EXPECT_EQ(entry.state, EntryState::done());
    EXPECT_EQ(entry.undo, std::nullopt);
    EXPECT_EQ(f.read("dst/a"), "payload");
    EXPECT_FALSE(f.exists("src/a"));

    // The same folder reached through both endpoints: the temporary shows beside the source.
    f.write("same/a", "stays");
    PlannedEntry same = f.row(PlannedAction::move(CommitMode::create), "same/a", "same/b");
    same.target = FSPath(loopbackEndpoint, same.target.posix());
    const auto refused = ExecutionEngine::execute(same, fs, UndoPolicy::capture());
    EXPECT_EQ(refused.state, EntryState::failed(ErrorBucket::askUser));
    EXPECT_EQ(refused.rawErrno, EINVAL);
    EXPECT_EQ(f.names("same"), std::set<std::string>{"a"});
}

TEST(MoveRow, ASourceThatChangedDuringTheCopyIsKept) {
    struct Case {
        const char* what;
        bool toServer;
        std::function<void(EngineFixture&)> change;
    };
    const Case cases[] = {
        {"appended to", false, [](EngineFixture& f) { f.append("src/a", "!"); }},
        {"replaced with equal size and time", false,
         [](EngineFixture& f) {
             struct stat before {};
             ::stat(f.disk("src/a").c_str(), &before);
             f.write("src/other", "#######");
             const timespec times[2] = {before.st_mtim, before.st_mtim};
             ::utimensat(AT_FDCWD, f.disk("src/other").c_str(), times, 0);
             std::filesystem::rename(f.disk("src/other"), f.disk("src/a"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EngineFixture f;
        f.write("src/a", "payload");
        std::filesystem::create_directories(f.disk("dst"));
        const auto row = f.row(PlannedAction::move(CommitMode::create), "src/a", "dst/a");
        // The rename is refused as crossing devices, so the move copies.
        f.fs.fault = [&](std::string_view call, const FSPath&) -> std::optional<AnyError> {
            if (call == "relocate") return AnyError(WriteError::posix(EXDEV, row.source.path));
            if (call == "copyContents") c.change(f);
            return std::nullopt;
        };
        const auto entry = ExecutionEngine::execute(row, f.fs, UndoPolicy::capture());
        EXPECT_EQ(entry.state, EntryState::needsAttention());
        EXPECT_TRUE(f.exists("src/a"));
        EXPECT_TRUE(f.exists("dst/a"));
        ASSERT_TRUE(entry.undo.has_value());
        const auto* half = std::get_if<UndoStep::RevertHalfMove>(&entry.undo->value);
        ASSERT_NE(half, nullptr);
        EXPECT_EQ(half->copy, f.at("dst/a"));
        EXPECT_EQ(half->source, f.at("src/a"));
        EXPECT_EQ(half->original, EntryIdentity::of(*f.local.stat(f.at("src/a"))));
        EXPECT_EQ(half->identity, EntryIdentity::of(*f.local.stat(f.at("dst/a"))));
        EXPECT_EQ(entry.bytesTransferred, f.read("dst/a").size());
    }
}

TEST(MoveRow, ARefusedRemovalKeepsTheHalfMove) {
    EngineFixture f;
    f.write("src/a", "payload");
    f.write("dst/a", "old");
    f.fs.capabilitiesOverride = FSCapabilities{.probed = true};  // no backup: replaced without undo
    const auto row = f.row(PlannedAction::move(CommitMode::overwrite), "src/a", "dst/a");
    f.fs.removeFault = [&](const FSPath& path) -> std::optional<AnyError> {
        if (path == row.source.path) return AnyError(WriteError::posix(EACCES, path));
        return std::nullopt;
    };
    const auto entry = ExecutionEngine::execute(row, f.fs, UndoPolicy::capture());
    EXPECT_EQ(entry.state, EntryState::failed(ErrorBucket::askUser));
    EXPECT_EQ(entry.rawErrno, EACCES);
    EXPECT_EQ(entry.bytesTransferred, 7);
    EXPECT_EQ(entry.undo, std::nullopt);  // an overwrite without backup has nothing to revert to
    EXPECT_EQ(f.read("dst/a"), "payload");
    EXPECT_TRUE(f.exists("src/a"));

    // With a backup the half move can be reverted.
    EngineFixture g;
    LedgerScope ledger;
    g.write("src/a", "payload");
    g.write("dst/a", "old");
    g.fs.capabilitiesOverride = cloningVolume;
    const auto second = g.row(PlannedAction::move(CommitMode::overwrite), "src/a", "dst/a");
    g.fs.removeFault = [&](const FSPath& path) -> std::optional<AnyError> {
        if (path == second.source.path) return AnyError(WriteError::posix(EACCES, path));
        return std::nullopt;
    };
    const auto kept = ExecutionEngine::execute(second, g.fs, UndoPolicy::capture());
    ASSERT_TRUE(kept.undo.has_value());
    const auto* half = std::get_if<UndoStep::RevertHalfMove>(&kept.undo->value);
    ASSERT_NE(half, nullptr);
    ASSERT_TRUE(half->backup.has_value());
    EXPECT_EQ(g.read("dst/" + *half->backup->lastComponent()), "old");
    EXPECT_FALSE(kept.replacedWithoutUndo);
}

TEST(MoveRow, AnOverwriteWhoseSourceChangedSinceListingWritesNothing) {
    EngineFixture f;
    f.write("src/a", "payload");
    f.write("dst/a", "old");
    const auto row = f.row(PlannedAction::move(CommitMode::overwrite), "src/a", "dst/a");
    f.append("src/a", "!");
    EXPECT_EQ(ExecutionEngine::execute(row, f.fs, UndoPolicy::capture()).state, EntryState::needsAttention());
    EXPECT_EQ(f.read("dst/a"), "old");
    EXPECT_EQ(f.fs.calls("relocate"), 0);
}

}  // namespace
}  // namespace zorvik::fileops
