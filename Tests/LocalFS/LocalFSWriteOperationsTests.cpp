// The writing operations of the backend as callers see them, on volumes whose rename and
// attribute capabilities are handed in.

#include "LocalFS/LocalFS.h"
#include "LocalFS/Support/ScratchFolder.h"
#include "VolumeTopology/VolumeTopologyCache.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <memory>

namespace zorvik::localfs {
namespace {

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
        EXPECT_EQ(fs->commit(temp, target, CommitMode::create).error(), AnyError(WriteError::posix(EEXIST, target)));
        EXPECT_EQ(readFile(target.posix()), "one");
        ASSERT_TRUE(fs->commit(temp, target, CommitMode::overwrite, Durability::full).has_value());
        EXPECT_EQ(readFile(target.posix()), "two");
        EXPECT_FALSE(entryExists(temp.posix()));

        writeFile(temp.posix(), "three");
        const auto missing = local(scratch / "missing");
        EXPECT_EQ(fs->commit(temp, missing, CommitMode::overwrite).error(), AnyError(WriteError::posix(ENOENT, missing)));
        EXPECT_EQ(fs->commit(temp, temp, CommitMode::overwrite).error(), AnyError(WriteError::posix(EINVAL, temp)));
        ::unlink(target.posix().c_str());
        ASSERT_EQ(::link(temp.posix().c_str(), target.posix().c_str()), 0);
        EXPECT_EQ(fs->commit(temp, target, CommitMode::overwrite).error(), AnyError(WriteError::posix(EINVAL, target)));
    }
}

TEST(CommitThroughTheBackend, SwapKeepsThePreviousVersionUnderTheTemporaryName) {
    ScratchFolder scratch;
    const auto temp = local(scratch / ".zorv-0123456789abcdef.tmp");
    const auto target = local(scratch / "target");
    writeFile(temp.posix(), "new");
    writeFile(target.posix(), "old");
    EXPECT_EQ(backendOn(plainVolume)->swapKeepingDisplaced(temp, target).error(),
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
    EXPECT_EQ(fs->flushTemp(temp, Durability::full).error(), AnyError(WriteError::posix(ENOTSUP, temp)));
    EXPECT_TRUE(fs->flushTemp(temp, Durability::fullFallingBackToFsync).has_value());
    EXPECT_EQ(fs->flushTemp(local(scratch / "absent"), Durability::full).error().errnoValue(), ENOENT);
}

TEST(Relocate, NeverReplacesAnExistingEntry) {
    for (Volume v : {plainVolume, fullVolume}) {
        ScratchFolder scratch;
        auto fs = backendOn(v);
        writeFile(scratch / "a", "a");
        writeFile(scratch / "b", "b");
        EXPECT_EQ(fs->relocate(local(scratch / "a"), local(scratch / "b")).error(),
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

TEST(Relocate, FailuresNameTheFailingSideAndLeaveNoPlaceholder) {
    for (Volume v : {plainVolume, fullVolume}) {
        ScratchFolder scratch;
        auto fs = backendOn(v);
        ::mkdir((scratch / "folder").c_str(), 0755);
        ::mkdir((scratch / "folder" / "sub").c_str(), 0755);
        // A folder cannot move into itself: the rename fails after the placeholder folder was made.
        const auto inside = local(scratch / "folder" / "sub" / "x");
        EXPECT_EQ(fs->relocate(local(scratch / "folder"), inside).error(), AnyError(WriteError::posix(EINVAL, inside)));
        EXPECT_FALSE(entryExists(scratch / "folder" / "sub" / "x"));

        const auto vanished = local(scratch / "vanished");
        EXPECT_EQ(fs->relocate(vanished, local(scratch / "y")).error(), AnyError(WriteError::posix(ENOENT, vanished)));
        EXPECT_FALSE(entryExists(scratch / "y"));
        writeFile(scratch / "file", "f");
        const auto noFolder = local(scratch / "absent" / "y");
        EXPECT_EQ(fs->relocate(local(scratch / "file"), noFolder).error().errnoValue(), ENOENT);
        ASSERT_EQ(::link((scratch / "file").c_str(), (scratch / "hardlink").c_str()), 0);
        EXPECT_EQ(fs->relocate(local(scratch / "file"), local(scratch / "hardlink")).error(),
                  AnyError(WriteError::posix(EINVAL, local(scratch / "hardlink"))));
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
    EXPECT_EQ(backendOn(fullVolume)->copyContents(local(scratch / "source"), taken, nullptr).error(),
              AnyError(WriteError::posix(EEXIST, taken)));
}

}  // namespace
}  // namespace zorvik::localfs
