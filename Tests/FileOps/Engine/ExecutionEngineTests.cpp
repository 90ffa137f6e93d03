#include "FileOps/Engine/ExecutionEngine.h"

#include "FileKitCore/Operations/ErrnoClassifier.h"
#include "FileOps/Engine/ArchiveRowHooks.h"
#include "FileOps/Engine/EngineFixture.h"
#include "FileOps/Planning/EntryExpectation.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <functional>

namespace zorvik::fileops {
namespace ZORVIK_UNITY_ID {

using namespace filekitcore;
using testing::EngineFixture;

// Sets a file's modification time to the nanosecond.
void setModifiedTime(const std::filesystem::path& path, std::int64_t seconds, long nanoseconds) {
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Puts another file with the same size and times in the place of `relative`.
void replaceKeepingSizeAndTime(EngineFixture& f, const std::string& relative) {
    struct stat before {};
    ASSERT_EQ(::stat(f.disk(relative).c_str(), &before), 0);
    const std::string contents = f.read(relative);
    f.write(relative + ".new", std::string(contents.size(), '#'));
    setModifiedTime(f.disk(relative + ".new"), before.st_mtim.tv_sec, before.st_mtim.tv_nsec);
    std::filesystem::rename(f.disk(relative + ".new"), f.disk(relative));
}

std::optional<std::size_t> undoCase(const JournalEntry& row) {
    if (!row.undo) return std::nullopt;
    return row.undo->value.index();
}
constexpr std::size_t moveBackStep = 0, restoreFromTrashStep = 1, revertHalfMoveStep = 3, removeCreatedStep = 4,
                      recreateDirectoryStep = 5;

// A fake executor for rows of archives or ZIP packing jobs: records the rows it was given.
class RecordingExecutor : public ArchiveRowExecutor, public ZipPackRowExecutor {
public:
    std::vector<PlannedEntry> rows;
    JournalEntry executeFromArchive(const PlannedEntry& entry, FileSystem&, UndoPolicy, const ProgressCallback&,
                                    const VolumeAttribution&, Durability) override {
        rows.push_back(entry);
        return ExecutionEngine::plainResult(entry, EntryState::done());
    }
    JournalEntry executeZipPack(const PlannedEntry& entry, CommitMode, FileSystem&, UndoPolicy,
                                const ProgressCallback&, const VolumeAttribution&, Durability) override {
        rows.push_back(entry);
        return ExecutionEngine::plainResult(entry, EntryState::done());
    }
    void close() override {}
};

TEST(ExecutionEngineRows, EachActionEndsInItsEntry) {
    struct Case {
        const char* what;
        UndoPolicy policy;
        std::function<PlannedEntry(EngineFixture&)> row;
        EntryState state;
        std::optional<std::size_t> undo;
        std::function<void(EngineFixture&, const JournalEntry&)> after = {};
    };
    const Conflict conflict{ConflictKind::fileCollision, FSPath::local("/s"), FSPath::local("/t"), std::nullopt};
    const Case cases[] = {
        {"a synchronised folder that exists already is done without undo", UndoPolicy::capture(),
         [](EngineFixture& f) {
             std::filesystem::create_directories(f.disk("d"));
             auto row = f.row(PlannedAction::makeDirectory(), "src", "d");
             row.expectation = EntryExpectation{};
             return row;
         },
         EntryState::done(), std::nullopt},
        {"a folder without expectation onto an existing entry fails with the backend's error", UndoPolicy::capture(),
         [](EngineFixture& f) {
             std::filesystem::create_directories(f.disk("d"));
             return f.row(PlannedAction::makeDirectory(), "src", "d");
         },
         EntryState::failed(ErrorBucket::askUser), std::nullopt,
         [](EngineFixture&, const JournalEntry& row) { EXPECT_EQ(row.rawErrno, EEXIST); }},
        {"a folder whose folders above changed since the comparison is not made", UndoPolicy::capture(),
         [](EngineFixture& f) {
             auto row = f.row(PlannedAction::makeDirectory(), "src", "gone/d");
             row.expectation = EntryExpectation{{}, std::nullopt, {{f.at("gone"), FileID::inode(1, 2)}}};
             return row;
         },
         EntryState::changedSinceCompare(), std::nullopt,
         [](EngineFixture& f, const JournalEntry&) { EXPECT_FALSE(f.exists("gone")); }},
        {"a new folder can be removed again", UndoPolicy::capture(),
         [](EngineFixture& f) { return f.row(PlannedAction::makeDirectory(), "src", "d"); }, EntryState::done(),
         removeCreatedStep},
        {"a new folder records nothing without capture", UndoPolicy::none(),
         [](EngineFixture& f) { return f.row(PlannedAction::makeDirectory(), "src", "d"); }, EntryState::done(),
         std::nullopt},
        {"an overwrite whose source changed since it was listed asks", UndoPolicy::capture(),
         [](EngineFixture& f) {
             f.write("a", "new");
             f.write("b", "old");
             auto row = f.row(PlannedAction::copyFile(CommitMode::overwrite), "a", "b");
             f.append("a", "more");
             return row;
         },
         EntryState::needsAttention(), std::nullopt,
         [](EngineFixture& f, const JournalEntry&) { EXPECT_EQ(f.read("b"), "old"); }},
        {"a skip chosen by a verdict is quiet", UndoPolicy::capture(),
         [](EngineFixture& f) {
             return f.row(PlannedAction::skip(SkipReason::verdict(ConflictKind::fileCollision)), "a", "b");
         },
         EntryState::skipped(false), std::nullopt},
        {"any other skip is loud", UndoPolicy::capture(),
         [](EngineFixture& f) { return f.row(PlannedAction::skip(SkipReason::specialFile()), "a", "b"); },
         EntryState::skipped(true), std::nullopt},
        {"a planned question is asked", UndoPolicy::capture(),
         [&](EngineFixture& f) { return f.row(PlannedAction::needsAttention(conflict), "a", "b"); },
         EntryState::needsAttention(), std::nullopt},
        {"a source file that vanished before its removal is done", UndoPolicy::capture(),
         [](EngineFixture& f) {
             f.write("a", "x");
             auto row = f.row(PlannedAction::removeSourceFile(), "a", "a");
             std::filesystem::remove(f.disk("a"));
             return row;
         },
         EntryState::done(), std::nullopt},
        {"a source file replaced with equal size and time is kept", UndoPolicy::capture(),
         [](EngineFixture& f) {
             f.write("a", "listed");
             auto row = f.row(PlannedAction::removeSourceFile(), "a", "a");
             replaceKeepingSizeAndTime(f, "a");
             return row;
         },
         EntryState::needsAttention(), std::nullopt,
         [](EngineFixture& f, const JournalEntry&) { EXPECT_EQ(f.read("a"), "######"); }},
        {"a source file is removed", UndoPolicy::capture(),
         [](EngineFixture& f) {
             f.write("a", "x");
             return f.row(PlannedAction::removeSourceFile(), "a", "a");
         },
         EntryState::done(), std::nullopt, [](EngineFixture& f, const JournalEntry&) { EXPECT_FALSE(f.exists("a")); }},
        {"a source folder that is not empty asks", UndoPolicy::capture(),
         [](EngineFixture& f) {
             f.write("d/inner", "x");
             return f.row(PlannedAction::removeSourceDirectory(), "d", "d");
         },
         EntryState::needsAttention(), std::nullopt,
         [](EngineFixture&, const JournalEntry& row) { EXPECT_EQ(row.rawErrno, ENOTEMPTY); }},
        {"a removed source folder can be made again", UndoPolicy::capture(),
         [](EngineFixture& f) {
             std::filesystem::create_directories(f.disk("d"));
             return f.row(PlannedAction::removeSourceDirectory(), "d", "d");
         },
         EntryState::done(), recreateDirectoryStep},
        {"a removed source folder records nothing without capture", UndoPolicy::none(),
         [](EngineFixture& f) {
             std::filesystem::create_directories(f.disk("d"));
             return f.row(PlannedAction::removeSourceDirectory(), "d", "d");
         },
         EntryState::done(), std::nullopt},
        {"a source folder of a move to a server is not made again", UndoPolicy::capture(),
         [](EngineFixture& f) {
             std::filesystem::create_directories(f.disk("d"));
             auto row = f.row(PlannedAction::removeSourceDirectory(), "d", "d");
             row.target = FSPath(FSEndpoint::sftp(SFTPConnectionID{}), "/d");
             return row;
         },
         EntryState::done(), std::nullopt},
        {"a trashed entry can be put back even without capture", UndoPolicy::none(),
         [](EngineFixture& f) {
             f.write("a", "x");
             return f.row(PlannedAction::trashItem(), "a", "a");
         },
         EntryState::done(), restoreFromTrashStep},
        {"a rename records its way back", UndoPolicy::capture(),
         [](EngineFixture& f) {
             f.write("a", "x");
             return f.row(PlannedAction::renameEntry(false), "a", "b");
         },
         EntryState::done(), moveBackStep, [](EngineFixture& f, const JournalEntry&) { EXPECT_EQ(f.read("b"), "x"); }},
        {"a rename records nothing without capture", UndoPolicy::none(),
         [](EngineFixture& f) {
             f.write("a", "x");
             return f.row(PlannedAction::renameEntry(false), "a", "b");
         },
         EntryState::done(), std::nullopt},
        {"a rename whose source was replaced renames nothing", UndoPolicy::capture(),
         [](EngineFixture& f) {
             f.write("a", "x");
             auto row = f.row(PlannedAction::renameEntry(false), "a", "b");
             replaceKeepingSizeAndTime(f, "a");
             return row;
         },
         EntryState::failed(ErrorBucket::askUser), std::nullopt,
         [](EngineFixture& f, const JournalEntry& row) {
             EXPECT_EQ(row.failureCause, FailureCause::sourceReplaced());
             EXPECT_FALSE(f.exists("b"));
         }},
        {"a new copy can be removed again", UndoPolicy::capture(),
         [](EngineFixture& f) {
             f.write("a", "abc");
             return f.row(PlannedAction::copyFile(CommitMode::create), "a", "b");
         },
         EntryState::done(), removeCreatedStep,
         [](EngineFixture& f, const JournalEntry& row) {
             EXPECT_EQ(f.read("b"), "abc");
             EXPECT_EQ(std::get<UndoStep::RemoveCreated>(row.undo->value).identity,
                       EntryIdentity::of(*f.local.stat(f.at("b"))));
         }},
        {"a link is created anew", UndoPolicy::capture(),
         [](EngineFixture& f) {
             std::filesystem::create_symlink("elsewhere", f.disk("l"));
             return f.row(PlannedAction::copySymlink(), "l", "m");
         },
         EntryState::done(), removeCreatedStep,
         [](EngineFixture& f, const JournalEntry&) {
             EXPECT_EQ(std::filesystem::read_symlink(f.disk("m")), "elsewhere");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EngineFixture f;
        f.fs.trashOverride = [&](const FSPath& path) -> FSResult<FSPath> {
            std::filesystem::create_directories(f.disk("trash"));
            std::filesystem::rename(f.disk(*path.lastComponent()), f.disk("trash/" + *path.lastComponent()));
            return f.at("trash/" + *path.lastComponent());
        };
        const PlannedEntry row = c.row(f);
        const JournalEntry entry = ExecutionEngine::execute(row, f.fs, c.policy);
        EXPECT_EQ(entry.state, c.state);
        EXPECT_EQ(undoCase(entry), c.undo);
        EXPECT_EQ(entry.source, row.source.path);
        EXPECT_EQ(entry.target, row.target);
        if (c.after) c.after(f, entry);
    }
}

TEST(ExecutionEngineRows, RowsOfArchivesAndPackingJobsGoToTheirExecutors) {
    EngineFixture f;
    const FSPath inArchive(FSEndpoint::archive(ArchiveID{}), "/inner/file");
    const PlannedEntry copyOut{WalkedEntry{{}, inArchive, {}, 0}, f.at("file"),
                               PlannedAction::copyFile(CommitMode::create), std::nullopt};
    const PlannedEntry skipOut{WalkedEntry{{}, inArchive, {}, 0}, f.at("file"),
                               PlannedAction::skip(SkipReason::specialFile()), std::nullopt};

    // Without an executor a row out of an archive is refused; its skips are still answered here.
    const auto refused = ExecutionEngine::execute(copyOut, f.fs, UndoPolicy::capture());
    EXPECT_EQ(refused.state, EntryState::failed(ErrorBucket::askUser));
    EXPECT_EQ(refused.rawErrno, ENOTSUP);
    EXPECT_EQ(ExecutionEngine::execute(skipOut, f.fs, UndoPolicy::capture()).state, EntryState::skipped(true));

    RecordingExecutor archive;
    EXPECT_EQ(ExecutionEngine::execute(copyOut, f.fs, UndoPolicy::capture(), {}, {}, Durability::standard, &archive)
                  .state,
              EntryState::done());
    (void)ExecutionEngine::execute(skipOut, f.fs, UndoPolicy::capture(), {}, {}, Durability::standard, &archive);
    EXPECT_EQ(archive.rows, std::vector<PlannedEntry>{copyOut});

    // In a packing job only file copies go to the packer.
    RecordingExecutor packer;
    f.write("a", "x");
    const auto copy = f.row(PlannedAction::copyFile(CommitMode::create), "a", "b");
    const auto folder = f.row(PlannedAction::makeDirectory(), "a", "d");
    (void)ExecutionEngine::execute(copy, f.fs, UndoPolicy::capture(), {}, {}, Durability::standard, nullptr, &packer);
    (void)ExecutionEngine::execute(folder, f.fs, UndoPolicy::capture(), {}, {}, Durability::standard, nullptr,
                                   &packer);
    EXPECT_EQ(packer.rows, std::vector<PlannedEntry>{copy});
    EXPECT_FALSE(f.exists("b"));
    EXPECT_TRUE(f.exists("d"));
}

// MARK: Checks since a comparison

struct SyncRow {
    EngineFixture f;
    PlannedEntry row;

    // A copy of "src/a" over "dst/a", compared as they are now.
    explicit SyncRow(bool withFileIDs = true) {
        f.write("src/a", "new contents");
        f.write("dst/a", "old");
        row = f.row(PlannedAction::copyFile(CommitMode::overwrite), "src/a", "dst/a");
        auto fingerprint = [&](const std::string& relative) {
            auto fp = FileFingerprint::of(*f.local.stat(f.at(relative)));
            if (!withFileIDs) fp.fileID.reset();
            return fp;
        };
        row.expectation = EntryExpectation{fingerprint("src/a"), fingerprint("dst/a"),
                                           {{f.at("dst"), f.local.stat(f.at("dst"))->id}}};
    }
    std::optional<JournalEntry> start() { return ExecutionEngine::changedBeforeStart(row, f.fs, {}); }
};

TEST(ExecutionEngineChecks, ARowWithoutExpectationIsNotChecked) {
    EngineFixture f;
    const auto row = f.row(PlannedAction::copyFile(CommitMode::create), "a", "b");
    EXPECT_EQ(ExecutionEngine::changedBeforeStart(row, f.fs, {}), std::nullopt);
    EXPECT_FALSE(ExecutionEngine::sinceCompareCheck(row, f.fs));
    EXPECT_EQ(f.fs.calls("stat"), 0);
}

TEST(ExecutionEngineChecks, ChangesSinceTheComparisonStopTheRow) {
    struct Case {
        const char* what;
        bool withFileIDs;
        std::function<void(SyncRow&)> change;
        bool changed;
    };
    const Case cases[] = {
        {"nothing changed", true, [](SyncRow&) {}, false},
        {"source touched by one nanosecond", true,
         [](SyncRow& s) {
             const auto& m = s.row.expectation->source.modified;
             setModifiedTime(s.f.disk("src/a"), m.seconds, m.nanoseconds == 0 ? 1 : m.nanoseconds - 1);
         },
         true},
        {"source replaced with equal size and time, compared with file IDs", true,
         [](SyncRow& s) { replaceKeepingSizeAndTime(s.f, "src/a"); }, true},
        {"source replaced with equal size and time, compared without file IDs", false,
         [](SyncRow& s) { replaceKeepingSizeAndTime(s.f, "src/a"); }, false},
        {"target gone", true, [](SyncRow& s) { std::filesystem::remove(s.f.disk("dst/a")); }, true},
        {"target appeared where none was", true,
         [](SyncRow& s) { s.row.expectation->target.reset(); }, true},
        {"folder above replaced", true,
         [](SyncRow& s) {
             std::filesystem::rename(s.f.disk("dst"), s.f.disk("old"));
             std::filesystem::create_directories(s.f.disk("dst"));
             s.f.write("dst/a", "old");
             const auto& t = *s.row.expectation->target;
             setModifiedTime(s.f.disk("dst/a"), t.modified.seconds, t.modified.nanoseconds);
             s.row.expectation->target->fileID = s.f.local.stat(s.f.at("dst/a"))->id;
         },
         true},
        {"unknown folder above still missing", true,
         [](SyncRow& s) { s.row.expectation->targetFolders.push_back({s.f.at("nowhere"), std::nullopt}); }, false},
        {"unknown folder above now a folder", true,
         [](SyncRow& s) { s.row.expectation->targetFolders.push_back({s.f.at("src"), std::nullopt}); }, false},
        {"unknown folder above now a file", true,
         [](SyncRow& s) { s.row.expectation->targetFolders.push_back({s.f.at("src/a"), std::nullopt}); }, true},
        {"known folder above gone", true,
         [](SyncRow& s) { s.row.expectation->targetFolders.push_back({s.f.at("nowhere"), FileID::inode(1, 1)}); },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SyncRow s(c.withFileIDs);
        c.change(s);
        auto entry = s.start();
        if (c.changed) {
            ASSERT_TRUE(entry.has_value());
            EXPECT_EQ(entry->state, EntryState::changedSinceCompare());
            // Nothing is written either.
            EXPECT_EQ(ExecutionEngine::execute(s.row, s.f.fs, UndoPolicy::capture()).state,
                      EntryState::changedSinceCompare());
            EXPECT_NE(s.f.read("dst/a"), "new contents");
        } else {
            EXPECT_EQ(entry, std::nullopt);
        }
    }
}

TEST(ExecutionEngineChecks, AChangeWhileCopyingStopsTheCommit) {
    SyncRow s;
    s.f.fs.fault = [&](std::string_view call, const FSPath&) -> std::optional<AnyError> {
        if (call == "copyContents") {
            s.f.append("src/a", "!");
            s.f.fs.fault = nullptr;
        }
        return std::nullopt;
    };
    const auto entry = ExecutionEngine::execute(s.row, s.f.fs, UndoPolicy::capture());
    EXPECT_EQ(entry.state, EntryState::changedSinceCompare());
    EXPECT_EQ(entry.undo, std::nullopt);
    EXPECT_EQ(s.f.read("dst/a"), "old");
    EXPECT_EQ(s.f.names("dst"), std::set<std::string>{"a"});
}

TEST(ExecutionEngineChecks, AnUnreadableEntryIsAFailureNotAChange) {
    SyncRow s;
    s.f.fs.fault = [&](std::string_view call, const FSPath& path) -> std::optional<AnyError> {
        if (call == "stat" && path == s.f.at("dst/a")) return AnyError(ReadError::posix(EACCES, path));
        return std::nullopt;
    };
    auto entry = s.start();
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->state, EntryState::failed(ErrorBucket::askUser));
    EXPECT_EQ(entry->rawErrno, EACCES);
}

// MARK: Failure entries

TEST(ExecutionEngineFailures, ErrorsAreClassifiedWhereTheyArose) {
    EngineFixture f;
    f.write("src/a", "x");
    const auto row = f.row(PlannedAction::copyFile(CommitMode::create), "src/a", "dst/a");
    int attributorCalls = 0;
    const VolumeAttribution onTarget = [&](const FSPath& path, const FSPath& target) -> std::optional<bool> {
        ++attributorCalls;
        return path.parent() == target.parent();
    };
    const auto undo = UndoStep::recreateDirectory(f.at("src"));
    struct Case {
        const char* what;
        AnyError error;
        EntryState state;
        std::optional<std::int32_t> code;
        int attributorCalls;
    };
    const Case cases[] = {
        {"cancelled write", WriteError::cancelled(f.at("dst/a")), EntryState::cancelled(), std::nullopt, 0},
        {"cancelled task", CancellationError{}, EntryState::cancelled(), std::nullopt, 0},
        {"full target volume", WriteError::posix(ENOSPC, f.at("dst/a")), EntryState::failed(ErrorBucket::abortJob),
         ENOSPC, 1},
        {"full source volume", WriteError::posix(ENOSPC, f.at("src/a")), EntryState::failed(ErrorBucket::askUser),
         ENOSPC, 1},
        {"timeout", WriteError::posix(ETIMEDOUT, f.at("dst/a")), EntryState::failed(ErrorBucket::retry), ETIMEDOUT,
         1},
        {"I/O error on the target", WriteError::posix(EIO, f.at("dst/a")), EntryState::failed(ErrorBucket::askUser),
         EIO, 0},
        {"read error of the source", ReadError::posix(EIO, f.at("src/a")), EntryState::failed(), std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        attributorCalls = 0;
        const auto entry = ExecutionEngine::failure(c.error, row, 10, f.fs, onTarget, undo, f.at("t"), true);
        EXPECT_EQ(entry.state, c.state);
        EXPECT_EQ(entry.rawErrno, c.code);
        EXPECT_EQ(entry.epermCause, std::nullopt);
        EXPECT_EQ(attributorCalls, c.attributorCalls);
        EXPECT_EQ(entry.bytesTransferred, 10);
        EXPECT_EQ(entry.undo, undo);
        EXPECT_EQ(entry.leftoverTemp, f.at("t"));
        EXPECT_TRUE(entry.cloned);
    }
}

TEST(ExecutionEngineFailures, AnEPERMCarriesItsCause) {
    EngineFixture f;
    std::filesystem::create_directories(f.disk("sticky"));
    ::chmod(f.disk("sticky").c_str(), 01777);
    f.write("sticky/a", "x");
    const auto row = f.row(PlannedAction::removeSourceFile(), "sticky/a", "sticky/a");
    const auto entry = ExecutionEngine::failure(WriteError::posix(EPERM, f.at("sticky/a")), row, 0, f.fs, {});
    EXPECT_EQ(entry.state, EntryState::failed(ErrorBucket::askUser));
    EXPECT_EQ(entry.rawErrno, EPERM);
    EXPECT_EQ(entry.epermCause, EPERMCause::stickyParent);
    // EPERM at a root has no parent to read.
    EXPECT_EQ(ExecutionEngine::context(EPERM, FSPath::local("/"), row, f.fs, {}).parentMode, std::nullopt);
    // Other errnos read nothing.
    const int before = f.fs.calls("stat");
    (void)ExecutionEngine::context(EACCES, f.at("sticky/a"), row, f.fs, {});
    EXPECT_EQ(f.fs.calls("stat"), before);
}

TEST(ExecutionEngineFailures, IdentityOfCreatedEntries) {
    EngineFixture f;
    f.write("b", "created");
    const auto copyNew = f.row(PlannedAction::copyFile(CommitMode::create), "a", "b");
    const auto copyOver = f.row(PlannedAction::copyFile(CommitMode::overwrite), "a", "b");
    EXPECT_EQ(ExecutionEngine::identityOfCreated(copyNew, UndoPolicy::capture(), std::nullopt, f.fs),
              EntryIdentity::of(*f.local.stat(f.at("b"))));
    const int before = f.fs.calls("stat");
    EXPECT_EQ(ExecutionEngine::identityOfCreated(copyOver, UndoPolicy::capture(), std::nullopt, f.fs), std::nullopt);
    EXPECT_EQ(ExecutionEngine::identityOfCreated(copyNew, UndoPolicy::none(), std::nullopt, f.fs), std::nullopt);
    EXPECT_EQ(f.fs.calls("stat"), before);
    const auto missing = f.row(PlannedAction::copyFile(CommitMode::create), "a", "missing");
    EXPECT_EQ(ExecutionEngine::identityOfCreated(missing, UndoPolicy::capture(), std::nullopt, f.fs), std::nullopt);
}

// MARK: Probes

TEST(ExecutionEngineProbes, SourceDeviationIdentityAndSurvival) {
    EngineFixture f;
    f.write("a", "listed");
    const auto row = f.row(PlannedAction::removeSourceFile(), "a", "a");
    EXPECT_FALSE(ExecutionEngine::sourceDeviates(row, f.fs));
    EXPECT_TRUE(ExecutionEngine::sourceKeepsItsIdentity(row, f.fs));

    replaceKeepingSizeAndTime(f, "a");
    EXPECT_FALSE(ExecutionEngine::sourceDeviates(row, f.fs));
    EXPECT_FALSE(ExecutionEngine::sourceKeepsItsIdentity(row, f.fs));

    std::filesystem::remove(f.disk("a"));
    EXPECT_FALSE(ExecutionEngine::sourceDeviates(row, f.fs));
    EXPECT_FALSE(ExecutionEngine::sourceKeepsItsIdentity(row, f.fs));
    EXPECT_FALSE(ExecutionEngine::sourceSurvived(row, f.fs));

    // Below a file there is nothing; a refusal is an error.
    const auto below = ExecutionEngine::currentState(f.at("a/below"), f.fs);
    ASSERT_TRUE(below.has_value());
    EXPECT_FALSE(below->has_value());
    f.fs.fault = [](std::string_view, const FSPath& path) -> std::optional<AnyError> {
        return AnyError(ReadError::posix(EACCES, path));
    };
    EXPECT_EQ(ExecutionEngine::currentState(f.at("x"), f.fs).error(), AnyError(WriteError::posix(EACCES, f.at("x"))));
}

TEST(ExecutionEngineProbes, OriginProbeRefusesTheTemporarySeenBesideTheSource) {
    EngineFixture f;
    f.write("src/a", "x");
    const auto row = f.row(PlannedAction::move(CommitMode::create), "src/a", "dst/a");
    const auto probe = ExecutionEngine::originProbe(row, f.fs);
    EXPECT_TRUE(probe(f.at("dst/.zorv-0123456789abcdef.tmp")).has_value());
    f.write("src/.zorv-0123456789abcdef.tmp", "");
    EXPECT_EQ(probe(f.at("dst/.zorv-0123456789abcdef.tmp")).error(),
              AnyError(WriteError::posix(EINVAL, f.at("dst/a"))));
}

}  // namespace
}  // namespace zorvik::fileops
