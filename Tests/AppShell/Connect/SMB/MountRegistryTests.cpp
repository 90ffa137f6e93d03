#include "AppShell/Connect/SMB/ZorvikMountRegistry.h"

#include "AppShell/Connect/SMB/SMBTesting.h"
#include "Support/PrivateMountNamespace.h"

#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using testing::FakeMountTable;
using testing::share;
using Candidates = std::vector<ZorvikMountRegistry::EjectCandidate>;

struct MountRegistry : ::testing::Test {
    std::shared_ptr<FakeMountTable> table = std::make_shared<FakeMountTable>();
    std::shared_ptr<ZorvikMountRegistry> registry = ZorvikMountRegistry::make(table);
};

TEST_F(MountRegistry, CandidatesAreSortedAndNamedForPeople) {
    const auto gvfs = share("/run/user/0/gvfs/smb-share:server=nas,share=team,user=alice", "//alice@nas/Team", 7, 9);
    const auto kernel = share("/media/alice/data", "//alice@nas/data", 3);
    const auto foreign = share("/media/alice/other", "//bob@nas/other", 4);
    table->set({kernel, foreign, gvfs});
    registry->record(gvfs);
    registry->record(kernel);

    EXPECT_EQ(registry->validEntries(*table), (std::vector{kernel, gvfs}));
    EXPECT_EQ(registry->ejectCandidates(*table), (Candidates{{"data", kernel.mountPoint}, {"Team", gvfs.mountPoint}}));
}

TEST_F(MountRegistry, AChangedIdentityIsNotOfferedAndValidateDropsIt) {
    const auto ours = share("/media/alice/data", "//alice@nas/data", 3);
    registry->record(ours);

    struct Case {
        const char* name;
        netshares::MountedShare now;
    };
    const Case cases[] = {
        {"another file-system id", share(ours.mountPoint, ours.mntFrom, 4)},
        {"another mount source", share(ours.mountPoint, "//alice@nas/data2", 3)},
        {"a longer mount point", share(ours.mountPoint + " 1", ours.mntFrom, 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        registry->record(ours);
        table->set({c.now});
        EXPECT_TRUE(registry->ejectCandidates(*table).empty());
        EXPECT_FALSE(registry->validate(ours.mountPoint, *table));
        // validate removed it: the original mount coming back does not revive it.
        table->set({ours});
        EXPECT_TRUE(registry->validEntries(*table).empty());
    }
}

TEST_F(MountRegistry, ValidateForgetAndRecordAgain) {
    const auto a = share("/media/a", "//u@h/a", 1);
    const auto b = share("/media/b", "//u@h/b", 2);
    table->set({a, b});
    registry->record(a);
    registry->record(b);

    EXPECT_TRUE(registry->validate(a.mountPoint, *table));
    // Never recorded: false, and the others stay.
    EXPECT_FALSE(registry->validate("/media/c", *table));
    EXPECT_EQ(registry->validEntries(*table).size(), 2u);

    registry->forget(b.mountPoint);
    EXPECT_EQ(registry->validEntries(*table), std::vector{a});

    // A second record of the same point keeps only the newer identity.
    const auto newer = share(a.mountPoint, a.mntFrom, 11);
    registry->record(newer);
    EXPECT_TRUE(registry->validEntries(*table).empty());
    table->set({newer});
    EXPECT_EQ(registry->validEntries(*table), std::vector{newer});
}

TEST_F(MountRegistry, UnmountEventsPrune) {
    const auto a = share("/media/a", "//u@h/a", 1);
    const auto b = share("/media/b", "//u@h/b", 2);
    table->set({a, b});
    registry->record(a);
    registry->record(b);

    // Pruning reads the registry's own table: an entry that no longer matches goes for good.
    table->set({a});
    registry->unmountNoticed("");
    table->set({a, b});
    EXPECT_EQ(registry->validEntries(*table).size(), 2u) << "an event naming no volume changes nothing";

    table->set({a});
    registry->unmountNoticed(b.mountPoint);
    table->set({a, b});
    EXPECT_EQ(registry->validEntries(*table), std::vector{a});
}

TEST_F(MountRegistry, AKernelUnmountReachesTheRegistryOnTheMainQueue) {
    char pattern[] = "/tmp/zorvik-registry-XXXXXX";
    const std::string point = ::mkdtemp(pattern);
    const bool mounted = zorvik::testsupport::testProgramMountsArePrivate &&
                         ::mount("tmpfs", point.c_str(), "tmpfs", 0, "size=1m") == 0;
    if (!mounted) {
        ::rmdir(point.c_str());
        GTEST_SKIP() << "mounting a tmpfs needs root";
    }
    const auto ours = share(point, "//u@h/a", 1);
    table->set({ours});
    registry->record(ours);

    filekitcore::ManualMainQueue queue;
    registry->observeUnmounts(queue, false);
    table->set({});
    ASSERT_EQ(::umount2(point.c_str(), 0), 0);
    ::rmdir(point.c_str());
    // Asked against a table that still lists it, only a prune can have removed the entry.
    FakeMountTable stale;
    stale.set({ours});
    EXPECT_TRUE(testing::runUntil(queue, [&] { return registry->validEntries(stale).empty(); }));
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
