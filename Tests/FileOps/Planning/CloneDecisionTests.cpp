#include "FileOps/Planning/CloneDecision.h"
#include "FileOps/Planning/TreeWalker.h"

#include "FileOps/Support/ScriptedTree.h"
#include "LocalFS/LocalFS.h"
#include "LocalFS/Support/ScratchMount.h"
#include "VolumeTopology/VolumeTopologyCache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace zorvik::fileops {
namespace ZORVIK_UNITY_ID {

using namespace filekitcore;
using testsupport::ScriptedTree;

const FSCapabilities cloning{.probed = true, .clone = true, .isLocalMount = true};

PlannedEntry rowOf(const FSPath& source, const FSPath& target, PlannedAction action, FileKind kind = FileKind::file,
                   std::uint32_t flags = 0) {
    FileItem item;
    item.kind = kind;
    item.flags = flags;
    item.physicalSize = 10;
    return {WalkedEntry{item, source, {}, 0}, target, std::move(action), std::nullopt};
}

OperationPlan planOf(OperationKind kind, std::vector<PlannedEntry> rows) {
    OperationPlan plan;
    plan.operation = kind;
    plan.entries = std::move(rows);
    return plan;
}

PlannedEntry copyRow(const std::string& source, const std::string& target, FileKind kind = FileKind::file,
                     std::uint32_t flags = 0) {
    return rowOf(FSPath::local(source), FSPath::local(target), PlannedAction::copyFile(CommitMode::create), kind, flags);
}

TEST(CloneDecision, OneQueryPerFolderPair) {
    ScriptedTree fs;
    fs.answer = cloning;
    std::vector<PlannedEntry> rows;
    for (int i = 0; i < 1000; ++i) {
        const std::string name = "f" + std::to_string(i);
        rows.push_back(copyRow("/s/" + name, "/t/" + name));
    }
    const auto plan = planOf(OperationKind::copy, rows);
    const auto clones = CloneDecision::plannedClones(plan, fs);
    EXPECT_EQ(clones.size(), 1000u);
    EXPECT_EQ(fs.calls("capabilities"), 1);
    EXPECT_EQ(fs.calls("stat"), 0);  // the walk's items are used, not read again
    EXPECT_EQ(plan.writtenBytes(clones), 0);

    for (OperationKind kind : {OperationKind::trash, OperationKind::delete_, OperationKind::rename})
        EXPECT_TRUE(CloneDecision::plannedClones(planOf(kind, rows), fs).empty());
    EXPECT_EQ(fs.calls("capabilities"), 1);
}

TEST(CloneDecision, AsksAgainstTheDeepestFolderThePlanDoesNotCreate) {
    ScriptedTree fs;
    fs.capabilitiesByTarget["/t"] = cloning;  // any other folder answers that it cannot clone
    const auto plan = planOf(
        OperationKind::copy,
        {rowOf(FSPath::local("/s/d"), FSPath::local("/t/d"), PlannedAction::makeDirectory(), FileKind::directory),
         rowOf(FSPath::local("/s/d/e"), FSPath::local("/t/d/e"), PlannedAction::makeDirectory(), FileKind::directory),
         copyRow("/s/d/e/f", "/t/d/e/f"), copyRow("/s/g", "/u/g")});
    EXPECT_EQ(CloneDecision::plannedClones(plan, fs), (RowIndices{2}));
    EXPECT_EQ(CloneDecision::nearestFolder(FSPath::local("/t/d/e/f"), {FSPath::local("/t/d"), FSPath::local("/t/d/e")}),
              FSPath::local("/t"));
    EXPECT_EQ(CloneDecision::nearestFolder(FSPath::local("/"), {}), std::nullopt);
}

TEST(CloneDecision, RowsThatNeverClone) {
    ScriptedTree fs;
    fs.answer = cloning;
    const FSEndpoint server = FSEndpoint::sftp(SFTPConnectionID{});
    const FSEndpoint archive = FSEndpoint::archive(ArchiveID{});
    const auto plan = planOf(
        OperationKind::move,
        {rowOf(FSPath::local("/s/a"), FSPath::local("/t/a"), PlannedAction::move(CommitMode::create)),
         rowOf(FSPath::local("/s/b"), FSPath::local("/t/b"), PlannedAction::move(CommitMode::overwrite)),
         copyRow("/s/c", "/t/c", FileKind::file, FileItem::datalessFlag),
         copyRow("/s/l", "/t/l", FileKind::symlink),
         rowOf(FSPath(server, "/s/d"), FSPath::local("/t/d"), PlannedAction::copyFile(CommitMode::create)),
         rowOf(FSPath::local("/s/e"), FSPath(server, "/t/e"), PlannedAction::copyFile(CommitMode::create)),
         rowOf(FSPath(archive, "/s/f"), FSPath::local("/t/f"), PlannedAction::copyFile(CommitMode::create)),
         rowOf(FSPath::local("/s/g"), FSPath::local("/t/g"), PlannedAction::skip(SkipReason::parentSkipped()))});
    EXPECT_EQ(CloneDecision::plannedClones(plan, fs), (RowIndices{1}));

    fs.answer = FSCapabilities{.probed = false, .clone = true, .isLocalMount = true};
    EXPECT_TRUE(CloneDecision::plannedClones(plan, fs).empty());
    fs.answer = FSCapabilities{.probed = true, .clone = true, .isLocalMount = false};
    EXPECT_TRUE(CloneDecision::plannedClones(plan, fs).empty());
}

TEST(CloneDecision, OneRowReadsTheSourceAgain) {
    ScriptedTree fs;
    fs.answer = cloning;
    const auto row = copyRow("/s/f", "/t/f");
    EXPECT_FALSE(CloneDecision::shouldClone(row, fs));  // the source is gone
    auto item = testsupport::itemNamed("f", FileKind::file, 1, 10);
    fs.setItem(FSPath::local("/s/f"), item);
    EXPECT_TRUE(CloneDecision::shouldClone(row, fs));
    item.flags = FileItem::datalessFlag;  // never on Linux; a cloud placeholder elsewhere
    fs.setItem(FSPath::local("/s/f"), item);
    EXPECT_FALSE(CloneDecision::shouldClone(row, fs));
    EXPECT_FALSE(CloneDecision::shouldClone(copyRow("/f", "/"), fs));  // a target without parent
    EXPECT_FALSE(CloneDecision::shouldClone(FSPath::local("/s/f"), FSPath::local("/t"), FileKind::directory, false, fs));
    EXPECT_TRUE(CloneDecision::shouldClone(FSPath::local("/s/f"), FSPath::local("/t"), FileKind::file, false, fs));
}

// On a volume that really clones (a loop-mounted xfs or btrfs image), every file row clones.
TEST(CloneDecision, RealCloningVolume) {
    std::string whyNot;
    auto mount = localfs::writetests::ScratchMount::make(localfs::writetests::ScratchMount::Kind::cloning, whyNot);
    if (!mount) GTEST_SKIP() << whyNot;
    std::filesystem::create_directories(*mount / "src" / "sub");
    std::filesystem::create_directories(*mount / "dst");
    for (int i = 0; i < 20; ++i) std::ofstream(*mount / "src" / ("f" + std::to_string(i))) << "data " << i;
    std::ofstream(*mount / "src" / "sub" / "g") << "g";
    localfs::LocalFS fs(std::make_shared<volumetopology::VolumeTopologyCache>());
    const FSPath source = FSPath::local((*mount / "src").string());
    const FSPath target = FSPath::local((*mount / "dst").string());
    auto walk = TreeWalker::walk(source, fs);
    ASSERT_TRUE(walk) << walk.error().describe();

    OperationPlan plan;
    plan.operation = OperationKind::copy;
    std::size_t files = 0;
    for (const WalkedEntry& entry : walk->entries) {
        FSPath to = target.appending("src");
        for (const auto& name : entry.relativePath) to = to.appending(name);
        const bool folder = entry.item.kind == FileKind::directory;
        files += folder ? 0 : 1;
        plan.entries.push_back({entry, to,
                                folder ? PlannedAction::makeDirectory() : PlannedAction::copyFile(CommitMode::create),
                                std::nullopt});
    }
    const auto clones = CloneDecision::plannedClones(plan, fs);
    EXPECT_EQ(clones.size(), files);
    EXPECT_EQ(files, 21u);
    // The engine asks for one row once the plan's folders exist.
    std::filesystem::create_directories(*mount / "dst" / "src" / "sub");
    for (std::size_t i : clones) EXPECT_TRUE(CloneDecision::shouldClone(plan.entries[i], fs));
}

}  // namespace
}  // namespace zorvik::fileops
