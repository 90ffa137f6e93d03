#include "FileKitCore/Paths/EntryIdentity.h"
#include "FileKitCore/Paths/FSPath.h"
#include "LocalFS/CommitPrimitives.h"
#include "LocalFS/LocalFS.h"
#include "LocalFS/UniqueFD.h"
#include "LocalFS/WriteSupport.h"
#include "Platform/Log.h"
#include "LocalFS/Support/ChildProcess.h"
#include "LocalFS/Support/ScratchFolder.h"

#include "Support/FailureOf.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

namespace zorvik::localfs {
namespace ZORVIK_UNITY_ID {

using filekitcore::CommitMode;
using filekitcore::Durability;
using writetests::ScratchFolder;
using writetests::entryExists;
using writetests::readFile;
using writetests::writeFile;

struct Folder {
    ScratchFolder scratch;
    UniqueFD fd{writetests::openFolderFD(scratch.path())};
};

CommitRequest request(const Folder& f, CommitMode mode, RenameSupport renames,
                      Durability durability = Durability::standard) {
    return CommitRequest{f.fd.get(), ".zorv-0123456789abcdef.tmp", f.fd.get(), "target", mode, durability, renames,
                         (f.scratch / "target").string(), {}, {}, {}, {}};
}

struct MatrixCase {
    CommitMode mode;
    RenameSupport renames;
    bool targetExists;
    int expectedErrno;  // 0: success
};

class CommitMatrix : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(CommitMatrix, LeavesTargetWholeAndTempAccordingToOutcome) {
    const MatrixCase& c = GetParam();
    Folder f;
    writeFile(f.scratch / ".zorv-0123456789abcdef.tmp", "new");
    if (c.targetExists) writeFile(f.scratch / "target", "old");

    auto result = commitAt(request(f, c.mode, c.renames), LocalFS::fullSyncViaFsync);

    if (c.expectedErrno == 0) {
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_EQ(readFile(f.scratch / "target"), "new");
        EXPECT_FALSE(entryExists(f.scratch / ".zorv-0123456789abcdef.tmp"));
    } else {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.expectedErrno);
        EXPECT_EQ(readFile(f.scratch / ".zorv-0123456789abcdef.tmp"), "new");
        if (c.targetExists) EXPECT_EQ(readFile(f.scratch / "target"), "old");
        else EXPECT_FALSE(entryExists(f.scratch / "target"));  // no placeholder left behind
    }
    // Nothing else appeared in the folder (no placeholder, no displaced rest).
    std::size_t entries = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(f.scratch.path())) ++entries;
    EXPECT_EQ(entries, (c.expectedErrno == 0 ? 1u : (c.targetExists ? 2u : 1u)));
}

constexpr RenameSupport plain{false, false};
constexpr RenameSupport excl{false, true};
constexpr RenameSupport swap{true, false};
constexpr RenameSupport both{true, true};

INSTANTIATE_TEST_SUITE_P(
    ModesAndRenameFlags, CommitMatrix,
    ::testing::Values(MatrixCase{CommitMode::create, plain, false, 0}, MatrixCase{CommitMode::create, excl, false, 0},
                      MatrixCase{CommitMode::create, both, false, 0},
                      MatrixCase{CommitMode::create, plain, true, EEXIST},
                      MatrixCase{CommitMode::create, excl, true, EEXIST},
                      MatrixCase{CommitMode::create, both, true, EEXIST},
                      MatrixCase{CommitMode::overwrite, plain, true, 0},
                      MatrixCase{CommitMode::overwrite, swap, true, 0},
                      MatrixCase{CommitMode::overwrite, both, true, 0},
                      MatrixCase{CommitMode::overwrite, plain, false, ENOENT},
                      MatrixCase{CommitMode::overwrite, swap, false, ENOENT}));

TEST(Commit, RefusesToCommitAFileOntoAHardLinkOfItself) {
    for (CommitMode mode : {CommitMode::create, CommitMode::overwrite}) {
        for (RenameSupport renames : {plain, both}) {
            Folder f;
            writeFile(f.scratch / ".zorv-0123456789abcdef.tmp", "same");
            ASSERT_EQ(::link((f.scratch / ".zorv-0123456789abcdef.tmp").c_str(), (f.scratch / "target").c_str()), 0);
            auto result = commitAt(request(f, mode, renames), LocalFS::fullSyncViaFsync);
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), EINVAL);
            EXPECT_TRUE(entryExists(f.scratch / ".zorv-0123456789abcdef.tmp"));
            EXPECT_EQ(readFile(f.scratch / "target"), "same");
        }
    }
}

TEST(Commit, CreateWithoutExclusiveRenameRemovesItsPlaceholderWhenTheRenameFails) {
    Folder f;
    // A folder cannot replace the file placeholder: the rename fails after the placeholder exists.
    ASSERT_EQ(::mkdir((f.scratch / ".zorv-0123456789abcdef.tmp").c_str(), 0755), 0);
    auto result = commitAt(request(f, CommitMode::create, plain), LocalFS::fullSyncViaFsync);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), ENOTDIR);
    EXPECT_FALSE(entryExists(f.scratch / "target"));
}

TEST(Commit, CreateKilledRightAfterClaimingTheNameLeavesItAbsentOrComplete) {
    // Volumes without an exclusive rename (NFS, FUSE): the process dies between the two steps.
    for (RenameSupport renames : {plain, swap}) {
        Folder f;
        const std::string content(100'000, 'c');
        writeFile(f.scratch / ".zorv-0123456789abcdef.tmp", content);
        auto outcome = writetests::runInChild([&] {
            CommitRequest r = request(f, CommitMode::create, renames);
            r.nameClaimed = [] { writetests::dieNow(); };
            (void)commitAt(r, LocalFS::fullSyncViaFsync);
            return 0;
        });
        ASSERT_EQ(outcome.signal, SIGKILL) << "the seam was not reached";
        if (entryExists(f.scratch / "target")) {
            EXPECT_EQ(readFile(f.scratch / "target").size(), content.size()) << "a short file under the final name";
        }
        // The complete copy is still there under one of the names; a sweep of temporaries loses nothing.
        EXPECT_TRUE(readFile(f.scratch / ".zorv-0123456789abcdef.tmp") == content);
    }
}

TEST(Commit, CreateFallsBackToThePlaceholderOnlyWhereHardLinksAreRefused) {
    for (int refusal : {EPERM, ENOTSUP, EOPNOTSUPP, ENOSYS, EMLINK}) {
        Folder f;
        writeFile(f.scratch / ".zorv-0123456789abcdef.tmp", "new");
        CommitRequest r = request(f, CommitMode::create, plain);
        r.hardLink = [refusal](int, const std::string&, int, const std::string&) { return refusal; };
        bool claimed = false;
        r.nameClaimed = [&] {
            claimed = true;
            EXPECT_EQ(readFile(f.scratch / "target"), "");  // the placeholder
        };
        auto result = commitAt(r, LocalFS::fullSyncViaFsync);
        ASSERT_TRUE(result.has_value()) << "refusal " << refusal << ": " << result.error();
        EXPECT_TRUE(claimed);
        EXPECT_EQ(readFile(f.scratch / "target"), "new");
        EXPECT_FALSE(entryExists(f.scratch / ".zorv-0123456789abcdef.tmp"));
    }
    // Any other failure of the link is the commit's failure; nothing is left under the target name.
    Folder f;
    writeFile(f.scratch / ".zorv-0123456789abcdef.tmp", "new");
    CommitRequest r = request(f, CommitMode::create, plain);
    r.hardLink = [](int, const std::string&, int, const std::string&) { return EIO; };
    auto result = commitAt(r, LocalFS::fullSyncViaFsync);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), EIO);
    EXPECT_FALSE(entryExists(f.scratch / "target"));
    EXPECT_EQ(readFile(f.scratch / ".zorv-0123456789abcdef.tmp"), "new");
}

// Writes down what a commit tells its placeholder trail, and what lay under the target name then.
class RecordingTrail final : public filekitcore::PlaceholderTrail {
public:
    explicit RecordingTrail(std::filesystem::path target) : target_(std::move(target)) {}
    std::vector<std::string> events;
    std::optional<filekitcore::EntryIdentity> identity;

    std::unique_ptr<Claim> claim(const filekitcore::FSPath& target) override {
        events.push_back("claim " + target.posix() + (entryExists(target_) ? " (taken)" : " (free)"));
        return std::make_unique<Recorded>(*this);
    }

private:
    struct Recorded final : Claim {
        explicit Recorded(RecordingTrail& trail) : trail(trail) {}
        void made(const filekitcore::EntryIdentity& placeholder) override {
            trail.identity = placeholder;
            trail.events.push_back("made");
        }
        void settle() override { trail.events.push_back("settle"); }
        RecordingTrail& trail;
    };
    std::filesystem::path target_;
};

TEST(Commit, ThePlaceholderIsRecordedBeforeItIsMadeAndSettledWhenItIsGone) {
    struct Case {
        const char* what;
        bool linksRefused;
        bool tempIsFolder;  // the rename onto the placeholder fails
        bool targetTaken;
        std::vector<std::string> events;  // after the claim
    };
    const std::vector<Case> cases{
        {"committed", true, false, false, {"made", "settle"}},
        {"rename failed", true, true, false, {"made", "settle"}},
        {"name taken", true, false, true, {"settle"}},
        {"hard link", false, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f;
        const auto temp = f.scratch / ".zorv-0123456789abcdef.tmp";
        if (c.tempIsFolder) {
            ASSERT_EQ(::mkdir(temp.c_str(), 0755), 0);
        } else {
            writeFile(temp, "new");
        }
        if (c.targetTaken) writeFile(f.scratch / "target", "theirs");
        auto trail = std::make_shared<RecordingTrail>(f.scratch / "target");
        CommitRequest r = request(f, CommitMode::create, plain);
        r.placeholderTrail = trail;
        if (c.linksRefused) r.hardLink = [](int, const std::string&, int, const std::string&) { return ENOSYS; };
        bool identityMatched = false;
        r.nameClaimed = [&] {
            struct stat st {};
            ASSERT_EQ(::lstat((f.scratch / "target").c_str(), &st), 0);
            if (!c.linksRefused) return;
            ASSERT_TRUE(trail->identity);
            const auto* inode = trail->identity->id.asInode();
            identityMatched = inode && inode->ino == st.st_ino && trail->identity->size == 0 && st.st_size == 0;
        };
        auto result = commitAt(r, LocalFS::fullSyncViaFsync);
        std::vector<std::string> expected;
        if (c.linksRefused) expected.push_back("claim " + (f.scratch / "target").string() + (c.targetTaken ? " (taken)" : " (free)"));
        expected.insert(expected.end(), c.events.begin(), c.events.end());
        EXPECT_EQ(trail->events, expected);
        EXPECT_EQ(identityMatched, c.linksRefused && !c.targetTaken);
        EXPECT_EQ(result.has_value(), !c.tempIsFolder && !c.targetTaken);
        if (c.targetTaken) {
            EXPECT_EQ(readFile(f.scratch / "target"), "theirs");
        } else if (c.tempIsFolder) {
            EXPECT_FALSE(entryExists(f.scratch / "target"));
        } else {
            EXPECT_EQ(readFile(f.scratch / "target"), "new");
        }
    }
}

TEST(Commit, NeverExchangesAFileWithAFolder) {
    for (RenameSupport renames : {plain, swap}) {
        Folder f;
        writeFile(f.scratch / ".zorv-0123456789abcdef.tmp", "new");
        ASSERT_EQ(::mkdir((f.scratch / "target").c_str(), 0755), 0);
        writeFile(f.scratch / "target" / "inside", "kept");
        auto result = commitAt(request(f, CommitMode::overwrite, renames), LocalFS::fullSyncViaFsync);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), EISDIR);
        EXPECT_EQ(readFile(f.scratch / "target" / "inside"), "kept");
        EXPECT_EQ(readFile(f.scratch / ".zorv-0123456789abcdef.tmp"), "new");
    }
    Folder f;
    ASSERT_EQ(::mkdir((f.scratch / ".zorv-0123456789abcdef.tmp").c_str(), 0755), 0);
    writeFile(f.scratch / "target", "old");
    auto result = swapAt(f.fd.get(), ".zorv-0123456789abcdef.tmp", f.fd.get(), "target", swap);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), ENOTDIR);
    EXPECT_EQ(readFile(f.scratch / "target"), "old");
}

TEST(Swap, KeepsThePreviousVersionReadableUnderTheTemporaryName) {
    Folder f;
    writeFile(f.scratch / ".zorv-0123456789abcdef.tmp", "new");
    writeFile(f.scratch / "target", "old");
    ASSERT_TRUE(swapAt(f.fd.get(), ".zorv-0123456789abcdef.tmp", f.fd.get(), "target", swap).has_value());
    EXPECT_EQ(readFile(f.scratch / "target"), "new");
    EXPECT_EQ(readFile(f.scratch / ".zorv-0123456789abcdef.tmp"), "old");

    auto unsupported = swapAt(f.fd.get(), ".zorv-0123456789abcdef.tmp", f.fd.get(), "target", excl);
    ASSERT_FALSE(unsupported.has_value());
    EXPECT_EQ(unsupported.error(), ENOTSUP);
    auto missing = swapAt(f.fd.get(), ".zorv-0123456789abcdef.tmp", f.fd.get(), "absent", swap);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), ENOENT);
}

TEST(Swap, ARestThatCannotBeRemovedIsLoggedAndTheCommitStillSucceeds) {
    // Two folders exchange; the displaced one still has an entry, so it cannot be removed.
    Folder f;
    ASSERT_EQ(::mkdir((f.scratch / ".zorv-0123456789abcdef.tmp").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((f.scratch / "target").c_str(), 0755), 0);
    writeFile(f.scratch / "target" / "inside", "old");
    std::mutex mutex;
    std::vector<std::string> errors;
    platform::LogCapture capture([&](const platform::LogLine& line) {
        std::lock_guard lock(mutex);
        if (line.level == platform::LogLevel::error) errors.push_back(line.message);
    });
    ASSERT_TRUE(commitAt(request(f, CommitMode::overwrite, swap), LocalFS::fullSyncViaFsync).has_value());
    EXPECT_EQ(readFile(f.scratch / ".zorv-0123456789abcdef.tmp" / "inside"), "old");
    std::lock_guard lock(mutex);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].starts_with("Tausch-Rest blieb liegen: ")) << errors[0];
    EXPECT_TRUE(errors[0].ends_with("errno=" + std::to_string(ENOTEMPTY))) << errors[0];
}

// Records what each flush was called on.
struct SyncRecorder {
    std::vector<mode_t> kinds;
    std::vector<ino_t> inodes;
    int answer = 0;
    FullSyncFunction function() {
        return [this](int fd) {
            struct stat st {};
            ::fstat(fd, &st);
            kinds.push_back(st.st_mode & S_IFMT);
            inodes.push_back(st.st_ino);
            return answer;
        };
    }
};

TEST(Durability, StandardFlushesNothingAndFullFlushesFileThenFolder) {
    Folder f;
    writeFile(f.scratch / ".zorv-0123456789abcdef.tmp", "new");
    SyncRecorder sync;
    ASSERT_TRUE(commitAt(request(f, CommitMode::create, both, Durability::standard), sync.function()).has_value());
    EXPECT_TRUE(sync.kinds.empty());

    writeFile(f.scratch / ".zorv-0123456789abcdef.tmp", "newer");
    ASSERT_TRUE(commitAt(request(f, CommitMode::overwrite, both, Durability::full), sync.function()).has_value());
    EXPECT_EQ(sync.kinds, (std::vector<mode_t>{S_IFREG, S_IFDIR}));
    EXPECT_EQ(readFile(f.scratch / "target"), "newer");
}

TEST(Durability, FullFailsWhereTheFlushIsRefusedAndTheFallingBackLevelUsesFsync) {
    Folder f;
    writeFile(f.scratch / ".zorv-0123456789abcdef.tmp", "new");
    SyncRecorder sync;
    sync.answer = ENOTSUP;
    auto full = commitAt(request(f, CommitMode::create, both, Durability::full), sync.function());
    ASSERT_FALSE(full.has_value());
    EXPECT_EQ(full.error(), ENOTSUP);
    EXPECT_FALSE(entryExists(f.scratch / "target"));  // the flush comes before the rename

    auto fallback = commitAt(request(f, CommitMode::create, both, Durability::fullFallingBackToFsync), sync.function());
    ASSERT_TRUE(fallback.has_value()) << fallback.error();
    EXPECT_EQ(readFile(f.scratch / "target"), "new");

    EXPECT_EQ(flushEntry(f.fd.get(), "absent", Durability::full, sync.function()), ENOENT);
    EXPECT_EQ(flushEntry(f.fd.get(), "absent", Durability::standard, sync.function()), 0);
}

TEST(Durability, ALinkIsFlushedItselfNotItsDestination) {
    Folder f;
    writeFile(f.scratch / "destination", "x");
    ASSERT_EQ(::symlink("destination", (f.scratch / "link").c_str()), 0);
    ASSERT_EQ(::symlink("nowhere", (f.scratch / "dangling").c_str()), 0);
    struct stat dest {};
    ::stat((f.scratch / "destination").c_str(), &dest);
    SyncRecorder sync;
    EXPECT_EQ(flushEntry(f.fd.get(), "link", Durability::full, sync.function()), 0);
    EXPECT_EQ(flushEntry(f.fd.get(), "dangling", Durability::full, sync.function()), 0);
    ASSERT_EQ(sync.inodes.size(), 2u);
    EXPECT_NE(sync.inodes[0], dest.st_ino);
}

TEST(OwnEntries, AreRemovedOnlyWhileTheyAreStillTheObjectCreated) {
    Folder f;
    auto placeholder = createPlaceholderFile(f.fd.get(), "name");
    ASSERT_TRUE(placeholder.has_value());
    EXPECT_EQ(FAILURE_OF(createPlaceholderFile(f.fd.get(), "name")), EEXIST);
    // Someone else puts another file under the name.
    ASSERT_EQ(::unlink((f.scratch / "name").c_str()), 0);
    writeFile(f.scratch / "name", "theirs");
    EXPECT_EQ(removeIfStillOurs(f.fd.get(), "name", *placeholder), EEXIST);
    EXPECT_EQ(readFile(f.scratch / "name"), "theirs");

    auto ours = createPlaceholderFile(f.fd.get(), "mine");
    ASSERT_TRUE(ours.has_value());
    EXPECT_EQ(removeIfStillOurs(f.fd.get(), "mine", *ours), 0);
    EXPECT_FALSE(entryExists(f.scratch / "mine"));
}

}  // namespace
}  // namespace zorvik::localfs
