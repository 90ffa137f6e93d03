// The per-job memo of volume facts: what it keeps, what it asks again, and that the local
// backend's write side fills and reads it while it is bound.

#include "FileKitCore/Concurrency/TaskContext.h"
#include "LocalFS/LocalFS.h"
#include "LocalFS/VolumeMemo.h"
#include "VolumeTopology/TopologyError.h"
#include "VolumeTopology/VolumeTopologyCache.h"

#include "Platform/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

using namespace zorvik::filekitcore;
using namespace zorvik::localfs;
using namespace zorvik::volumetopology;

namespace ZORVIK_UNITY_ID {

VolumeInfo volume(bool probed, bool resolved) {
    VolumeInfo info;
    info.mount.mountPoint = FSPath::local("/v");
    info.capabilitiesProbed = probed;
    info.deviceResolved = resolved;
    return info;
}

TEST(VolumeMemo, KeepsCompleteAnswersPerCacheAndPathAndAsksAgainForTheRest) {
    VolumeMemo memo;
    const auto* cacheA = reinterpret_cast<const VolumeTopologyCache*>(0x10);
    const auto* cacheB = reinterpret_cast<const VolumeTopologyCache*>(0x20);
    struct Case {
        const char* name;
        VolumeMemo::Info answer;
        int asksForThree;
    };
    const Case cases[] = {
        {"complete", volume(true, true), 1},
        {"capabilities not probed", volume(false, true), 3},
        {"device not resolved", volume(true, false), 3},
        {"error", std::unexpected(AnyError(TopologyError::timedOut("/x"))), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FSPath folder = FSPath::local(std::string("/v/") + c.name);
        int asked = 0;
        for (int i = 0; i < 3; ++i) {
            auto got = memo.info(cacheA, folder, [&] {
                ++asked;
                return c.answer;
            });
            EXPECT_EQ(got.has_value(), c.answer.has_value());
        }
        EXPECT_EQ(asked, c.asksForThree);
    }
    // Another cache, or another folder, is asked on its own.
    int asked = 0;
    auto count = [&] {
        ++asked;
        return VolumeMemo::Info(volume(true, true));
    };
    memo.info(cacheB, FSPath::local("/v/complete"), count);
    memo.info(cacheA, FSPath::local("/v/other"), count);
    EXPECT_EQ(asked, 2);

    int decided = 0;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(memo.pairClones(FSPath::local("/s"), FSPath::local("/t"), [&] { return ++decided, true; }));
        EXPECT_FALSE(memo.pairClones(FSPath::local("/s"), FSPath::local("/u"), [&] { return ++decided, false; }));
    }
    EXPECT_EQ(decided, 2);

    // Read access: granted is kept, denied is asked again.
    int checked = 0;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(memo.folderReadable(FSPath::local("/r"), [&] { return ++checked, true; }));
        EXPECT_FALSE(memo.folderReadable(FSPath::local("/d"), [&] { return ++checked, false; }));
    }
    EXPECT_EQ(checked, 4);
}

TEST(VolumeMemo, StatAsksAFolderForReadAccessOncePerBoundMemoAndAnswersAsWithout) {
    zorvik::platform::testing::TempFolder temp;
    LocalFS fs(std::make_shared<VolumeTopologyCache>());
    std::filesystem::create_directory(temp.path() / "folder");
    std::ofstream(temp.path() / "folder" / "a") << "a";
    std::ofstream(temp.path() / "plain") << "not a folder";
    const FSPath folder = FSPath::local((temp.path() / "folder").string());
    const FSPath paths[] = {folder.appending("a"), folder.appending("missing"),
                            FSPath::local((temp.path() / "plain" / "x").string()),
                            FSPath::local((temp.path() / "gone" / "x").string())};
    std::vector<FSResult<FileItem>> unbound;
    for (const auto& path : paths) unbound.push_back(fs.stat(path));
    ASSERT_TRUE(unbound[0]);

    auto memo = std::make_shared<VolumeMemo>();
    {
        TaskContext::Scope scope(TaskContext::current().withValue(memo));
        for (int round = 0; round < 2; ++round)
            for (std::size_t i = 0; i < std::size(paths); ++i) {
                SCOPED_TRACE(paths[i].posix());
                auto bound = fs.stat(paths[i]);
                ASSERT_EQ(bound.has_value(), unbound[i].has_value());
                if (bound) EXPECT_EQ(bound->id, unbound[i]->id);
                else EXPECT_EQ(bound.error(), unbound[i].error());
            }
    }
    int checked = 0;
    EXPECT_TRUE(memo->folderReadable(folder, [&] { return ++checked, false; }));
    EXPECT_EQ(checked, 0) << "the stat kept the folder's granted read access in the bound memo";
    EXPECT_FALSE(memo->folderReadable(FSPath::local((temp.path() / "gone").string()), [&] { return ++checked, false; }));
    EXPECT_EQ(checked, 1) << "a folder that could not be read is not kept";
}

TEST(VolumeMemo, TheWriteSideOfACopyFillsTheBoundMemoAndLeavesAnUnboundOneAlone) {
    zorvik::platform::testing::TempFolder temp;
    auto topology = std::make_shared<VolumeTopologyCache>();
    LocalFS fs(topology);
    const FSPath folder = FSPath::local(temp.path().string());
    auto direct = topology->infoOfEntry(folder);
    if (!direct || !direct->capabilitiesProbed || !direct->deviceResolved)
        GTEST_SKIP() << "the volume of the temporary folder is not completely known here";
    std::ofstream(temp.path() / "source") << "contents";
    const FSPath source = FSPath::local((temp.path() / "source").string());

    auto unbound = std::make_shared<VolumeMemo>();
    ASSERT_TRUE(fs.copyContents(source, folder.appending(".zorv-a.tmp"), {}));
    ASSERT_TRUE(fs.commit(folder.appending(".zorv-a.tmp"), folder.appending("a"), CommitMode::create,
                          Durability::standard));

    auto memo = std::make_shared<VolumeMemo>();
    {
        TaskContext::Scope scope(TaskContext::current().withValue(memo));
        ASSERT_TRUE(fs.copyContents(source, folder.appending(".zorv-b.tmp"), {}));
        ASSERT_TRUE(fs.commit(folder.appending(".zorv-b.tmp"), folder.appending("b"), CommitMode::create,
                              Durability::standard));
    }
    EXPECT_TRUE(std::filesystem::exists(temp.path() / "b"));
    int asked = 0;
    auto ask = [&] {
        ++asked;
        return topology->infoOfEntry(folder);
    };
    auto kept = memo->info(topology.get(), folder, ask);
    ASSERT_TRUE(kept);
    EXPECT_EQ(asked, 0) << "the copy looked the folder's volume up through the bound memo";
    EXPECT_EQ(*kept, *direct);
    unbound->info(topology.get(), folder, ask);
    EXPECT_EQ(asked, 1);
}

}  // namespace ZORVIK_UNITY_ID
