#include "FileOps/Leftovers/LeftoverServerSweep.h"

#include "FileKitCore/Support/MemoryFileSystem.h"
#include "FileOps/Leftovers/FakeLeftoverVolumes.h"
#include "FileOps/Leftovers/LeftoverLedger.h"
#include "Platform/TempFolder.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace zorvik::fileops {
namespace ZORVIK_UNITY_ID {

using filekitcore::AnyError;
using filekitcore::EntryIdentity;
using filekitcore::FileID;
using filekitcore::FileKind;
using filekitcore::FileTimestamp;
using filekitcore::FSEndpoint;
using filekitcore::FSPath;
using filekitcore::ReadError;
using filekitcore::SFTPConnectionID;
using filekitcore::Uuid;
using filekitcore::WriteError;
namespace fs = std::filesystem;

const std::string kSource = "sftp://anna@nas.example:22";
const std::vector<std::string> kKeys{"nas ssh-ed25519 AAAAC3Nza", "nas ssh-rsa AAAAB3Nza"};
const FileTimestamp kWhen{1'700'000'000, 5};

std::string jobTemp(std::uint64_t token, std::uint64_t unique) { return fmt::format(".zorv-{:016x}-{:016x}.tmp", token, unique); }

// An SFTP server in memory: a folder that was never put there cannot be listed, and single calls
// can be made to fail.
class FakeServer : public testsupport::MemoryFileSystem {
public:
    std::map<std::string, int> statErrors, listErrors, removeErrors;  // path → errno

    filekitcore::Stream<filekitcore::ListingEvent> list(const FSPath& folder) override {
        if (auto it = listErrors.find(folder.posix()); it != listErrors.end())
            return filekitcore::Stream<filekitcore::ListingEvent>::failed(ReadError::posix(it->second, folder));
        const auto entry = get(folder);
        if (!entry || entry->kind != FileKind::directory)
            return filekitcore::Stream<filekitcore::ListingEvent>::failed(ReadError::posix(ENOENT, folder));
        return MemoryFileSystem::list(folder);
    }
    filekitcore::FSResult<filekitcore::FileItem> stat(const FSPath& path) override {
        if (auto it = statErrors.find(path.posix()); it != statErrors.end()) return std::unexpected(ReadError::posix(it->second, path));
        return MemoryFileSystem::stat(path);
    }
    filekitcore::FSResult<void> removeFile(const FSPath& path) override {
        if (auto it = removeErrors.find(path.posix()); it != removeErrors.end())
            return std::unexpected(WriteError::posix(it->second, path));
        return MemoryFileSystem::removeFile(path);
    }
    void folder(const std::string& path) { put(at(path), Entry{FileKind::directory, {}, 040755, kWhen}); }
    void file(const std::string& path, std::string_view bytes = "", FileTimestamp modified = kWhen, FileKind kind = FileKind::file) {
        put(at(path), Entry{kind, filekitcore::Block(bytes.begin(), bytes.end()), 0100644, modified});
    }
    bool has(const std::string& path) const { return get(at(path)).has_value(); }
    FSPath at(const std::string& path) const { return FSPath(FSEndpoint::sftp(connection), path); }

    SFTPConnectionID connection;
};

class LeftoverServerSweepTest : public ::testing::Test {
protected:
    platform::testing::TempFolder temp;
    std::shared_ptr<testing::FakeLeftoverVolumes> volumes = std::make_shared<testing::FakeLeftoverVolumes>();
    std::shared_ptr<LeftoverLedger> ledger = makeLedger(Uuid::random());
    std::shared_ptr<LeftoverLedger> dead = makeLedger(Uuid::random());
    std::shared_ptr<LeftoverLedger> live = makeLedger(Uuid::random());
    std::shared_ptr<FakeServer> server = std::make_shared<FakeServer>();
    LeftoverServer identity{kSource, {kKeys[0], "other ssh-ed25519 AAAA"}};

    void SetUp() override {
        for (const auto& l : {ledger, dead, live}) l->arm();
        server->folder("/home");
        server->folder("/home/anna");
    }
    std::shared_ptr<LeftoverLedger> makeLedger(const Uuid& owner) {
        return std::make_shared<LeftoverLedger>(temp.path() / "Leftovers", owner, volumes,
                                                [](int, LeftoverLedger::DurableSync) { return 0; });
    }
    LeftoverServerSweep sweeper() const { return LeftoverServerSweep(ledger, server, server->connection, identity); }
    std::int64_t run() const { return sweeper().run({ledger->owner(), live->owner()}); }

    static VolumeKey serverRoot(std::string source = kSource, std::optional<std::vector<std::string>> keys = kKeys) {
        return VolumeKey::server(std::move(source), "/", std::move(keys));
    }
    JobRecord job(LeftoverLedger& by, std::uint64_t token, std::vector<std::string> folders, VolumeKey volume = serverRoot()) {
        return *by.recordJob(token, volume, folders);
    }
    EntryRecord probe(LeftoverLedger& by, const std::string& path, FileTimestamp modified = kWhen, std::int64_t size = 0,
                      std::optional<std::vector<std::string>> keys = kKeys) {
        LeftoverEntry e{LeftoverKind::probe, VolumeKey::server(kSource, path, std::move(keys)), std::nullopt,
                        EntryIdentity{FileID::pathHash(1), size, modified, std::nullopt}, by.owner(), false,
                        std::nullopt};
        return *by.record(e);
    }
};

TEST_F(LeftoverServerSweepTest, AnUnarmedLedgerSweepsNothing) {
    probe(*dead, "/home/anna/new.txt");
    server->file("/home/anna/new.txt");
    const auto unarmed = makeLedger(Uuid::random());
    EXPECT_EQ(LeftoverServerSweep(unarmed, server, server->connection, identity).run({}), 0);
    EXPECT_EQ(server->calls("stat") + server->calls("list"), 0);
    EXPECT_TRUE(server->has("/home/anna/new.txt"));
}

TEST_F(LeftoverServerSweepTest, OwnParkedJobsOwnProbesAndDeadOwnersAreSwept) {
    server->folder("/home/anna/own");
    server->folder("/home/anna/running");
    server->folder("/home/anna/dead");
    server->folder("/home/anna/live");
    server->file("/home/anna/own/" + jobTemp(1, 1));
    server->file("/home/anna/running/" + jobTemp(2, 1));
    server->file("/home/anna/dead/" + jobTemp(3, 1));
    server->file("/home/anna/live/" + jobTemp(4, 1));
    server->file("/home/anna/probe-own.txt");
    server->file("/home/anna/probe-dead.txt");
    server->file("/home/anna/probe-live.txt");

    const auto parked = job(*ledger, 1, {"home/anna/own"});
    ledger->park({parked});
    const auto running = job(*ledger, 2, {"home/anna/running"});
    const auto deadJob = job(*dead, 3, {"home/anna/dead"});
    const auto liveJob = job(*live, 4, {"home/anna/live"});
    probe(*ledger, "/home/anna/probe-own.txt");
    probe(*dead, "/home/anna/probe-dead.txt");
    probe(*live, "/home/anna/probe-live.txt");

    // After a job: this launch's parked job and probes only.
    EXPECT_EQ(sweeper().runOwnParked(), 2);
    EXPECT_FALSE(server->has("/home/anna/own/" + jobTemp(1, 1)));
    EXPECT_FALSE(server->has("/home/anna/probe-own.txt"));
    EXPECT_FALSE(fs::exists(parked.file));
    EXPECT_FALSE(ledger->isParked(parked.file));
    EXPECT_TRUE(fs::exists(deadJob.file));

    // At connection time: the dead owner's records too; a running job and a live owner stay.
    EXPECT_EQ(run(), 2);
    EXPECT_FALSE(server->has("/home/anna/dead/" + jobTemp(3, 1)));
    EXPECT_FALSE(server->has("/home/anna/probe-dead.txt"));
    EXPECT_FALSE(fs::exists(deadJob.file));
    EXPECT_TRUE(server->has("/home/anna/running/" + jobTemp(2, 1)));
    EXPECT_TRUE(server->has("/home/anna/live/" + jobTemp(4, 1)));
    EXPECT_TRUE(server->has("/home/anna/probe-live.txt"));
    EXPECT_TRUE(fs::exists(running.file));
    EXPECT_TRUE(fs::exists(liveJob.file));
}

TEST_F(LeftoverServerSweepTest, NothingIsRemovedWithoutTheServersSourceAndAHostKey) {
    server->folder("/home/anna/x");
    const std::string temp1 = "/home/anna/x/" + jobTemp(5, 1);
    server->file(temp1);
    // Same source, but keys of another machine: the temporaries and the header stay.
    const auto foreignKeys = job(*dead, 5, {"home/anna/x"}, serverRoot(kSource, std::vector<std::string>{"nas ssh-rsa OTHER"}));
    const auto noKeys = job(*dead, 5, {"home/anna/x"}, serverRoot(kSource, std::nullopt));
    const auto otherSource = job(*dead, 5, {"home/anna/x"}, serverRoot("sftp://anna@other:22"));
    const auto emptyMatching = job(*dead, 6, {});
    const auto emptyForeign = job(*dead, 6, {}, serverRoot(kSource, std::vector<std::string>{}));
    server->file("/home/anna/p.txt");
    const auto foreignProbe = probe(*dead, "/home/anna/p.txt", kWhen, 0, std::vector<std::string>{"nas ssh-rsa OTHER"});

    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(server->has(temp1));
    EXPECT_TRUE(server->has("/home/anna/p.txt"));
    for (const auto& stays : {foreignKeys.file, noKeys.file, otherSource.file, emptyForeign.file, foreignProbe.file})
        EXPECT_TRUE(fs::exists(stays)) << stays;
    EXPECT_FALSE(fs::exists(emptyMatching.file));
}

TEST_F(LeftoverServerSweepTest, ProbesGoOnlyWhileTheyAreTheRecordedEmptyFile) {
    server->file("/home/anna/same.txt");
    server->file("/home/anna/later.txt", "", FileTimestamp{kWhen.seconds, kWhen.nanoseconds + 1});
    server->file("/home/anna/written.txt", "content");
    server->file("/home/anna/locked.txt");
    server->statErrors["/home/anna/locked.txt"] = EACCES;
    const auto same = probe(*dead, "/home/anna/same.txt");
    const auto later = probe(*dead, "/home/anna/later.txt");
    const auto written = probe(*dead, "/home/anna/written.txt");
    const auto locked = probe(*dead, "/home/anna/locked.txt");
    const auto gone = probe(*dead, "/home/anna/gone.txt");

    EXPECT_EQ(run(), 1);
    EXPECT_FALSE(server->has("/home/anna/same.txt"));
    EXPECT_TRUE(server->has("/home/anna/later.txt"));
    EXPECT_TRUE(server->has("/home/anna/written.txt"));
    for (const auto& dropped : {same.file, later.file, written.file, gone.file}) EXPECT_FALSE(fs::exists(dropped)) << dropped;
    EXPECT_TRUE(fs::exists(locked.file));
}

TEST_F(LeftoverServerSweepTest, JobFoldersAreListedForThisTokenOnly) {
    const std::uint64_t token = 0xfeed;
    server->folder("/home/anna/j");
    server->folder("/home/anna/j/" + jobTemp(token, 9));
    server->file("/home/anna/j/" + jobTemp(token, 1));
    server->file("/home/anna/j/" + jobTemp(token, 2));  // vanishes before its removal
    server->removeErrors["/home/anna/j/" + jobTemp(token, 2)] = ENOENT;
    server->file("/home/anna/j/" + jobTemp(token, 3), "", kWhen, FileKind::symlink);
    server->file("/home/anna/j/._" + jobTemp(token, 4));
    server->file("/home/anna/j/" + jobTemp(token + 1, 5));
    const auto settled = job(*dead, token, {"home/anna/j", "home/anna/gone"});

    server->folder("/home/anna/closed");
    server->listErrors["/home/anna/closed"] = EACCES;
    const auto unreadable = job(*dead, token, {"home/anna/closed"});
    server->folder("/home/anna/held");
    server->file("/home/anna/held/" + jobTemp(token, 6));
    server->removeErrors["/home/anna/held/" + jobTemp(token, 6)] = EPERM;
    const auto refused = job(*dead, token, {"home/anna/held"});

    EXPECT_EQ(run(), 1);
    EXPECT_FALSE(server->has("/home/anna/j/" + jobTemp(token, 1)));
    EXPECT_TRUE(server->has("/home/anna/j/" + jobTemp(token, 9)));
    EXPECT_TRUE(server->has("/home/anna/j/" + jobTemp(token, 3)));
    EXPECT_TRUE(server->has("/home/anna/j/._" + jobTemp(token, 4)));
    EXPECT_TRUE(server->has("/home/anna/j/" + jobTemp(token + 1, 5)));
    EXPECT_FALSE(fs::exists(settled.file));
    EXPECT_TRUE(fs::exists(unreadable.file));
    EXPECT_TRUE(fs::exists(refused.file));
}

}  // namespace
}  // namespace zorvik::fileops
