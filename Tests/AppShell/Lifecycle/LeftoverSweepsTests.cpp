#include "AppShell/Lifecycle/LeftoverSweeps.h"
#include "Commands/Support/PaneFixture.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileKitCore/Uuid.h"
#include "FileOps/Leftovers/LeftoverLedger.h"
#include "FileOps/Leftovers/LeftoverStartup.h"
#include "FileOps/Leftovers/LeftoverVolumes.h"
#include "Platform/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace zorvik;
using namespace zorvik::appshell;

namespace ZORVIK_UNITY_ID {

class LeftoverSweepsTest : public ::testing::Test {
protected:
    platform::testing::TempFolder temp;
    filekitcore::ManualMainQueue queue;
    filekitcore::WorkerPool workers{"sweep-test", 2};
    std::shared_ptr<fileops::LeftoverLedger> ledger = std::make_shared<fileops::LeftoverLedger>(
        fileops::LeftoverStartup::ledgerRoot(temp.path()), filekitcore::Uuid::random(),
        std::make_shared<fileops::SystemLeftoverVolumes>());
    std::atomic<int> sweepsAsked{0};
    std::function<void()> mounted;
    int notices = 0;

    std::shared_ptr<LeftoverSweeps> make() {
        LeftoverSweeps::Environment e;
        e.ledger = ledger;
        e.lockRoot = fileops::LeftoverStartup::lockRoot(temp.path());
        e.mainQueue = &queue;
        e.workers = &workers;
        e.volumes = [this] {
            ++sweepsAsked;
            return std::make_shared<const fileops::SystemLeftoverVolumes>();
        };
        e.showNotice = [this](const auto&, auto done) {
            ++notices;
            done();
        };
        e.observeMounts = [this](std::function<void()> handler) { mounted = std::move(handler); };
        return LeftoverSweeps::make(std::move(e));
    }
    bool pumpUntil(const std::function<bool()>& done) { return testsupport::pumpQueueUntil(queue, done); }
};

TEST_F(LeftoverSweepsTest, WithoutTheLockNothingIsSweptOrWatched) {
    // Another holder of this owner's lock: the launch sweep cannot take it.
    auto held = fileops::InstanceLock::acquire(fileops::LeftoverStartup::lockRoot(temp.path()), ledger->owner());
    ASSERT_TRUE(held);
    const auto sweeps = make();
    sweeps->start();
    ASSERT_TRUE(pumpUntil([&] { return !sweeps->isSweeping(); }));
    EXPECT_FALSE(sweeps->instanceLock());
    EXPECT_FALSE(ledger->isArmed());
    EXPECT_EQ(sweeps->finishedSweeps(), 0);
    EXPECT_FALSE(mounted) << "no mount observer without the lock";
    EXPECT_EQ(notices, 0);
}

TEST_F(LeftoverSweepsTest, MountsAfterTheLaunchSweepRunOneSweepEachInTurn) {
    const auto sweeps = make();
    sweeps->start();
    ASSERT_TRUE(pumpUntil([&] { return mounted != nullptr; }));
    ASSERT_TRUE(sweeps->instanceLock());
    EXPECT_TRUE(ledger->isArmed());
    EXPECT_EQ(sweeps->finishedSweeps(), 1);

    mounted();
    mounted();
    EXPECT_TRUE(sweeps->isSweeping());
    ASSERT_TRUE(pumpUntil([&] { return sweeps->finishedSweeps() == 3 && !sweeps->isSweeping(); }));
    EXPECT_EQ(sweepsAsked.load(), 3);
}

}  // namespace ZORVIK_UNITY_ID
