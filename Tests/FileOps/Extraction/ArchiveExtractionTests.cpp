// The job's extraction state over real archives: readers, the stash, the orphan sweep, plan
// ordering; and hostile archives written entry by entry into a target beside a canary folder.

#include "ArchiveFS/Library/ArchivePassReader.h"
#include "ArchiveFS/Support/ArchiveFixtures.h"
#include "FileOps/Extraction/ArchiveExtraction.h"
#include "FileOps/Planning/OperationPlan.h"
#include "Platform/TempFolder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace zorvik::fileops;
using namespace zorvik::archivefs;
using zorvik::archivefs::testing::FixtureEntry;
using zorvik::archivefs::testing::makeArchive;
using zorvik::filekitcore::AnyError;
using zorvik::filekitcore::ArchiveExtractFinding;
using zorvik::filekitcore::ArchiveID;
using zorvik::filekitcore::FSEndpoint;
using zorvik::filekitcore::FSPath;
namespace fs = std::filesystem;

namespace ZORVIK_UNITY_ID {

struct Opened {
    ArchiveID id;
    ArchiveInfo info;
    ArchiveIndexRef index;
};

Opened open(ArchiveRegistry& registry, const fs::path& file) {
    auto id = registry.registerArchive(FSPath::local(file.string()), file, std::nullopt);
    EXPECT_TRUE(id);
    auto index = registry.index(*id, ArchiveIndexBuilder::PartialPolicy::standard());
    EXPECT_TRUE(index);
    return {*id, *registry.info(*id), *index};
}

class Extraction : public ::testing::Test {
protected:
    std::shared_ptr<ArchiveExtraction> extraction(const Opened& a, ArchiveExtraction::FreeSpace free = {}) {
        ArchiveExtraction::Source source{a.id, a.info, a.index, std::nullopt, {}, ArchiveStamp::of(a.info.localFile).value()};
        return std::make_shared<ArchiveExtraction>(std::vector{source}, 0, ArchiveLimits{}, false, nullptr,
                                                   dir.path() / "cache" / "Stash", std::move(free),
                                                   ArchiveExtraction::stashReserve, nullptr);
    }
    zorvik::platform::testing::TempFolder dir;
    ArchiveRegistry registry;
};

TEST_F(Extraction, ReadersAreParkedOnePerArchive) {
    const auto a = open(registry, makeArchive(dir.path() / "a.tar", {{"x", ArchiveEntryKind::file, "1"}}));
    auto ex = extraction(a);
    const auto& source = *ex->source(a.id);
    auto first = ex->checkout(source);
    auto* firstAddress = first.get();
    auto second = ex->checkout(source);
    ASSERT_NE(firstAddress, second.get());
    ex->checkin(std::move(first), a.id);
    auto* secondAddress = second.get();
    ex->checkin(std::move(second), a.id);  // the later one stays parked
    EXPECT_EQ(ex->checkout(source).get(), secondAddress);

    ex->close();
    ex->close();
    auto late = ex->checkout(source);
    ASSERT_TRUE(late->seek(0, "x"));
    ASSERT_TRUE(late->isOpen());
    ex->checkin(std::move(late), a.id);
    EXPECT_FALSE(ex->checkout(source)->isOpen());  // closed, nothing parked: a new reader
}

TEST_F(Extraction, StashIsExclusiveExactAndPrivate) {
    const auto a = open(registry, makeArchive(dir.path() / "a.tar", {{"x", ArchiveEntryKind::file, "12345"},
                                                                    {"y", ArchiveEntryKind::file, "abc"}}));
    auto ex = extraction(a);
    const auto& source = *ex->source(a.id);
    auto reader = ex->checkout(source);
    ASSERT_TRUE(reader->seek(0, "x"));
    ASSERT_TRUE(ex->stash(source, 0, "x", *reader));
    const auto stashed = ex->stashedContent(a.id, 0);
    ASSERT_TRUE(stashed);
    EXPECT_EQ(zorvik::archivefs::testing::readAll(*stashed), "12345");
    struct stat st {};
    ASSERT_EQ(::stat(ex->stashFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(ex->stashFolder().parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ASSERT_TRUE(reader->seek(0, "x"));
    EXPECT_EQ(ex->stash(source, 0, "x", *reader).error().errnoValue(), EEXIST);
    // A name that differs from the index: the archive changed.
    EXPECT_EQ(ex->stash(source, 1, "z", *reader).error(),
              AnyError(ArchiveExtractFailure(ArchiveExtractFinding::archiveChanged())));

    ex->close();
    EXPECT_FALSE(fs::exists(ex->stashFolder()));
    EXPECT_FALSE(ex->stashedContent(a.id, 0));
}

TEST_F(Extraction, StashRefusesBytesBeyondTheIndexAndTheReserve) {
    // The index says 5 bytes; the file on disk is rewritten with 6 under the same names.
    const fs::path file = dir.path() / "a.tar";
    const auto a = open(registry, makeArchive(file, {{"x", ArchiveEntryKind::file, "12345"}}));
    auto ex = extraction(a);
    ArchiveExtraction::Source source = *ex->source(a.id);
    auto longer = ArchiveIndex(*a.index);
    longer.all[0].declaredSize = 4;
    longer.linkContents.clear();
    source.index = std::make_shared<const ArchiveIndex>(longer);
    auto reader = ex->checkout(source);
    ASSERT_TRUE(reader->seek(0, "x"));
    EXPECT_EQ(ex->stash(source, 0, "x", *reader).error(),
              AnyError(ArchiveExtractFailure(ArchiveExtractFinding::tampered())));
    EXPECT_TRUE(fs::is_empty(ex->stashFolder()));
    // A byte short at the end.
    longer.all[0].declaredSize = 6;
    source.index = std::make_shared<const ArchiveIndex>(longer);
    ASSERT_TRUE(reader->seek(0, "x"));
    EXPECT_EQ(ex->stash(source, 0, "x", *reader).error(),
              AnyError(ArchiveExtractFailure(ArchiveExtractFinding::tampered())));
    EXPECT_TRUE(fs::is_empty(ex->stashFolder()));

    auto full = extraction(a, [](const fs::path&) -> std::optional<std::int64_t> {
        return ArchiveExtraction::stashReserve + 2;
    });
    auto reader2 = full->checkout(*full->source(a.id));
    ASSERT_TRUE(reader2->seek(0, "x"));
    EXPECT_EQ(full->stash(*full->source(a.id), 0, "x", *reader2).error(),
              AnyError(ArchiveExtractFailure(ArchiveExtractFinding::belowReserve())));
    EXPECT_TRUE(fs::is_empty(full->stashFolder()));
}

TEST_F(Extraction, MakeTakesTheOriginMarkOfTheOutermostFileAndFailsOnALostParent) {
    const fs::path file = makeArchive(dir.path() / "m.tar", {{"x", ArchiveEntryKind::file, "1"}});
    if (::setxattr(file.c_str(), QuarantineInheritance::attributeName, "url", 3, 0) != 0)
        GTEST_SKIP() << "this volume keeps no user attributes";
    const auto a = open(registry, file);
    auto made = ArchiveExtraction::make(registry, {{a.id, a.info, a.index}}, 5, true, nullptr);
    ASSERT_TRUE(made) << made.error().describe();
    EXPECT_EQ((*made)->source(a.id)->quarantine, (QuarantineValue{'u', 'r', 'l'}));
    EXPECT_EQ((*made)->reserveBytes(), 5);
    EXPECT_TRUE((*made)->isRestore());

    EXPECT_EQ(ArchiveExtraction::outermost(a.info, registry)->localFile, a.info.localFile);
    ArchiveInfo nested = a.info;
    nested.parent = ArchiveID();  // released from the registry
    EXPECT_EQ(ArchiveExtraction::outermost(nested, registry).error().errnoValue(), ENOENT);
    EXPECT_EQ(ArchiveExtraction::make(registry, {{a.id, nested, a.index}}, 5, false, nullptr).error().errnoValue(),
              ENOENT);
}

TEST(ArchiveStashNames, Owners) {
    using O = ArchiveExtraction::StashOwner;
    const std::string uuid = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    EXPECT_EQ(ArchiveExtraction::stashOwner("zorv-hardlink-" + uuid), (O{true, std::nullopt}));
    EXPECT_EQ(ArchiveExtraction::stashOwner("zorv-hardlink-42-" + uuid), (O{true, 42}));
    for (const std::string& bad : {"zorv-hardlink-0-" + uuid, "zorv-hardlink--1-" + uuid, "zorv-hardlink-x-" + uuid,
                                  std::string("zorv-hardlink-42-nouuid"), "other-42-" + uuid})
        EXPECT_EQ(ArchiveExtraction::stashOwner(bad), O{}) << bad;
}

TEST(ArchiveStashSweep, RemovesOnlyTheOrphansOfThisUser) {
    zorvik::platform::testing::TempFolder dir;
    const std::string uuid = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    const pid_t dead = ::fork();
    if (dead == 0) ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    const fs::path root = dir.path();
    const fs::path outside = root / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / "keep") << "k";

    const auto deadFolder = root / ("zorv-hardlink-" + std::to_string(dead) + "-" + uuid);
    fs::create_directories(deadFolder / "sub");
    fs::create_directory_symlink(outside, deadFolder / "sub" / "link");
    const auto live = root / ("zorv-hardlink-" + std::to_string(::getpid()) + "-" + uuid);
    fs::create_directories(live);
    const auto old = root / ("zorv-hardlink-" + uuid);
    fs::create_directories(old);
    const auto fresh = root / "zorv-hardlink-1F8FAD5B-D9CB-469F-A165-70867728950E";
    fs::create_directories(fresh);
    std::ofstream(root / ("zorv-hardlink-" + std::to_string(dead) + "-1F8FAD5B-D9CB-469F-A165-70867728950E")) << "f";
    const struct timespec twoDaysAgo[2] = {{::time(nullptr) - 2 * 86'400, 0}, {::time(nullptr) - 2 * 86'400, 0}};
    ::utimensat(AT_FDCWD, old.c_str(), twoDaysAgo, 0);
    const auto foreign = root / ("zorv-hardlink-" + std::to_string(dead) + "-2F8FAD5B-D9CB-469F-A165-70867728950E");
    fs::create_directories(foreign);
    const bool chowned = ::geteuid() == 0 && ::chown(foreign.c_str(), 65534, 65534) == 0;

    ArchiveExtraction::sweepOrphanedStashes(root);
    EXPECT_FALSE(fs::exists(deadFolder));
    EXPECT_TRUE(fs::exists(outside / "keep"));
    EXPECT_TRUE(fs::exists(live));
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_TRUE(fs::exists(root / ("zorv-hardlink-" + std::to_string(dead) + "-1F8FAD5B-D9CB-469F-A165-70867728950E")));
    if (chowned) {
        EXPECT_TRUE(fs::exists(foreign));
    }
}

TEST_F(Extraction, OrderingPutsStreamRowsLastInStreamOrderAndRecordsLinkTargets) {
    const auto a = open(registry, makeArchive(dir.path() / "a.tar", {{"d", ArchiveEntryKind::directory},
                                                                    {"a", ArchiveEntryKind::file, "1"},
                                                                    {"b", ArchiveEntryKind::file, "2"},
                                                                    {"h", ArchiveEntryKind::hardlink, "", "a"}}));
    auto ex = extraction(a);
    auto row = [&](const std::string& name, PlannedAction action) {
        const auto* e = a.index->entryAt({name});
        EXPECT_NE(e, nullptr) << name;
        const FSPath path(FSEndpoint::archive(a.id), std::vector<std::string>{name}, true);
        return PlannedEntry{WalkedEntry{ArchiveFileSystem::item(*e, a.id), path, {}, 0},
                            FSPath::local("/t/" + name), std::move(action), std::nullopt};
    };
    OperationPlan plan;
    plan.entries = {row("h", PlannedAction::copyFile(CommitMode::create)),
                    row("b", PlannedAction::copyFile(CommitMode::create)),
                    row("a", PlannedAction::copyFile(CommitMode::create)), row("d", PlannedAction::makeDirectory())};
    const auto result = ex->ordered(plan);
    std::vector<std::string> names;
    for (const auto& r : result.entries) names.push_back(r.source.path.components().back());
    EXPECT_EQ(names, (std::vector<std::string>{"d", "a", "b", "h"}));
    EXPECT_EQ(ex->linkTargets(a.id), (std::set<std::int64_t>{1}));

    plan.directionSplit = 1;
    EXPECT_EQ(ex->ordered(plan).entries, plan.entries);
}

TEST_F(Extraction, SkipRowsFollowTheSelectionAndTwinFoldersLoseTheirRows) {
    const auto a = open(registry, makeArchive(dir.path() / "a.tar", {{"docs/x.dev", ArchiveEntryKind::file, "1"},
                                                                    {"Docs/in", ArchiveEntryKind::file, "2"}}));
    auto ex = extraction(a);
    auto archivePath = [&](std::vector<std::string> c) { return FSPath(FSEndpoint::archive(a.id), std::move(c), true); };
    OperationPlan plan;
    zorvik::filekitcore::FileItem folderItem;
    folderItem.kind = zorvik::filekitcore::FileKind::directory;
    plan.entries = {PlannedEntry{WalkedEntry{folderItem, archivePath({"Docs"}), {}, 0}, FSPath::local("/t/Docs"),
                                 PlannedAction::makeDirectory(), std::nullopt},
                    PlannedEntry{WalkedEntry{{}, archivePath({"Docs", "in"}), {"in"}, 1}, FSPath::local("/t/Docs/in"),
                                 PlannedAction::copyFile(CommitMode::create), std::nullopt}};
    const auto result = ex->addingSkipRows(
        plan, {{a.id, ArchiveTransferPlan::Skipped{{"docs", "x.dev"}, ArchiveTransferPlan::SkipReason::special, 1}},
               {ArchiveID(), ArchiveTransferPlan::Skipped{{"q"}, ArchiveTransferPlan::SkipReason::special, 1}}},
        {{a.id, {"Docs"}}}, {archivePath({"docs"}), archivePath({"Docs"})}, FSPath::local("/t"));
    ASSERT_EQ(result.entries.size(), 2u);
    EXPECT_EQ(result.entries[0].target, FSPath::local("/t/docs/x.dev"));
    EXPECT_EQ(result.entries[0].source.relativePath, std::vector<std::string>{"x.dev"});
    EXPECT_EQ(result.entries[0].source.depth, 1);
    EXPECT_EQ(result.entries[0].action,
              PlannedAction::skip(SkipReason::archive(zorvik::filekitcore::ArchiveSkipReason::special)));
    EXPECT_EQ(result.entries[1].target, FSPath::local("/t/Docs"));
    EXPECT_EQ(result.entries[1].action,
              PlannedAction::skip(SkipReason::archive(zorvik::filekitcore::ArchiveSkipReason::nameConflict)));
}

}  // namespace ZORVIK_UNITY_ID
