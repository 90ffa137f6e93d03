#include "FileOps/Leftovers/LeftoverJob.h"

#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileKitCore/Concurrency/OneShot.h"
#include "FileKitCore/FileSystem.h"
#include "FileOps/Leftovers/FakeLeftoverVolumes.h"
#include "FileOps/Leftovers/LeftoverLedger.h"
#include "FileOps/Leftovers/LeftoverReservations.h"
#include "FileOps/Leftovers/LeftoverScope.h"
#include "LocalFS/LocalFS.h"
#include "Platform/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace zorvik::fileops {
namespace ZORVIK_UNITY_ID {

using filekitcore::ArchiveID;
using filekitcore::FSEndpoint;
using filekitcore::FSPath;
using filekitcore::SFTPConnectionID;
using filekitcore::TaskContext;
using filekitcore::Uuid;
using Sync = LeftoverLedger::DurableSync;

const std::string kUUID_A = "0C7A5E19-2B84-4F3D-9A61-E58D4C2B7F03";
const std::string kUUID_B = "1A2B-3C4D";

class LeftoverJobTest : public ::testing::Test {
protected:
    platform::testing::TempFolder temp;
    std::string tmp = temp.path().native();
    std::shared_ptr<testing::FakeLeftoverVolumes> volumes = std::make_shared<testing::FakeLeftoverVolumes>();
    // Headers on the ledger's own device flush with a barrier; "full" ones fail, so a volume on
    // another device (below /proc) cannot get its header written.
    std::shared_ptr<LeftoverLedger> ledger = std::make_shared<LeftoverLedger>(
        temp.path() / "Leftovers", Uuid::random(), volumes, [](int, Sync strength) { return strength == Sync::full ? EIO : 0; });

    void SetUp() override {
        volumes->mounts[tmp] = kUUID_A;
        volumes->mounts["/proc"] = kUUID_B;
        ledger->arm();
    }
    LedgerLine::JobHeader header(const JobRecord& record) {
        const auto lines = LeftoverLedger::lines(record.file);
        EXPECT_TRUE(lines && lines->size() == 1 && (*lines)[0].job);
        return lines && !lines->empty() && (*lines)[0].job ? *(*lines)[0].job : LedgerLine::JobHeader{};
    }
};

TEST_F(LeftoverJobTest, FoldersOfOneVolumeShareAHeaderAndTheMemoSavesLookups) {
    std::filesystem::create_directories(temp.path() / "x" / "y");
    volumes->missing.insert(tmp + "/new/deeper");  // not made yet
    volumes->missing.insert(tmp + "/new");
    const std::vector<FSPath> folders{FSPath::local(tmp + "/x"), FSPath::local(tmp + "/x/y"),
                                      FSPath(FSEndpoint::archive(ArchiveID()), "/inside")};
    const auto job = LeftoverJob::begin(folders, *ledger);
    ASSERT_TRUE(job);
    EXPECT_EQ(volumes->lookups, 1);  // x/y is derived from x
    ASSERT_EQ(job->records().size(), 1u);
    const auto h = header(job->records()[0]);
    EXPECT_EQ(h.folders, (std::vector<std::string>{"x", "x/y"}));
    EXPECT_EQ(h.volume.uuid, kUUID_A);
    EXPECT_EQ(h.volume.absolutePath, tmp);
    EXPECT_EQ(h.token, tokenText(job->token()));
    EXPECT_EQ(h.owner, ledger->owner());
    EXPECT_TRUE(job->covers(folders[1]));
    EXPECT_FALSE(job->covers(folders[2]));

    volumes->lookups = 0;
    const auto fresh = LeftoverJob::begin({FSPath::local(tmp + "/new/deeper")}, *ledger);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(volumes->lookups, 3);  // deeper, new, then the existing folder above
    EXPECT_EQ(header(fresh->records()[0]).folders, std::vector<std::string>{"new/deeper"});

    // Siblings below a folder that does not exist yet take its derived key; a mounted folder
    // beside the existing one above is still looked up.
    volumes->missing.insert(tmp + "/new/other");
    volumes->mounts[tmp + "/vol2"] = "5D2B1C3A-8E4F-4A6B-B7C8-9D0E1F2A3B4C";
    volumes->lookups = 0;
    const auto siblings = LeftoverJob::begin(
        {FSPath::local(tmp + "/new/deeper"), FSPath::local(tmp + "/new/other"), FSPath::local(tmp + "/vol2")}, *ledger);
    ASSERT_TRUE(siblings);
    EXPECT_EQ(volumes->lookups, 4);  // deeper, new, the folder above, then vol2
    ASSERT_EQ(siblings->records().size(), 2u);
    EXPECT_EQ(header(siblings->records()[0]).folders, (std::vector<std::string>{"new/deeper", "new/other"}));
    EXPECT_EQ(header(siblings->records()[1]).volume.uuid, "5D2B1C3A-8E4F-4A6B-B7C8-9D0E1F2A3B4C");

    // New folders beside each other in an existing one: that folder is asked about once.
    volumes->missing.insert(tmp + "/x/p");
    volumes->missing.insert(tmp + "/x/q");
    volumes->lookups = 0;
    const auto besides = LeftoverJob::begin({FSPath::local(tmp + "/x/p"), FSPath::local(tmp + "/x/q")}, *ledger);
    ASSERT_TRUE(besides);
    EXPECT_EQ(volumes->lookups, 3);  // p, x, then q
    EXPECT_EQ(header(besides->records()[0]).folders, (std::vector<std::string>{"x/p", "x/q"}));

    // Folders the job makes itself lie on the volume of the folder they are made in: only that
    // folder is asked about, and the header is the same.
    volumes->lookups = 0;
    const std::vector<FSPath> made{FSPath::local(tmp + "/x/p"), FSPath::local(tmp + "/x/q")};
    const auto making = LeftoverJob::begin(made, *ledger, {made.begin(), made.end()});
    ASSERT_TRUE(making);
    EXPECT_EQ(volumes->lookups, 1);  // x
    EXPECT_EQ(header(making->records()[0]).folders, header(besides->records()[0]).folders);
    EXPECT_EQ(header(making->records()[0]).volume, header(besides->records()[0]).volume);
}

TEST_F(LeftoverJobTest, TwoVolumesGiveTwoHeadersWithOneTokenAndAFailedHeaderUncoversItsFolders) {
    volumes->mounts[tmp + "/vol2"] = "5D2B1C3A-8E4F-4A6B-B7C8-9D0E1F2A3B4C";
    const std::vector<FSPath> folders{FSPath::local(tmp + "/a"), FSPath::local(tmp + "/vol2/b"), FSPath::local("/proc/c")};
    const auto job = LeftoverJob::begin(folders, *ledger);
    ASSERT_TRUE(job);
    ASSERT_EQ(job->records().size(), 2u);
    EXPECT_EQ(job->records()[0].token, job->records()[1].token);
    EXPECT_EQ(header(job->records()[0]).token, header(job->records()[1]).token);
    EXPECT_EQ(job->records()[1].volume.absolutePath, tmp + "/vol2");
    EXPECT_TRUE(job->covers(folders[0]));
    EXPECT_TRUE(job->covers(folders[1]));
    EXPECT_FALSE(job->covers(folders[2]));  // its header could not be written

    EXPECT_FALSE(LeftoverJob::begin({FSPath::local("/proc/c")}, *ledger));  // no header at all
    EXPECT_FALSE(LeftoverJob::begin({FSPath(FSEndpoint::sftp(SFTPConnectionID()), "/srv")}, *ledger));  // server unknown
}

TEST_F(LeftoverJobTest, ServerFoldersAreCoveredWhenTheLedgerKnowsTheServer) {
    const SFTPConnectionID connection;
    ledger = std::make_shared<LeftoverLedger>(temp.path() / "Leftovers", Uuid::random(), volumes, [](int, Sync) { return 0; });
    ledger->arm();
    ledger->resolveServers([](const SFTPConnectionID&) { return LeftoverServer{"sftp://ann@host:22", {"k2", "k1"}}; });
    const FSPath folder(FSEndpoint::sftp(connection), "/home/ann/up");
    const auto job = LeftoverJob::begin({folder}, *ledger);
    ASSERT_TRUE(job);
    const auto h = header(job->records()[0]);
    EXPECT_EQ(h.volume, VolumeKey::server("sftp://ann@host:22", "/", std::vector<std::string>{"k1", "k2"}));
    EXPECT_EQ(h.folders, std::vector<std::string>{"home/ann/up"});
    EXPECT_EQ(job->serverConnections(), std::unordered_set{connection});
}

TEST_F(LeftoverJobTest, FinishDiscardsTheHeadersOrParksThemWhenSomethingWasLeftBehind) {
    const auto done = LeftoverJob::begin({FSPath::local(tmp + "/a")}, *ledger);
    ASSERT_TRUE(done);
    done->finish(*ledger);
    EXPECT_FALSE(std::filesystem::exists(done->records()[0].file));

    const auto stuck = LeftoverJob::begin({FSPath::local(tmp + "/a")}, *ledger);
    ASSERT_TRUE(stuck);
    stuck->markLeftBehind();
    stuck->finish(*ledger);
    EXPECT_TRUE(std::filesystem::exists(stuck->records()[0].file));
    EXPECT_TRUE(ledger->isParked(stuck->records()[0].file));
}

TEST_F(LeftoverJobTest, TheScopeTravelsWithTheTaskContext) {
    EXPECT_FALSE(LeftoverScope::current());
    const auto job = LeftoverJob::begin({FSPath::local(tmp + "/a")}, *ledger);
    auto seen = std::make_shared<filekitcore::OneShot<std::optional<LeftoverScope>>>();
    {
        TaskContext::Scope bound(TaskContext::current().withValue(LeftoverScope{ledger, job, JobID{3}}));
        filekitcore::WorkerPool pool("zorvik.lotest", 1);
        pool.submit([seen] { seen->resume(LeftoverScope::current()); });
        const auto inWorker = seen->wait();
        ASSERT_TRUE(inWorker);
        EXPECT_EQ(inWorker->ledger, ledger);
        EXPECT_EQ(inWorker->job, job);
        EXPECT_EQ(inWorker->jobID, JobID{3});
    }
    EXPECT_FALSE(LeftoverScope::current());
}

// MARK: Reservations

class ProbeReservationsTest : public LeftoverJobTest {
protected:
    std::unique_ptr<LeftoverReservations> inScope(const FSPath& target) {
        TaskContext::Scope bound(TaskContext::current().withValue(LeftoverScope{ledger, nullptr, std::nullopt}));
        return LeftoverReservations::make(target);
    }
    FSPath makeProbe(const std::string& relative) {
        const auto path = temp.path() / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path).flush();
        return FSPath::local(path.native());
    }
};

TEST_F(ProbeReservationsTest, OnlyLocalTargetsInAScopeGetReservations) {
    EXPECT_FALSE(LeftoverReservations::make(FSPath::local(tmp)));  // no scope
    EXPECT_FALSE(inScope(FSPath(FSEndpoint::sftp(SFTPConnectionID()), "/srv")));
    EXPECT_FALSE(inScope(FSPath(FSEndpoint::archive(ArchiveID()), "/a")));
    EXPECT_TRUE(inScope(FSPath::local(tmp)));
}

TEST_F(ProbeReservationsTest, ProbesBelowTheTargetAreAppendedToOneHeader) {
    const FSPath target = FSPath::local(tmp + "/target");
    std::filesystem::create_directories(temp.path() / "target");
    auto reservations = inScope(target);
    ASSERT_TRUE(reservations);
    localfs::LocalFS fs(nullptr);

    reservations->prepare();
    std::filesystem::create_directories(temp.path() / "target/sub/deeper");
    const FSPath one = FSPath::local(tmp + "/target/IMG_2041.jpg");
    ASSERT_TRUE(reservations->createProbe(one, fs));
    const FSPath two = FSPath::local(tmp + "/target/sub/deeper/x");
    ASSERT_TRUE(reservations->createProbe(two, fs));
    const auto identity = filekitcore::EntryIdentity::of(*fs.stat(one));
    reservations->reserve(target, identity);                          // the target itself: no key
    reservations->reserve(FSPath::local(tmp + "/targetx"), identity);  // beside it: no key

    const auto files = ledger->storedFiles();
    ASSERT_EQ(files.size(), 1u);  // one header, whatever the number of probes
    const auto lines = LeftoverLedger::lines(files[0].url);
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 3u);
    EXPECT_TRUE((*lines)[0].job->folders.empty());
    EXPECT_EQ((*lines)[0].job->volume.absolutePath, tmp);
    EXPECT_EQ((*lines)[0].job->volume.relativePath, "");
    EXPECT_EQ((*lines)[1].reservation->location.relativePath, "target/IMG_2041.jpg");
    EXPECT_EQ((*lines)[1].reservation->identity, filekitcore::EntryIdentity::of(*fs.stat(one)));
    EXPECT_EQ((*lines)[2].reservation->location.relativePath, "target/sub/deeper/x");
    EXPECT_EQ((*lines)[2].reservation->location.absolutePath, tmp + "/target/sub/deeper/x");

    const auto record = reservations->takeRecord();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->file, files[0].url);
    EXPECT_FALSE(reservations->takeRecord());
}

TEST_F(ProbeReservationsTest, AFailedPrepareIsFinal) {
    volumes->missing.insert(tmp + "/target");
    auto reservations = inScope(FSPath::local(tmp + "/target"));
    ASSERT_TRUE(reservations);
    localfs::LocalFS fs(nullptr);
    reservations->prepare();
    volumes->missing.clear();
    reservations->prepare();  // does not try again
    std::filesystem::create_directories(temp.path() / "target");
    EXPECT_TRUE(reservations->createProbe(FSPath::local(tmp + "/target/p"), fs));  // made, but not recorded
    EXPECT_TRUE(ledger->storedFiles().empty());
    EXPECT_FALSE(reservations->takeRecord());
}

}  // namespace
}  // namespace zorvik::fileops
