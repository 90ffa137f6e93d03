// Overwrites of many files that keep the originals they displace for undo, through the real
// planner and queue: the ledger flushes once for a whole group of backups before their renames,
// not once per file, and every original is recorded where it is kept.

#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/Uuid.h"
#include "FileOps/Leftovers/FakeLeftoverVolumes.h"
#include "FileOps/Leftovers/LeftoverLedger.h"
#include "FileOps/Leftovers/LeftoverScope.h"
#include "FileOps/Planning/ConflictLedger.h"
#include "FileOps/Planning/Planner.h"
#include "FileOps/Queue/FileOperationQueue.h"
#include "FileOps/Undo/BackupNames.h"
#include "FileOps/Undo/UndoPlanner.h"
#include "LocalFS/LocalFS.h"
#include "Platform/TempFolder.h"
#include "VolumeTopology/VolumeTopologyCache.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace zorvik::fileops::testing {
namespace ZORVIK_UNITY_ID {

using namespace filekitcore;
namespace stdfs = std::filesystem;

std::string contents(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The undo entries the ledger's files hold, every line of every file.
std::size_t undoLines(const LeftoverLedger& ledger) {
    std::size_t n = 0;
    for (const auto& file : ledger.storedFiles())
        for (const auto& line : LeftoverLedger::lines(file.url).value_or(std::vector<LedgerLine>{}))
            if (line.entry && line.entry->kind == LeftoverKind::undo) ++n;
    return n;
}

TEST(KeptOriginals, ManyOverwritesShareOneFlushOfTheLedgerPerGroupOfBackups) {
    constexpr int files = 130;
    platform::testing::TempFolder temp;
    const stdfs::path sources = temp.path() / "new", dst = temp.path() / "dst";
    stdfs::create_directories(sources);
    stdfs::create_directories(dst);
    const timespec older[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    std::vector<FSPath> picked;
    for (int i = 0; i < files; ++i) {
        const std::string name = "f" + std::to_string(i);
        std::ofstream(sources / name, std::ios::binary) << "new " << i;
        std::ofstream(dst / name, std::ios::binary) << "old " << i;
        // An hour older than the new one: replacing it asks nothing.
        ASSERT_EQ(::utimensat(AT_FDCWD, (dst / name).c_str(), older, 0), 0);
        picked.push_back(FSPath::local((sources / name).string()));
    }

    auto volumes = std::make_shared<FakeLeftoverVolumes>();
    volumes->mounts["/"] = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
    std::atomic<int> flushes{0};
    auto ledger = std::make_shared<LeftoverLedger>(temp.path() / "Leftovers", Uuid::random(), volumes,
                                                   [&](int, LeftoverLedger::DurableSync) { return ++flushes, 0; });
    ledger->arm();
    auto local = std::make_shared<localfs::LocalFS>(std::make_shared<volumetopology::VolumeTopologyCache>());
    auto conflicts = ConflictLedger::make({{ConflictKind::fileCollision, Verdict::replace()}});
    ASSERT_TRUE(conflicts);
    auto plan = Planner::plan(picked, FSPath::local(dst.string()), OperationKind::copy, *local, "", *conflicts, {}, {}, {});
    ASSERT_TRUE(plan) << plan.error().describe();
    ASSERT_TRUE(plan->isFullyResolved());

    FileOperationQueue::Settings settings;
    settings.leftovers = ledger;
    auto queue = FileOperationQueue::make(std::move(settings));
    const JobID id = queue->submit(std::move(*plan), local, {}, UndoPolicy::capture());
    ASSERT_EQ(queue->awaitCompletion(id), JobState::completed);
    const auto journal = queue->journal(id);
    ASSERT_TRUE(journal);

    std::vector<FSPath> backups;
    for (const auto& row : journal->results) {
        ASSERT_TRUE(row);
        ASSERT_TRUE(row->undo) << row->target.posix();
        const auto* restore = std::get_if<UndoStep::RestoreBackup>(&row->undo->value);
        ASSERT_NE(restore, nullptr);
        // The original under its backup name, the new text under the file's, the backup recorded.
        const std::string name = *row->target.lastComponent();
        EXPECT_EQ(contents(restore->backup.posix()), "old " + name.substr(1)) << name;
        EXPECT_EQ(contents(dst / name), "new " + name.substr(1));
        EXPECT_TRUE(ledger->ownRecord(LeftoverKind::undo, restore->backup)) << name;
        backups.push_back(restore->backup);
    }
    if (backups.empty()) GTEST_SKIP() << "this volume keeps no originals for undo";
    ASSERT_EQ(backups.size(), static_cast<std::size_t>(files));
    // The job's file of temporary names, and one file per group of backups recorded ahead.
    const int groups = (files + BackupNames::defaultGroupSize - 1) / BackupNames::defaultGroupSize;
    EXPECT_EQ(flushes.load(), 1 + groups);

    // Each backup's lines leave the ledger with the backup.
    queue.reset();
    {
        TaskContext::Scope scope(TaskContext::current().withValue(LeftoverScope{ledger, nullptr, JobID{1}}));
        for (const auto& backup : backups) UndoPlanner::discard(backup, *local);
    }
    EXPECT_EQ(undoLines(*ledger), 0u);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::fileops::testing
