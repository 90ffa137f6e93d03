// Overwrites that keep the originals they displace for undo, through the real planner and queue
// onto a small loop-mounted ext4 that is nearly full: keeping an original never makes a replace
// fail that succeeds without it, and exactly the rows that could not keep theirs say so.

#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileOps/Engine/EngineFixture.h"
#include "FileOps/Planning/ConflictLedger.h"
#include "FileOps/Planning/Planner.h"
#include "FileOps/Queue/FileOperationQueue.h"
#include "LocalFS/LocalFS.h"
#include "LocalFS/Support/ScratchMount.h"
#include "Platform/TempFolder.h"
#include "VolumeTopology/VolumeTopologyCache.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zorvik::fileops::testing {
namespace ZORVIK_UNITY_ID {

using namespace filekitcore;
namespace stdfs = std::filesystem;
using ScratchMount = localfs::writetests::ScratchMount;

void put(const stdfs::path& path, std::size_t size, char fill) {
    std::ofstream(path, std::ios::binary) << std::string(size, fill);
}
std::string contents(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
std::int64_t freeBytes(const stdfs::path& at) {
    struct statvfs st {};
    if (::statvfs(at.c_str(), &st) != 0) return -1;
    return static_cast<std::int64_t>(st.f_bavail) * static_cast<std::int64_t>(st.f_frsize);
}

TEST(NearlyFullVolume, KeepingOriginalsForUndoNeverFailsAReplaceAndTheRowsThatKeptNoneSaySo) {
    struct Case {
        const char* what;
        std::size_t size;             // of each of the two files, old and new
        std::size_t withoutUndo;      // rows replaced without keeping their original
    };
    constexpr std::int64_t mib = 1 << 20;
    const std::vector<Case> cases = {
        // Keeping a's original would take the room b's new contents need.
        {"two files of 15 MB with 22 MiB free", 15'000'000, 2},
        {"two files of 4 MB with 22 MiB free", 4'000'000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string whyNot;
        auto volume = ScratchMount::make(ScratchMount::Kind::smallExt4, whyNot);
        if (!volume) GTEST_SKIP() << whyNot;
        platform::testing::TempFolder sources;
        const stdfs::path dst = volume->path() / "dst";
        stdfs::create_directories(dst);
        for (auto name : {"a.bin", "b.bin"}) {
            put(dst / name, c.size, 'o');
            // An hour older than the new one: replacing it asks nothing.
            const timespec older[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, (dst / name).c_str(), older, 0), 0);
            put(sources.path() / name, c.size, 'n');
        }
        // Everything but 22 MiB taken by a file of someone else's.
        const std::int64_t spare = freeBytes(volume->path()) - 22 * mib;
        ASSERT_GT(spare, 0);
        {
            const int fd = ::open((volume->path() / "filler").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::posix_fallocate(fd, 0, spare), 0);
            ::close(fd);
        }
        ::sync();

        LedgerScope ledger;
        auto local = std::make_shared<localfs::LocalFS>(std::make_shared<volumetopology::VolumeTopologyCache>());
        auto conflicts = ConflictLedger::make({{ConflictKind::fileCollision, Verdict::replace()}});
        ASSERT_TRUE(conflicts);
        auto plan = Planner::plan({FSPath::local((sources.path() / "a.bin").string()),
                                   FSPath::local((sources.path() / "b.bin").string())},
                                  FSPath::local(dst.string()), OperationKind::copy, *local, "", *conflicts, {}, {}, {});
        ASSERT_TRUE(plan) << plan.error().describe();
        ASSERT_TRUE(plan->isFullyResolved()) << ::testing::PrintToString(plan->unresolvedOperationConflicts)
                                              << ::testing::PrintToString(plan->report.conflicts);

        FileOperationQueue::Settings settings;
        settings.leftovers = ledger.ledger;
        auto queue = FileOperationQueue::make(std::move(settings));
        const JobID id = queue->submit(std::move(*plan), local, {}, UndoPolicy::capture());
        const auto state = queue->awaitCompletion(id);
        const auto summary = queue->summary(id);
        ASSERT_TRUE(summary);
        EXPECT_EQ(summary->done, 2u);
        EXPECT_TRUE(summary->loud.empty()) << ::testing::PrintToString(summary->loud);
        ASSERT_EQ(state, JobState::completed);
        EXPECT_EQ(summary->replacedWithoutUndo, c.withoutUndo);
        for (auto name : {"a.bin", "b.bin"}) EXPECT_TRUE(contents(dst / name) == std::string(c.size, 'n')) << name;
        // Each row that kept no original can be undone no more; each that kept one can.
        const auto journal = queue->journal(id);
        ASSERT_TRUE(journal);
        std::size_t undoable = 0;
        for (const auto& row : journal->results) {
            ASSERT_TRUE(row);
            EXPECT_NE(row->replacedWithoutUndo, row->undo.has_value()) << row->target.posix();
            if (row->undo) ++undoable;
        }
        EXPECT_EQ(undoable, 2 - c.withoutUndo);
        queue.reset();
    }
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::fileops::testing
