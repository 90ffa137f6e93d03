#include "FileOps/Leftovers/LeftoverLedger.h"

#include "FileKitCore/FileSystem.h"
#include "FileKitCore/Operations/Writing.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileOps/Leftovers/FakeLeftoverVolumes.h"
#include "Platform/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace zorvik::fileops {
namespace ZORVIK_UNITY_ID {

using filekitcore::EntryIdentity;
using filekitcore::FileID;
using filekitcore::FileTimestamp;
using filekitcore::FSEndpoint;
using filekitcore::FSPath;
using filekitcore::SFTPConnectionID;
using filekitcore::Uuid;
using filekitcore::WriteError;
using Sync = LeftoverLedger::DurableSync;

std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Records the flushes asked for and answers with a chosen errno per strength.
struct SyncLog {
    std::mutex lock;
    std::vector<Sync> calls;
    int barrierResult = 0;
    int fullResult = 0;

    LeftoverLedger::SyncFunction function() {
        return [this](int, Sync strength) {
            std::lock_guard guard(lock);
            calls.push_back(strength);
            return strength == Sync::full ? fullResult : barrierResult;
        };
    }
    std::vector<Sync> taken() {
        std::lock_guard guard(lock);
        return std::exchange(calls, {});
    }
};

class LeftoverLedgerTest : public ::testing::Test {
protected:
    platform::testing::TempFolder temp;
    std::filesystem::path root = temp.path() / "Zorvik" / "Leftovers";
    Uuid owner = Uuid::random();
    SyncLog sync;
    std::shared_ptr<testing::FakeLeftoverVolumes> volumes = std::make_shared<testing::FakeLeftoverVolumes>();
    LeftoverLedger ledger{root, owner, volumes, sync.function()};

    LeftoverEntry entry(LeftoverKind kind, const std::string& absolutePath) {
        LeftoverEntry e;
        e.kind = kind;
        e.location = VolumeKey::plain(absolutePath);
        e.referenceName = "a.txt";
        e.owner = owner;
        return e;
    }
    std::string local(const std::string& name) { return (temp.path() / name).native(); }
    std::vector<std::filesystem::path> filesOnDisk() {
        std::vector<std::filesystem::path> files;
        std::error_code ec;
        for (const auto& f : std::filesystem::directory_iterator(root, ec)) files.push_back(f.path());
        return files;
    }
    LeftoverEntry onDisk(const EntryRecord& record) {
        const auto lines = LeftoverLedger::lines(record.file);
        EXPECT_TRUE(lines && lines->size() == 1);
        return lines && !lines->empty() && (*lines)[0].entry ? *(*lines)[0].entry : LeftoverEntry{};
    }
};

TEST_F(LeftoverLedgerTest, NothingIsCreatedBeforeArming) {
    EXPECT_FALSE(ledger.isArmed());
    const auto made = ledger.record(entry(LeftoverKind::undo, local("x")));
    ASSERT_FALSE(made);
    EXPECT_TRUE(made.error().is<LeftoverLedger::LedgerError>());
    const auto job = ledger.recordJob(1, VolumeKey::plain("/"), {});
    ASSERT_FALSE(job);
    EXPECT_TRUE(job.error().is<LeftoverLedger::LedgerError>());
    EXPECT_FALSE(std::filesystem::exists(root.parent_path()));  // not even the folder
    EXPECT_TRUE(ledger.storedFiles().empty());
}

TEST_F(LeftoverLedgerTest, EntryFilesAreFlushedByTheDeviceOfTheirFolder) {
    ledger.arm();
    struct Case {
        const char* what;
        LeftoverKind kind;
        std::string place;
        std::vector<Sync> flushes;
    };
    const Case cases[] = {
        {"backup beside the ledger", LeftoverKind::undo, local("f/b.txt"), {Sync::barrier}},
        {"folder not made yet: its nearest ancestor", LeftoverKind::rn, local("new/deeper/x"), {Sync::barrier}},
        {"another device", LeftoverKind::aside, "/proc/self/x", {Sync::full}},
        {"probe", LeftoverKind::probe, "/proc/self/x", {}},
        {"temp", LeftoverKind::temp, local("t"), {}},
    };
    for (const auto& c : cases) {
        const auto e = entry(c.kind, c.place);
        const auto made = ledger.record(e, JobID{4});
        ASSERT_TRUE(made) << c.what;
        EXPECT_EQ(sync.taken(), c.flushes) << c.what;
        EXPECT_EQ(contents(made->file), *encodeLedgerLines(std::vector{LedgerLine{e, {}, {}, {}}})) << c.what;
        struct stat st {};
        ASSERT_EQ(::stat(made->file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << c.what;
        EXPECT_EQ(parseLedgerFileName(made->file.filename().native()), (LedgerFileName{owner, false})) << c.what;
    }
}

TEST_F(LeftoverLedgerTest, AnUnsupportedFlushFallsBackAndAFailedOneLeavesNothing) {
    ledger.arm();
    sync.barrierResult = ENOTSUP;
    const auto fellBack = ledger.record(entry(LeftoverKind::undo, local("a")));
    ASSERT_TRUE(fellBack);
    EXPECT_TRUE(std::filesystem::exists(fellBack->file));

    sync.barrierResult = EIO;
    const auto e = entry(LeftoverKind::undo, local("b"));
    const auto failed = ledger.record(e);
    ASSERT_FALSE(failed);
    const auto* error = failed.error().as<WriteError>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code, EIO);
    EXPECT_EQ(error->path.posix().rfind(root.native(), 0), 0u);
    EXPECT_EQ(filesOnDisk(), std::vector{fellBack->file});
    EXPECT_FALSE(ledger.ownRecord(LeftoverKind::undo, FSPath::local(local("b"))));

    sync.barrierResult = 0;
    auto notText = e;
    notText.referenceName = "\xff";
    const auto unencodable = ledger.record(notText);
    ASSERT_FALSE(unencodable);
    EXPECT_EQ(unencodable.error().errnoValue(), EINVAL);
}

TEST_F(LeftoverLedgerTest, JobHeadersCarryTheTokenAndAreFlushedByTheirVolume) {
    ledger.arm();
    VolumeKey volume;
    volume.uuid = "0C7A5E19-2B84-4F3D-9A61-E58D4C2B7F03";
    volume.absolutePath = temp.path().native();
    const auto job = ledger.recordJob(255, volume, {"a", "b/c"});
    ASSERT_TRUE(job);
    EXPECT_EQ(*job, (JobRecord{job->file, 255, volume, {"a", "b/c"}}));
    const auto lines = LeftoverLedger::lines(job->file);
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 1u);
    EXPECT_EQ((*lines)[0].job, (LedgerLine::JobHeader{"00000000000000ff", volume, {"a", "b/c"}, owner}));
    EXPECT_EQ(sync.taken(), std::vector{Sync::barrier});

    ASSERT_TRUE(ledger.recordJob(1, VolumeKey::plain("/proc"), {}));  // empty list: the volume's own place
    EXPECT_EQ(sync.taken(), std::vector{Sync::full});
    ASSERT_TRUE(ledger.recordJob(1, VolumeKey::plain("/"), {local("x"), "/proc/self"}));
    EXPECT_EQ(sync.taken(), std::vector{Sync::full});
    const auto server = VolumeKey::server("sftp://ann@host:22", "/", std::vector<std::string>{});
    ASSERT_TRUE(ledger.recordJob(1, server, {local("x")}));  // no device is looked at for a server
    EXPECT_EQ(sync.taken(), std::vector{Sync::full});
}

TEST_F(LeftoverLedgerTest, ChangesRewriteOwnRecordsOnlyAndLeaveNoRewriteFile) {
    ledger.arm();
    const auto backup = *ledger.record(entry(LeftoverKind::undo, local("b1")), JobID{1});
    const auto renamed = *ledger.record(entry(LeftoverKind::rn, local("r1")), JobID{1});
    const auto other = *ledger.record(entry(LeftoverKind::undo, local("b2")), JobID{2});
    sync.taken();

    const EntryIdentity identity{FileID::inode(3, 9), 12, FileTimestamp{100, 5}, std::nullopt};
    ledger.update(backup, identity);
    EXPECT_EQ(onDisk(backup).identity, identity);
    ledger.reclassify(backup, LeftoverKind::aside, /*clearingIdentity=*/true);
    EXPECT_EQ(onDisk(backup).kind, LeftoverKind::aside);
    EXPECT_FALSE(onDisk(backup).identity);
    ledger.reclassify(backup, LeftoverKind::undo, false);
    ledger.markDiscard(renamed, true);
    EXPECT_TRUE(onDisk(renamed).discard);
    ledger.markDiscard(renamed, false);

    ledger.markDiscardBackups({});
    ledger.markDiscardBackups({JobID{1}});
    EXPECT_TRUE(onDisk(backup).discard);
    EXPECT_FALSE(onDisk(renamed).discard);  // only backups
    EXPECT_FALSE(onDisk(other).discard);    // of other jobs neither
    EXPECT_TRUE(sync.taken().empty());      // rewrites are not flushed

    ledger.remove(renamed);
    ledger.update(renamed, identity);
    ledger.markDiscard(renamed, true);
    EXPECT_FALSE(std::filesystem::exists(renamed.file));
    EXPECT_FALSE(ledger.ownRecord(LeftoverKind::rn, FSPath::local(local("r1"))));
    EXPECT_EQ(filesOnDisk().size(), 2u);
    for (const auto& f : ledger.storedFiles()) EXPECT_FALSE(f.isRewrite);
}

TEST_F(LeftoverLedgerTest, OwnRecordsAreFoundByPathTextOnAnyEndpoint) {
    ledger.arm();
    const auto made = *ledger.record(entry(LeftoverKind::undo, "/srv/data/.zorv-b.tmp"));
    const FSPath onServer(FSEndpoint::sftp(SFTPConnectionID()), "/srv/data/.zorv-b.tmp");
    EXPECT_EQ(ledger.ownRecord(LeftoverKind::undo, FSPath::local("/srv/data/.zorv-b.tmp")), made);
    EXPECT_EQ(ledger.ownRecord(LeftoverKind::undo, onServer), made);
    EXPECT_FALSE(ledger.ownRecord(LeftoverKind::aside, onServer));
    EXPECT_FALSE(ledger.ownRecord(LeftoverKind::undo, FSPath::local("/srv/data")));
}

TEST_F(LeftoverLedgerTest, ReservationsAreAppendedOnlyToJobFilesThatExist) {
    const EntryIdentity identity{FileID::inode(1, 2), 0, FileTimestamp{5, 0}, std::nullopt};
    ledger.arm();
    const auto job = *ledger.recordJob(7, VolumeKey::plain("/"), {});
    ledger.appendReservation(job, VolumeKey::plain(local("p1")), identity);
    ledger.appendReservation(job, VolumeKey::plain(local("p2")), identity);
    const auto lines = LeftoverLedger::lines(job.file);
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 3u);
    EXPECT_EQ((*lines)[2].reservation, (LedgerLine::Reservation{VolumeKey::plain(local("p2")), identity}));

    ledger.remove(job);
    ledger.appendReservation(job, VolumeKey::plain(local("p3")), identity);
    EXPECT_FALSE(std::filesystem::exists(job.file));
    EXPECT_TRUE(filesOnDisk().empty());
}

TEST_F(LeftoverLedgerTest, StoredFilesListEveryOwnersLedgerFilesInNameOrder) {
    EXPECT_TRUE(ledger.storedFiles().empty());  // no folder yet
    ledger.arm();
    const auto mine = *ledger.record(entry(LeftoverKind::temp, local("t")));
    const Uuid dead = *Uuid::parse("00000000-0000-4000-8000-000000000001");
    const std::string deadRewrite = ledgerFileName(dead, Uuid::random(), true);
    const std::string deadLower = "00000000-0000-4000-8000-000000000001-x.leftover";
    for (const auto& name : {deadRewrite, deadLower, std::string("notes.txt"), std::string("ffffffff-x.leftover")})
        std::ofstream(root / name) << "{}\n";

    const auto files = ledger.storedFiles();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0], (LeftoverLedger::StoredFile{dead, root / deadRewrite, true}));
    EXPECT_EQ(files[1], (LeftoverLedger::StoredFile{dead, root / deadLower, false}));
    EXPECT_EQ(files[2], (LeftoverLedger::StoredFile{owner, mine.file, false}));
}

TEST_F(LeftoverLedgerTest, ServerLeftoversAreRecordedOnlyForKnownServers) {
    ledger.arm();
    const SFTPConnectionID known, unknown;
    const EntryIdentity identity{FileID::pathHash(77), 0, FileTimestamp{9, 0}, std::nullopt};
    const filekitcore::WriteError cause = WriteError::posix(EIO, FSPath::local("/x"));
    auto leftBehind = [&](FSPath path) { return filekitcore::CreatedFileLeftBehind(cause, std::move(path), identity); };

    EXPECT_FALSE(ledger.recordServerLeftover(leftBehind(FSPath(FSEndpoint::sftp(known), "/home/ann/new.txt"))));  // no resolver
    ledger.resolveServers([&](const SFTPConnectionID& id) -> std::optional<LeftoverServer> {
        if (id != known) return std::nullopt;
        return LeftoverServer{"sftp://ann@host:22", {"ssh-ed25519 BBB", "ssh-ed25519 AAA"}};
    });
    EXPECT_FALSE(ledger.recordServerLeftover(leftBehind(FSPath::local("/home/ann/new.txt"))));
    EXPECT_FALSE(ledger.recordServerLeftover(leftBehind(FSPath(FSEndpoint::sftp(unknown), "/home/ann/new.txt"))));
    EXPECT_TRUE(filesOnDisk().empty());

    const auto made = ledger.recordServerLeftover(leftBehind(FSPath(FSEndpoint::sftp(known), "/home/ann/new.txt")));
    ASSERT_TRUE(made);
    const LeftoverEntry recorded = onDisk(*made);
    EXPECT_EQ(recorded.kind, LeftoverKind::probe);
    EXPECT_EQ(recorded.location, VolumeKey::server("sftp://ann@host:22", "/home/ann/new.txt",
                                                   std::vector<std::string>{"ssh-ed25519 AAA", "ssh-ed25519 BBB"}));
    EXPECT_EQ(recorded.location.relativePath, "home/ann/new.txt");
    EXPECT_EQ(recorded.identity, identity);
    EXPECT_FALSE(recorded.referenceName);
    EXPECT_TRUE(sync.taken().empty());
}

TEST_F(LeftoverLedgerTest, ParkedJobFilesStayUntilDiscarded) {
    ledger.arm();
    const auto a = *ledger.recordJob(1, VolumeKey::plain("/"), {});
    const auto b = *ledger.recordJob(1, VolumeKey::plain("/"), {});
    ledger.park({a, b});
    EXPECT_TRUE(ledger.isParked(a.file));
    ledger.discardJobFile(a.file);
    EXPECT_FALSE(ledger.isParked(a.file));
    EXPECT_FALSE(std::filesystem::exists(a.file));
    EXPECT_TRUE(ledger.isParked(b.file));
    EXPECT_TRUE(std::filesystem::exists(b.file));
}

TEST_F(LeftoverLedgerTest, ManyThreadsRecordChangeAndRemoveAtOnce) {
    ledger.arm();
    constexpr int threads = 4, rounds = 24;
    std::vector<std::jthread> workers;
    std::atomic<int> failures{0};
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < rounds; ++i) {
                const auto place = local("t" + std::to_string(t) + "-" + std::to_string(i));
                auto made = ledger.record(entry(i % 2 ? LeftoverKind::undo : LeftoverKind::rn, place), JobID{t});
                if (!made) {
                    ++failures;
                    continue;
                }
                ledger.update(*made, EntryIdentity{FileID::inode(1, static_cast<std::uint64_t>(i)), i, {}, {}});
                ledger.markDiscardBackups({JobID{(t + 1) % threads}});
                if (ledger.ownRecord(LeftoverKind::rn, FSPath::local(place)) == made) ledger.remove(*made);
            }
        });
    }
    workers.clear();
    EXPECT_EQ(failures, 0);
    const auto files = ledger.storedFiles();
    EXPECT_EQ(files.size(), static_cast<std::size_t>(threads * rounds / 2));  // the backups stay
    for (const auto& f : files) {
        EXPECT_FALSE(f.isRewrite);
        const auto lines = LeftoverLedger::lines(f.url);
        ASSERT_TRUE(lines && lines->size() == 1);
        EXPECT_EQ((*lines)[0].entry->kind, LeftoverKind::undo);
    }
}

}  // namespace
}  // namespace zorvik::fileops
