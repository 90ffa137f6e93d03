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
