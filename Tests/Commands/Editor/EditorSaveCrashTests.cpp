// A new file saved by the editor on a volume without exclusive rename or hard links, killed with
// SIGKILL while an empty placeholder holds the chosen name: the next launch's sweep leaves no
// empty file under that name, and the new text it had written is shown beside it, not hidden.

#include "FileKitCore/Uuid.h"
#include "Support/BuildPaths.h"
#include "Support/ChildOutput.h"
#include "FileOps/Leftovers/LeftoverLedger.h"
#include "FileOps/Leftovers/LeftoverStartup.h"
#include "FileOps/Leftovers/LeftoverVolumes.h"
#include "LocalFS/LocalFS.h"
#include "Platform/TempFolder.h"
#include "VolumeTopology/VolumeTopologyCache.h"

#include <gtest/gtest.h>

#ifdef ZORVIK_HAVE_FUSE3
#define FUSE_USE_VERSION 312
#include <fuse3/fuse.h>
#include "Support/FuseMount.h"
#include "Support/PassThroughFuse.h"
#endif

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace zorvik::commands {
namespace ZORVIK_UNITY_ID {

namespace fs = std::filesystem;

// Runs the child until it names its point, kills it and reaps it; answers the line it wrote.
std::string killAtPoint(const fs::path& target, const fs::path& support, const std::string& point) {
    return testsupport::childOutput({ZORVIK_EDITOR_SAVE_CHILD, target.string(), support.string(), point}, true);
}

TEST(EditorSaveCrash, AKilledNewFileLeavesNoEmptyFileUnderItsName) {
#ifndef ZORVIK_HAVE_FUSE3
    GTEST_SKIP() << "built without libfuse3";
#else
    for (const std::string point : {"made", "claimed"}) {
        SCOPED_TRACE(point);
        platform::testing::TempFolder work;
        platform::testing::TempFolder support;
        const fs::path volume = work.path() / "vol";
        const fs::path store = work.path() / "store";
        fs::create_directories(volume);
        fs::create_directories(store);
        testsupport::passthrough::backing = store.string();
        auto fuse = std::make_unique<testsupport::FuseMount>(
            volume.string(), testsupport::passthrough::operationsRemovingAtOnce(), nullptr);
        if (!fuse->mounted()) GTEST_SKIP() << "cannot mount a FUSE file system here";

        const fs::path target = volume / "Neu.txt";
        ASSERT_EQ(killAtPoint(target, support.path(), point), point + "\n");
        ASSERT_TRUE(fs::exists(target));
        ASSERT_EQ(fs::file_size(target), 0u);  // the placeholder

        auto volumes = std::make_shared<fileops::SystemLeftoverVolumes>();
        auto local = std::make_shared<localfs::LocalFS>(std::make_shared<volumetopology::VolumeTopologyCache>());
        auto ledger = std::make_shared<fileops::LeftoverLedger>(fileops::LeftoverStartup::ledgerRoot(support.path()),
                                                                filekitcore::Uuid::random(), volumes);
        const auto launch =
            fileops::LeftoverStartup::run(ledger, fileops::LeftoverStartup::lockRoot(support.path()), local, volumes);
        ASSERT_TRUE(launch.lock);
        EXPECT_FALSE(fs::exists(target)) << "an empty file stands under the chosen name";
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(volume)) names.push_back(entry.path().filename().string());
        ASSERT_EQ(names, std::vector<std::string>{"Neu (beiseitegelegt).txt"});
        EXPECT_EQ(fs::file_size(volume / names.front()), std::uintmax_t{1} << 20);
        fuse.reset();
    }
#endif
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::commands
