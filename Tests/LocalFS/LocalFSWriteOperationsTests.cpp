// The writing operations of the backend as callers see them, on volumes whose rename and
// attribute capabilities are handed in.

#include "LocalFS/LocalFS.h"
#include "LocalFS/Support/AsUser.h"
#include "LocalFS/Support/ChildProcess.h"
#include "LocalFS/Support/ScratchFolder.h"
#include "LocalFS/Trash.h"
#include "VolumeTopology/VolumeTopologyCache.h"

#include "Support/FailureOf.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace zorvik::localfs {
namespace ZORVIK_UNITY_ID {

using namespace filekitcore;
using volumetopology::MountInfo;
using volumetopology::VolumeTopologyCache;
using writetests::ScratchFolder;
using writetests::entryExists;
using writetests::readFile;
using writetests::writeFile;

FSPath local(const std::filesystem::path& p) { return FSPath::local(p.string()); }

struct Volume {
    bool renameSwap = false;
    bool renameExcl = false;
    bool extendedAttr = true;
};

std::unique_ptr<LocalFS> backendOn(Volume v) {
    auto probe = [v](const MountInfo&) -> std::expected<FSCapabilities, AnyError> {
        FSCapabilities caps;
        caps.probed = true;
        caps.renameSwap = v.renameSwap;
        caps.renameExcl = v.renameExcl;
        caps.extendedAttr = v.extendedAttr;
        return caps;
    };
    return std::make_unique<LocalFS>(
        std::make_shared<VolumeTopologyCache>(VolumeTopologyCache::defaultMountResolver(), probe));
}

const Volume plainVolume{false, false};
const Volume fullVolume{true, true};

TEST(CommitThroughTheBackend, CreatesAndOverwritesOnVolumesWithAndWithoutRenameFlags) {
    for (Volume v : {plainVolume, fullVolume, Volume{true, false}, Volume{false, true}}) {
        ScratchFolder scratch;
        auto fs = backendOn(v);
        const auto temp = local(scratch / ".zorv-0123456789abcdef.tmp");
        const auto target = local(scratch / "target");

        writeFile(temp.posix(), "one");
        ASSERT_TRUE(fs->commit(temp, target, CommitMode::create).has_value());
        EXPECT_EQ(readFile(target.posix()), "one");

        writeFile(temp.posix(), "two");
        EXPECT_EQ(FAILURE_OF(fs->commit(temp, target, CommitMode::create)), AnyError(WriteError::posix(EEXIST, target)));
        EXPECT_EQ(readFile(target.posix()), "one");
        ASSERT_TRUE(fs->commit(temp, target, CommitMode::overwrite, Durability::full).has_value());
        EXPECT_EQ(readFile(target.posix()), "two");
        EXPECT_FALSE(entryExists(temp.posix()));

        writeFile(temp.posix(), "three");
        const auto missing = local(scratch / "missing");
        EXPECT_EQ(FAILURE_OF(fs->commit(temp, missing, CommitMode::overwrite)), AnyError(WriteError::posix(ENOENT, missing)));
        EXPECT_EQ(FAILURE_OF(fs->commit(temp, temp, CommitMode::overwrite)), AnyError(WriteError::posix(EINVAL, temp)));
        ::unlink(target.posix().c_str());
        ASSERT_EQ(::link(temp.posix().c_str(), target.posix().c_str()), 0);
        EXPECT_EQ(FAILURE_OF(fs->commit(temp, target, CommitMode::overwrite)), AnyError(WriteError::posix(EINVAL, target)));
    }
}

TEST(CommitThroughTheBackend, SwapKeepsThePreviousVersionUnderTheTemporaryName) {
    ScratchFolder scratch;
    const auto temp = local(scratch / ".zorv-0123456789abcdef.tmp");
    const auto target = local(scratch / "target");
    writeFile(temp.posix(), "new");
    writeFile(target.posix(), "old");
    EXPECT_EQ(FAILURE_OF(backendOn(plainVolume)->swapKeepingDisplaced(temp, target)),
              AnyError(WriteError::posix(ENOTSUP, target)));
    auto displaced = backendOn(fullVolume)->swapKeepingDisplaced(temp, target);
    ASSERT_TRUE(displaced.has_value());
    EXPECT_EQ(*displaced, temp);
    EXPECT_EQ(readFile(displaced->posix()), "old");
    EXPECT_EQ(readFile(target.posix()), "new");
}

TEST(CommitThroughTheBackend, FlushTempFollowsTheDurability) {
    ScratchFolder scratch;
    auto fs = backendOn(fullVolume);
    fs->fullSync = [](int) { return ENOTSUP; };
    const auto temp = local(scratch / "temp");
    writeFile(temp.posix(), "x");
    EXPECT_TRUE(fs->flushTemp(temp, Durability::standard).has_value());
    EXPECT_EQ(FAILURE_OF(fs->flushTemp(temp, Durability::full)), AnyError(WriteError::posix(ENOTSUP, temp)));
    EXPECT_TRUE(fs->flushTemp(temp, Durability::fullFallingBackToFsync).has_value());
    EXPECT_EQ(FAILURE_OF(fs->flushTemp(local(scratch / "absent"), Durability::full)).errnoValue(), ENOENT);
}

TEST(Relocate, NeverReplacesAnExistingEntry) {
    for (Volume v : {plainVolume, fullVolume}) {
        ScratchFolder scratch;
        auto fs = backendOn(v);
        writeFile(scratch / "a", "a");
        writeFile(scratch / "b", "b");
        EXPECT_EQ(FAILURE_OF(fs->relocate(local(scratch / "a"), local(scratch / "b"))),
                  AnyError(WriteError::posix(EEXIST, local(scratch / "b"))));
        EXPECT_EQ(readFile(scratch / "a"), "a");
        EXPECT_EQ(readFile(scratch / "b"), "b");

        ASSERT_TRUE(fs->relocate(local(scratch / "a"), local(scratch / "c")).has_value());
        EXPECT_EQ(readFile(scratch / "c"), "a");
        EXPECT_FALSE(entryExists(scratch / "a"));

        ::mkdir((scratch / "folder").c_str(), 0755);
        writeFile(scratch / "folder" / "inside", "i");
        ASSERT_TRUE(fs->relocate(local(scratch / "folder"), local(scratch / "moved")).has_value());
        EXPECT_EQ(readFile(scratch / "moved" / "inside"), "i");
    }
}

TEST(Exchange, SwapsAFileAndAFolderInOneStepAndNothingWhereTheVolumeCannot) {
    ScratchFolder scratch;
    writeFile(scratch / "a", "a");
    ::mkdir((scratch / "b").c_str(), 0755);
    writeFile(scratch / "b" / "inside", "i");
    const auto a = local(scratch / "a"), b = local(scratch / "b");
    EXPECT_EQ(FAILURE_OF(backendOn(plainVolume)->exchange(a, b)), AnyError(WriteError::posix(ENOTSUP, b)));
    EXPECT_EQ(readFile(scratch / "a"), "a");
    EXPECT_EQ(readFile(scratch / "b" / "inside"), "i");

    auto fs = backendOn(fullVolume);
    ASSERT_TRUE(fs->exchange(a, b).has_value());
    EXPECT_EQ(readFile(scratch / "b"), "a");
    EXPECT_EQ(readFile(scratch / "a" / "inside"), "i");
    const auto missing = local(scratch / "missing");
    EXPECT_EQ(FAILURE_OF(fs->exchange(a, missing)).errnoValue(), ENOENT);
    EXPECT_EQ(FAILURE_OF(fs->exchange(a, a)), AnyError(WriteError::posix(EINVAL, a)));
    EXPECT_EQ(readFile(scratch / "b"), "a");
}

TEST(Relocate, FailuresNameTheFailingSideAndLeaveNoPlaceholder) {
    for (Volume v : {plainVolume, fullVolume}) {
        ScratchFolder scratch;
        auto fs = backendOn(v);
        ::mkdir((scratch / "folder").c_str(), 0755);
        ::mkdir((scratch / "folder" / "sub").c_str(), 0755);
        // A folder cannot move into itself: the rename fails after the placeholder folder was made.
        const auto inside = local(scratch / "folder" / "sub" / "x");
        EXPECT_EQ(FAILURE_OF(fs->relocate(local(scratch / "folder"), inside)), AnyError(WriteError::posix(EINVAL, inside)));
        EXPECT_FALSE(entryExists(scratch / "folder" / "sub" / "x"));

        const auto vanished = local(scratch / "vanished");
        EXPECT_EQ(FAILURE_OF(fs->relocate(vanished, local(scratch / "y"))), AnyError(WriteError::posix(ENOENT, vanished)));
        EXPECT_FALSE(entryExists(scratch / "y"));
        writeFile(scratch / "file", "f");
        const auto noFolder = local(scratch / "absent" / "y");
        EXPECT_EQ(FAILURE_OF(fs->relocate(local(scratch / "file"), noFolder)).errnoValue(), ENOENT);
        ASSERT_EQ(::link((scratch / "file").c_str(), (scratch / "hardlink").c_str()), 0);
        EXPECT_EQ(FAILURE_OF(fs->relocate(local(scratch / "file"), local(scratch / "hardlink"))),
                  AnyError(WriteError::posix(EINVAL, local(scratch / "hardlink"))));
    }
}

TEST(CrashWindow, CommitAndRelocateKilledAfterClaimingTheNameLoseNothing) {
    // Forks: the test runs in a process of its own, which no earlier test has left threads in.
    writetests::runInFreshProcess([&] {
        ScratchFolder scratch;
        const std::string content(50'000, 'r');
        writeFile(scratch / ".zorv-0123456789abcdef.tmp", content);
        writeFile(scratch / "moving", content);
        struct Step {
            const char* what;
            std::function<void(LocalFS&)> run;
            std::filesystem::path source;
            std::filesystem::path target;
        };
        const std::vector<Step> steps{
            {"commit",
             [&](LocalFS& fs) { (void)fs.commit(local(scratch / ".zorv-0123456789abcdef.tmp"), local(scratch / "committed"),
                                                CommitMode::create, Durability::standard); },
             scratch / ".zorv-0123456789abcdef.tmp", scratch / "committed"},
            {"relocate", [&](LocalFS& fs) { (void)fs.relocate(local(scratch / "moving"), local(scratch / "moved")); },
             scratch / "moving", scratch / "moved"},
        };
        for (const Step& step : steps) {
            auto outcome = writetests::runInChild([&] {
                auto fs = backendOn(plainVolume);
                fs->nameClaimedSeam = [](const FSPath&) { writetests::dieNow(); };
                step.run(*fs);
                return 0;
            });
            ASSERT_EQ(outcome.signal, SIGKILL) << step.what << ": the seam was not reached";
            if (entryExists(step.target)) {
                EXPECT_EQ(readFile(step.target).size(), content.size()) << step.what << ": a short file under the new name";
            }
            EXPECT_TRUE(readFile(step.source) == content) << step.what;
        }
    }, std::chrono::seconds(120));
}

TEST(NameChecks, EveryOperationRefusesNamesThatWouldActElsewhere) {
    ScratchFolder scratch;
    auto fs = backendOn(fullVolume);
    TrashEnvironment trashEnvironment;
    trashEnvironment.environment = [home = scratch.path().string()](std::string_view name) -> std::optional<std::string> {
        if (name == "HOME") return home;
        return std::nullopt;
    };
    trashEnvironment.uid = ::geteuid();
    fs->trash = std::make_shared<Trash>(trashEnvironment);
    writeFile(scratch / "keep", "kept");
    ASSERT_EQ(::mkdir((scratch / "sub").c_str(), 0755), 0);
    writeFile(scratch / "sub" / "inner", "inner");
    writeFile(scratch / "other", "other");
    auto below = [&](std::vector<std::string> tail) {
        auto components = local(scratch.path()).components();
        components.insert(components.end(), tail.begin(), tail.end());
        return FSPath::local(std::move(components), true);
    };
    const std::vector<FSPath> unsafe{
        below({std::string("keep\0x", 6)}),           // cut at the NUL: would name "keep"
        below({std::string("sub\0y", 5), "inner"}),   // the same in a folder's name
        below({"sub/inner"}),                         // a slash inside one component
        below({"sub", "."}), below({"sub", ".."}), below({"sub", ""}),
    };
    const FSPath other = local(scratch / "other");
    const FSPath fresh = local(scratch / "fresh");
    for (const FSPath& path : unsafe) {
        std::vector<std::pair<const char*, std::optional<AnyError>>> answers;
        auto note = [&](const char* what, const auto& result) {
            answers.emplace_back(what, result ? std::nullopt : std::optional<AnyError>(result.error()));
        };
        note("removeFile", fs->removeFile(path));
        note("removeDirectory", fs->removeDirectory(path));
        note("makeDirectory", fs->makeDirectory(path));
        note("trashItem", fs->trashItem(path));
        note("relocate from", fs->relocate(path, fresh));
        note("relocate to", fs->relocate(other, path));
        note("commit temp", fs->commit(path, fresh, CommitMode::create));
        note("commit target", fs->commit(other, path, CommitMode::overwrite));
        note("swap", fs->swapKeepingDisplaced(other, path));
        note("createExclusive", fs->createExclusive(path));
        note("copy from", fs->copyContents(path, fresh, nullptr));
        note("copy to", fs->copyContents(other, path, nullptr));
        note("clone from", fs->cloneContents(path, fresh));
        note("ownership", fs->ownership(path));
        note("adoptMetadata from", fs->adoptMetadata(path, other));
        note("adoptMetadata onto", fs->adoptMetadata(other, path));
        note("stat", fs->stat(path));
        note("flushTemp", fs->flushTemp(path, Durability::full));
        for (const auto& [what, error] : answers) {
            ASSERT_TRUE(error.has_value()) << what << " accepted " << ::testing::PrintToString(path.components());
            EXPECT_EQ(error->errnoValue(), EINVAL) << what << ": " << error->describe();
        }
        EXPECT_EQ(readFile(scratch / "keep"), "kept");
        EXPECT_EQ(readFile(scratch / "sub" / "inner"), "inner");
        EXPECT_EQ(readFile(scratch / "other"), "other");
        EXPECT_FALSE(entryExists(scratch / "fresh"));
    }
}

TEST(CopyThroughTheBackend, CarriesAttributesOnlyWhereTheVolumeKeepsThem) {
    ScratchFolder scratch;
    writeFile(scratch / "source", "data");
    ASSERT_EQ(::setxattr((scratch / "source").c_str(), "user.tag", "x", 1, 0), 0);
    auto always = [](const CopyProgress&) { return true; };
    for (bool keeps : {false, true}) {
        for (bool watched : {false, true}) {
            auto fs = backendOn(Volume{true, true, keeps});
            const auto temp = local(scratch / ("t" + std::to_string(keeps) + std::to_string(watched)));
            ASSERT_TRUE(fs->copyContents(local(scratch / "source"), temp, watched ? ProgressCallback(always) : nullptr));
            EXPECT_EQ(readFile(temp.posix()), "data");
            EXPECT_EQ(::getxattr(temp.posix().c_str(), "user.tag", nullptr, 0) == 1, keeps)
                << "keeps " << keeps << " watched " << watched;
        }
    }
    const auto taken = local(scratch / "t11");
    EXPECT_EQ(FAILURE_OF(backendOn(fullVolume)->copyContents(local(scratch / "source"), taken, nullptr)),
              AnyError(WriteError::posix(EEXIST, taken)));
}

// The names in `folder` but `source`.
std::vector<std::string> othersIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename() != "source") names.push_back(entry.path().filename());
    std::ranges::sort(names);
    return names;
}

TEST(CopyIntoNew, NothingIsVisibleUntilTheCompleteCopyTakesItsName) {
    ScratchFolder scratch;
    const std::string content(200'000, 'c');
    writeFile(scratch / "source", content);
    ASSERT_EQ(::chmod((scratch / "source").c_str(), 0640), 0);
    const struct timespec times[2] = {{1'600'000'000, 5}, {1'500'000'000, 7}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (scratch / "source").c_str(), times, 0), 0);
    auto fs = backendOn(fullVolume);
    const auto target = local(scratch / "copy");

    std::vector<std::string> seenWhileReady;
    ASSERT_TRUE(fs->copyIntoNew(local(scratch / "source"), target, nullptr, [&]() -> FSResult<void> {
        seenWhileReady = othersIn(scratch.path());
        return {};
    }));
    EXPECT_TRUE(seenWhileReady.empty()) << "a temporary or the target was visible before the commit";
    EXPECT_EQ(othersIn(scratch.path()), std::vector<std::string>{"copy"});
    EXPECT_EQ(readFile(scratch / "copy"), content);
    struct stat st {};
    ASSERT_EQ(::lstat((scratch / "copy").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'500'000'000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 7);

    // A taken name stays as it is; a refusal before the commit and a stop by the progress
    // function leave nothing.
    writeFile(scratch / "taken", "mine");
    EXPECT_EQ(FAILURE_OF(fs->copyIntoNew(local(scratch / "source"), local(scratch / "taken"), nullptr, {})),
              AnyError(WriteError::posix(EEXIST, local(scratch / "taken"))));
    EXPECT_EQ(readFile(scratch / "taken"), "mine");
    const auto refused = local(scratch / "refused");
    EXPECT_EQ(FAILURE_OF(fs->copyIntoNew(local(scratch / "source"), refused, nullptr,
                                         [&]() -> FSResult<void> { return std::unexpected(WriteError::cancelled(refused)); })),
              AnyError(WriteError::cancelled(refused)));
    const auto stopped = local(scratch / "stopped");
    EXPECT_EQ(FAILURE_OF(fs->copyIntoNew(local(scratch / "source"), stopped, [](const CopyProgress&) { return false; }, {})),
              AnyError(WriteError::cancelled(stopped)));
    EXPECT_EQ((othersIn(scratch.path())), (std::vector<std::string>{"copy", "taken"}));

    // A folder fails as the copy by a temporary does; a link takes that other way (ENOTSUP, nothing made).
    ::mkdir((scratch / "folder").c_str(), 0755);
    EXPECT_EQ(FAILURE_OF(fs->copyIntoNew(local(scratch / "folder"), local(scratch / "f2"), nullptr, {})),
              AnyError(WriteError::posix(EISDIR, local(scratch / "folder"))));
    ASSERT_EQ(::symlink("source", (scratch / "link").c_str()), 0);
    EXPECT_EQ(FAILURE_OF(fs->copyIntoNew(local(scratch / "link"), local(scratch / "l2"), nullptr, {})).errnoValue(),
              ENOTSUP);
    EXPECT_FALSE(entryExists(scratch / "f2"));
    EXPECT_FALSE(entryExists(scratch / "l2"));
}

TEST(CopyIntoNew, KilledBeforeTheCommitLeavesNothingBehind) {
    writetests::runInFreshProcess([&] {
        ScratchFolder scratch;
        writeFile(scratch / "source", std::string(100'000, 'k'));
        auto outcome = writetests::runInChild([&] {
            auto fs = backendOn(fullVolume);
            (void)fs->copyIntoNew(local(scratch / "source"), local(scratch / "copy"), nullptr, []() -> FSResult<void> {
                writetests::dieNow();
                return {};
            });
            return 0;
        });
        ASSERT_EQ(outcome.signal, SIGKILL) << "the copy did not reach its commit";
        EXPECT_TRUE(othersIn(scratch.path()).empty());
    }, std::chrono::seconds(120));
}

// The copy takes the source's owner where it may, and its set-id bits only together with the
// owner and group they belong to.
TEST(CopyThroughTheBackend, TakesOwnerAndSetIDBitsOnlyTogether) {
    if (::geteuid() != 0) GTEST_SKIP() << "changing a file's owner needs root";
    ScratchFolder scratch;
    auto fs = backendOn(fullVolume);
    struct Case {
        const char* name;
        uid_t owner;
        gid_t group;
    };
    for (const Case& c : {Case{"own", 0, 0}, Case{"other", 65534, 65534}, Case{"group", 0, 65534}}) {
        const auto source = scratch / c.name;
        writeFile(source, "x");
        ASSERT_EQ(::chown(source.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod(source.c_str(), 06755), 0);
        const auto temp = local(scratch / (std::string(c.name) + ".copy"));
        ASSERT_TRUE(fs->copyContents(local(source), temp, nullptr)) << c.name;
        struct stat st {};
        ASSERT_EQ(::lstat(temp.posix().c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, c.owner) << c.name;
        EXPECT_EQ(st.st_gid, c.group) << c.name;
        EXPECT_EQ(st.st_mode & 07777, 06755u) << c.name;
    }

    // A user who may not give the copy the source's owner gets it without the set-id bits.
    ASSERT_EQ(::chmod(scratch.path().c_str(), 0755), 0);
    const auto open = scratch / "open";
    ASSERT_EQ(::mkdir(open.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    const int verdict = writetests::runAsUser(writetests::nobodyUser, writetests::nobodyGroup, [&] {
        const auto temp = local(open / "copy");
        if (!fs->copyContents(local(scratch / "own"), temp, nullptr)) return 3;
        struct stat st {};
        if (::lstat(temp.posix().c_str(), &st) != 0) return 4;
        const bool dropped = st.st_uid == writetests::nobodyUser && st.st_gid == writetests::nobodyGroup &&
                             (st.st_mode & 07777) == 0755;
        return dropped ? 0 : 5;
    });
    EXPECT_EQ(verdict, 0);
}

}  // namespace
}  // namespace zorvik::localfs
