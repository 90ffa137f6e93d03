#include "FileOps/Engine/ExecutionEngine.h"

#include "FileOps/Engine/EngineFixture.h"

#include <gtest/gtest.h>

#include <atomic>

namespace zorvik::fileops {
namespace ZORVIK_UNITY_ID {

using namespace filekitcore;

// The volume of a job's folders is looked up once, not once per row.
TEST(VolumeLookups, ManyRowsIntoOneFolderLookUpTheVolumeAHandfulOfTimes) {
    platform::testing::TempFolder temp;
    std::atomic<int> lookups{0};
    auto topology = std::make_shared<volumetopology::VolumeTopologyCache>(
        volumetopology::VolumeTopologyCache::observedMountResolver([&](const FSPath&) { ++lookups; }));
    localfs::LocalFS fs(topology);
    std::filesystem::create_directories(temp.path() / "src");
    std::filesystem::create_directories(temp.path() / "dst");
    constexpr int rows = 1000;
    for (int i = 0; i < rows; ++i) std::ofstream(temp.path() / "src" / std::to_string(i)) << i;

    int done = 0;
    for (int i = 0; i < rows; ++i) {
        const FSPath source = FSPath::local((temp.path() / "src" / std::to_string(i)).string());
        const PlannedEntry row{WalkedEntry{*fs.stat(source), source, {}, 0},
                               FSPath::local((temp.path() / "dst" / std::to_string(i)).string()),
                               PlannedAction::copyFile(CommitMode::create), std::nullopt};
        done += ExecutionEngine::execute(row, fs, UndoPolicy::capture()).state == EntryState::done();
    }
    EXPECT_EQ(done, rows);
    EXPECT_LE(lookups.load(), 8) << "mount lookups for " << rows << " rows";
}

}  // namespace
}  // namespace zorvik::fileops
