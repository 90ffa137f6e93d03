#include "FileOps/Leftovers/LeftoverStartup.h"

#include "FileKitCore/AppSupportFolder.h"
#include "FileKitCore/Support/MemoryFileSystem.h"
#include "FileOps/Leftovers/FakeLeftoverVolumes.h"
#include "FileOps/Leftovers/LeftoverLedger.h"
#include "FileOps/Leftovers/LeftoverNotice.h"
#include "FileOps/Leftovers/LockHolderProcess.h"
#include "LocalFS/LocalFS.h"
#include "VolumeTopology/VolumeTopologyCache.h"
#include "LocalFS/Support/AsUser.h"
#include "Platform/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace zorvik::fileops {
namespace ZORVIK_UNITY_ID {

using filekitcore::AppSupportFolder;
using filekitcore::EntryIdentity;
using filekitcore::FSPath;
using filekitcore::Uuid;
namespace fs = std::filesystem;

class LeftoverStartupTest : public ::testing::Test {
protected:
    platform::testing::TempFolder temp;
    fs::path ledgerRoot = LeftoverStartup::ledgerRoot(temp.path());
    fs::path lockRoot = LeftoverStartup::lockRoot(temp.path());
    std::string disk = (temp.path() / "disk").native();
    std::shared_ptr<testing::FakeLeftoverVolumes> volumes = std::make_shared<testing::FakeLeftoverVolumes>();
    std::shared_ptr<localfs::LocalFS> fileSystem = std::make_shared<localfs::LocalFS>(std::make_shared<volumetopology::VolumeTopologyCache>());
    std::shared_ptr<LeftoverLedger> ledger = makeLedger(Uuid::random());

    void SetUp() override { fs::create_directories(disk); }
    std::shared_ptr<LeftoverLedger> makeLedger(const Uuid& owner) const {
        return std::make_shared<LeftoverLedger>(ledgerRoot, owner, volumes, [](int, LeftoverLedger::DurableSync) { return 0; });
    }
    // A temporary of another launch, recorded by it while it was armed.
    std::string leaveTemporary(const Uuid& owner, const std::string& name) {
        const std::string path = disk + "/" + name;
        std::ofstream(path) << "x";
        auto other = makeLedger(owner);
        other->arm();
        const auto identity = EntryIdentity::of(*fileSystem->stat(FSPath::local(path)));
        EXPECT_TRUE(other->record(LeftoverEntry{LeftoverKind::temp, VolumeKey::plain(path), std::nullopt, identity, owner, false, std::nullopt}));
        return path;
    }
};

TEST_F(LeftoverStartupTest, FoldersLieInTheApplicationsFolder) {
    EXPECT_EQ(ledgerRoot, AppSupportFolder::url(temp.path()) / "Leftovers");
    EXPECT_EQ(lockRoot, AppSupportFolder::url(temp.path()) / "Instances");
}

TEST_F(LeftoverStartupTest, TheLaunchLocksArmsAndSweepsOnlyOwnersThatAreGone) {
    const Uuid crashed = Uuid::random();
    const std::string left = leaveTemporary(crashed, ".zorv-0123456789abcdef.tmp");
    const Uuid running = Uuid::random();
    testing::LockHolderProcess other(lockRoot, running);
    ASSERT_TRUE(other.waitUntilLocked()) << "the lock holder did not report its lock";
    const std::string othersTemp = leaveTemporary(running, ".zorv-fedcba9876543210.tmp");

    const auto launch = LeftoverStartup::run(ledger, lockRoot, fileSystem, volumes);
    ASSERT_TRUE(launch.lock);
    EXPECT_EQ(launch.lock->id(), ledger->owner());
    EXPECT_TRUE(ledger->isArmed());
    EXPECT_EQ(launch.report.removed, 1);
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::exists(othersTemp));  // its owner still holds its lock

    // Killed, as by a crash: the next sweep (after a mount, say) handles its records.
    other.kill();
    const auto report = LeftoverStartup::sweep(ledger, lockRoot, fileSystem, volumes);
    EXPECT_EQ(report.removed, 1);
    EXPECT_FALSE(fs::exists(othersTemp));
    EXPECT_TRUE(fs::exists(lockRoot / InstanceLock::fileName(ledger->owner())));
}

TEST_F(LeftoverStartupTest, AServerSweepRunsOnceTheLaunchHasArmedTheLedger) {
    const LeftoverServer server{"sftp://anna@nas:22", {"nas ssh-ed25519 AAAA"}};
    const filekitcore::SFTPConnectionID connection;
    auto remote = std::make_shared<testsupport::MemoryFileSystem>();
    remote->putFile(FSPath(filekitcore::FSEndpoint::sftp(connection), "/home/anna/new.txt"), "");
    const auto item = *remote->stat(FSPath(filekitcore::FSEndpoint::sftp(connection), "/home/anna/new.txt"));
    auto crashed = makeLedger(Uuid::random());
    crashed->arm();
    ASSERT_TRUE(crashed->record(LeftoverEntry{LeftoverKind::probe,
                                              VolumeKey::server(server.source, "/home/anna/new.txt", server.sortedHostKeys()),
                                              std::nullopt, EntryIdentity::of(item), crashed->owner(), false, std::nullopt}));

    EXPECT_EQ(LeftoverStartup::sweepServer(ledger, lockRoot, remote, connection, server), 0);  // not armed yet
    EXPECT_EQ(remote->calls("stat"), 1);
    const auto launch = LeftoverStartup::run(ledger, lockRoot, fileSystem, volumes);
    ASSERT_TRUE(launch.lock);
    EXPECT_EQ(launch.report.waiting, 1);  // the launch sweep never reaches a server
    EXPECT_EQ(LeftoverStartup::sweepServer(ledger, lockRoot, remote, connection, server), 1);
    EXPECT_FALSE(remote->get(FSPath(filekitcore::FSEndpoint::sftp(connection), "/home/anna/new.txt")));
}

TEST_F(LeftoverStartupTest, WithoutTheLockNothingIsArmedOrSwept) {
    const std::string left = leaveTemporary(Uuid::random(), ".zorv-0123456789abcdef.tmp");
    std::ofstream(temp.path() / "not-a-folder") << "x";
    const auto launch = LeftoverStartup::run(ledger, temp.path() / "not-a-folder" / "Instances", fileSystem, volumes);
    EXPECT_FALSE(launch.lock);
    EXPECT_EQ(launch.report, SweepReport{});
    EXPECT_FALSE(ledger->isArmed());
    EXPECT_TRUE(fs::exists(left));
    EXPECT_EQ(LeftoverStartup::sweepServer(ledger, lockRoot, fileSystem, filekitcore::SFTPConnectionID(), LeftoverServer{}), 0);
}

// A lock folder that can be written but not listed: the lock is taken and kept, nothing swept.
TEST_F(LeftoverStartupTest, AnUnlistableLockFolderKeepsTheLockAndSweepsNothing) {
    const std::string left = leaveTemporary(Uuid::random(), ".zorv-0123456789abcdef.tmp");
    fs::create_directories(lockRoot);
    ASSERT_EQ(::chmod(lockRoot.c_str(), 0300), 0);
    auto body = [&] {
        const auto launch = LeftoverStartup::run(ledger, lockRoot, fileSystem, volumes);
        if (!launch.lock || !ledger->isArmed()) return 1;
        if (!(launch.report == SweepReport{})) return 2;
        return fs::exists(left) ? 0 : 3;
    };
    if (::geteuid() == 0) {
        // Root lists any folder: run the launch as an unprivileged user in a child process.
        ASSERT_EQ(::chown(lockRoot.c_str(), localfs::writetests::nobodyUser, localfs::writetests::nobodyGroup), 0);
        for (auto folder = lockRoot.parent_path(); folder != temp.path().parent_path(); folder = folder.parent_path())
            ::chmod(folder.c_str(), 0711);
        EXPECT_EQ(localfs::writetests::runAsUser(localfs::writetests::nobodyUser, localfs::writetests::nobodyGroup, body), 0);
    } else {
        EXPECT_EQ(body(), 0);
    }
    ::chmod(lockRoot.c_str(), 0700);
}

TEST(LeftoverNoticeText, OneSectionPerPathListInAFixedOrder) {
    const FSPath a = FSPath::local("/media/anna/USB/a (vorher).txt");
    const FSPath b = FSPath::local("/home/anna/b.txt");
    const FSPath c = FSPath::local("/home/anna/gone/.zorv-rn-1");
    const std::string visible = "Diese Einträge lagen versteckt und liegen jetzt sichtbar daneben:";
    const std::string restored = "Diese Einträge tragen wieder ihren Namen:";
    const std::string missing =
        "Diese versteckten Einträge lagen in einem Ordner, den es unter diesem Pfad nicht mehr gibt. Wurde er umbenannt "
        "oder verschoben, liegen sie dort weiter versteckt (hier mit ihrem alten Pfad):";

    EXPECT_FALSE(LeftoverNotice::text(SweepReport{{}, {}, 3, 2, {}, {}}));

    const auto one = LeftoverNotice::text(SweepReport{{}, {b}, 0, 0, {}, {}});
    ASSERT_TRUE(one);
    EXPECT_EQ(one->title, "Reste eines früheren Laufs");
    EXPECT_EQ(one->message, restored + "\n/home/anna/b.txt");

    const auto two = LeftoverNotice::text(SweepReport{{a, a}, {}, 1, 0, {c}, {}});
    ASSERT_TRUE(two);
    EXPECT_EQ(two->message, visible + "\n" + a.posix() + "\n" + a.posix() + "\n\n" + missing + "\n" + c.posix());

    const auto three = LeftoverNotice::text(SweepReport{{a}, {b}, 0, 0, {c}, {}});
    ASSERT_TRUE(three);
    EXPECT_EQ(three->message,
              visible + "\n" + a.posix() + "\n\n" + restored + "\n" + b.posix() + "\n\n" + missing + "\n" + c.posix());

    // An interrupted rename says so, and names what it left, before the missing folders.
    const FSPath d = FSPath::local("/home/anna/n00000 (beiseitegelegt)");
    const std::string interrupted = "Ein Umbenennen wurde unterbrochen. Der alte Name dieser Einträge war schon an einen "
                                    "anderen Eintrag vergeben; sie liegen jetzt unter diesem Namen:";
    const auto alone = LeftoverNotice::text(SweepReport{{}, {}, 0, 0, {}, {d}});
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->message, interrupted + "\n" + d.posix());
    const auto four = LeftoverNotice::text(SweepReport{{}, {b}, 0, 0, {c}, {d}});
    ASSERT_TRUE(four);
    EXPECT_EQ(four->message,
              restored + "\n" + b.posix() + "\n\n" + interrupted + "\n" + d.posix() + "\n\n" + missing + "\n" + c.posix());
}

}  // namespace
}  // namespace zorvik::fileops
