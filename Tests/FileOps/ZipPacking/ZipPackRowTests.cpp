// The ZIP row of a job: early refusals, the space check, writing and committing beside the target,
// uploading to a server, origin marks, backups for undo, the failure mapping, temporary files that
// stay behind with their ledger record, and the sweeps at the next launch.

#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileKitCore/RoutingFileSystem.h"
#include "FileKitCore/Support/MemoryFileSystem.h"
#include "FileOps/Engine/EngineFixture.h"
#include "FileOps/Engine/ExecutionEngine.h"
#include "FileOps/Extraction/ArchiveExtraction.h"
#include "FileOps/ZipPacking/ZipLaunchSweeps.h"
#include "FileOps/ZipPacking/ZipPackFixture.h"
#include "FileOps/ZipPacking/ZipPackJob.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace zorvik::fileops;
using namespace zorvik::filekitcore;
namespace stdfs = std::filesystem;
namespace zt = zorvik::fileops::testing;

namespace ZORVIK_UNITY_ID {

class Remotes final : public RemoteBackendRegistry {
public:
    explicit Remotes(std::shared_ptr<FileSystem> s) : server(std::move(s)) {}
    std::shared_ptr<FileSystem> server;
    std::shared_ptr<FileSystem> remoteFileSystem(const SFTPConnectionID&) override { return server; }
};

// A server whose uploads also report one timed poll first.
class PollingServer final : public zorvik::testsupport::MemoryFileSystem {
public:
    PollingServer() : MemoryFileSystem("sftp") {}
    FSResult<void> writeContents(BlockStream source, const FSPath& toTemp, std::int64_t expectedBytes,
                                 const TransferAttributes& attributes, const ProgressCallback& progress) override {
        if (progress && !progress(CopyProgress{7, 99, true})) return std::unexpected(WriteError::cancelled(toTemp));
        return MemoryFileSystem::writeContents(std::move(source), toTemp, expectedBytes, attributes, progress);
    }
};

class ZipRow : public ::testing::Test, protected zt::EngineFixture {
protected:
    stdfs::path staging() const { return disk("stage"); }
    stdfs::path ledgerRoot() const { return ZipStaging::ledgerRoot(staging()); }

    ZipPackManifest surveyed(const std::vector<std::string>& relatives) {
        std::vector<FSPath> sources;
        for (const auto& r : relatives) sources.push_back(at("src/" + r));
        auto manifest = ZipPacker::survey(sources, at("src"), nullptr, {});
        EXPECT_TRUE(manifest) << manifest.error().describe();
        return manifest.value_or(ZipPackManifest{});
    }
    ZipPackJob::Parts parts(ZipPackManifest manifest) {
        ZipPackJob::Parts p;
        p.manifest = std::move(manifest);
        p.ledger = ZipTempLedger(ledgerRoot());
        p.staging = staging();
        return p;
    }
    JournalEntry run(ZipPackJob& job, const FSPath& target, CommitMode mode = CommitMode::create,
                     FileSystem* via = nullptr, const ProgressCallback& progress = {},
                     UndoPolicy undo = UndoPolicy::capture()) {
        const PlannedEntry row = ZipPackJob::row(target, mode, job.manifest().totalBytes);
        return ExecutionEngine::executeZipPack(row, mode, job, via ? *via : fs, undo, progress, {},
                                               Durability::standard);
    }
    std::size_t records() const {
        if (!stdfs::exists(ledgerRoot())) return 0;
        return static_cast<std::size_t>(std::distance(stdfs::directory_iterator(ledgerRoot()), {}));
    }
    // An extraction without archives whose stash folder exists, so that closing it shows.
    std::shared_ptr<ArchiveExtraction> extraction() {
        auto made = std::make_shared<ArchiveExtraction>(std::vector<ArchiveExtraction::Source>{}, 0,
                                                        zorvik::archivefs::ArchiveLimits{}, false, nullptr,
                                                        disk("stash"), nullptr, 0, nullptr);
        stdfs::create_directories(made->stashFolder());
        return made;
    }
    static bool zipIsSound(const stdfs::path& zip) {
        return zt::run("unzip -t '" + zip.string() + "'").ok;
    }
};

TEST_F(ZipRow, EarlyRefusalsCreateNothingAndCloseTheExtraction) {
    write("src/a.txt", "alpha");
    write("plain", "x");
    struct Case {
        const char* name;
        std::function<void(ZipPackJob::Parts&)> setUp;
        FSPath target;
        std::int32_t err;
    };
    const FSPath server(FSEndpoint::sftp(SFTPConnectionID()), "/home/u/out.zip");
    const std::vector<Case> cases = {
        {"protection already taken",
         [](ZipPackJob::Parts& p) {
             p.protection = zorvik::archivefs::ZipProtection{zorvik::archivefs::ZipEncryption::aes256,
                                                             zorvik::archivefs::ArchivePassphrase::make("pw")};
         },
         at("out.zip"), EINVAL},
        {"no parent", {}, FSPath::local("/"), EINVAL},
        {"inside an archive", {}, FSPath(FSEndpoint::archive(ArchiveID()), "/a/out.zip"), EINVAL},
        {"server without staging", [](ZipPackJob::Parts& p) { p.staging.reset(); }, server, EINVAL},
        {"staging not creatable", [this](ZipPackJob::Parts& p) { p.staging = disk("plain") / "stage"; }, server, EIO},
        {"ledger cannot record", [this](ZipPackJob::Parts& p) { p.ledger = ZipTempLedger(disk("plain") / "Ledger"); },
         at("out.zip"), EIO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = parts(surveyed({"a.txt"}));
        p.archive = extraction();
        if (c.setUp) c.setUp(p);
        ZipPackJob job(std::move(p));
        if (job.isEncrypted()) {
            ASSERT_TRUE(job.takeProtection());
        }
        const JournalEntry entry = run(job, c.target);
        EXPECT_EQ(entry.state, EntryState::failed(ErrorBucket::askUser));
        EXPECT_EQ(entry.rawErrno, c.err);
        EXPECT_FALSE(entry.leftoverTemp);
        EXPECT_FALSE(stdfs::exists(job.archive()->stashFolder()));
        EXPECT_TRUE(hiddenNames().empty());
        EXPECT_EQ(records(), 0u);
    }
}

TEST_F(ZipRow, ALocalZipIsCommittedWithItsUndoStepAndNothingLeftBehind) {
    write("src/docs/a.txt", "alpha");
    write("src/docs/b.txt", std::string(70000, 'b'));
    ZipPackJob job(parts(surveyed({"docs"})));
    std::vector<CopyProgress> reports;
    const JournalEntry entry =
        run(job, at("out.zip"), CommitMode::create, nullptr, [&](const CopyProgress& p) {
            reports.push_back(p);
            return true;
        });
    ASSERT_EQ(entry.state, EntryState::done());
    EXPECT_EQ(entry.source, at("out.zip"));
    EXPECT_EQ(entry.bytesTransferred, 70005);
    ASSERT_TRUE(entry.undo);
    EXPECT_EQ(*entry.undo, UndoStep::removeCreated(at("out.zip"), ExecutionEngine::identity(at("out.zip"), fs)));
    EXPECT_FALSE(entry.replacedWithoutUndo);
    EXPECT_TRUE(zipIsSound(disk("out.zip")));
    EXPECT_TRUE(hiddenNames().empty());
    EXPECT_EQ(records(), 0u);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), (CopyProgress{70005, 70005, false}));
    for (const auto& r : reports) EXPECT_LE(r.bytesCopied, r.totalBytes);

    // An empty selection still reports against a total of one.
    ZipPackJob empty(parts(ZipPackManifest{}));
    reports.clear();
    EXPECT_EQ(run(empty, at("empty.zip"), CommitMode::create, nullptr, [&](const CopyProgress& p) {
                  reports.push_back(p);
                  return true;
              }).state,
              EntryState::done());
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), (CopyProgress{1, 1, false}));
}

TEST_F(ZipRow, TheSpaceCheckAsksOnlyWhereSizesAreUnknownOrTheTargetIsAServer) {
    write("src/a.txt", "alpha");
    std::atomic<int> asked = 0;
    std::optional<std::int64_t> freeBytes = 10;
    auto guarded = [&](ZipPackManifest manifest) {
        auto p = parts(std::move(manifest));
        p.space = ZipPacker::SpaceGuard{ZipPackJob::reserveBytes,
                                        [&](const stdfs::path&) {
                                            ++asked;
                                            return freeBytes;
                                        },
                                        ZipPackJob::checkEvery};
        return p;
    };
    // Every size known: no question, even with almost no space.
    ZipPackJob known(guarded(surveyed({"a.txt"})));
    EXPECT_EQ(run(known, at("known.zip")).state, EntryState::done());
    EXPECT_EQ(asked.load(), 0);

    // One unknown size and less than the reserve: refused before a temporary file exists.
    auto manifest = surveyed({"a.txt"});
    manifest.unknownSizes = 1;
    ZipPackJob unknown(guarded(manifest));
    const JournalEntry refused = run(unknown, at("unknown.zip"));
    EXPECT_EQ(refused.state, EntryState::failed(ErrorBucket::abortJob));
    EXPECT_EQ(refused.failureCause, FailureCause::archive(ArchiveExtractFinding::belowReserve()));
    EXPECT_FALSE(refused.rawErrno);
    EXPECT_EQ(asked.load(), 1);
    EXPECT_TRUE(hiddenNames().empty());
    EXPECT_EQ(records(), 0u);

    // A server needs the reserve plus the estimate; an unknown answer lets the row go on.
    auto server = std::make_shared<zorvik::testsupport::MemoryFileSystem>("sftp");
    auto routing = std::make_shared<RoutingFileSystem>(std::shared_ptr<FileSystem>(&fs, [](FileSystem*) {}),
                                                       std::make_shared<Remotes>(server));
    const SFTPConnectionID connection;
    int made = 0;
    const std::int64_t need = ZipPackJob::reserveBytes + ZipPacker::estimatedBytes(surveyed({"a.txt"}), nullptr);
    for (auto [answer, expected] : {std::pair(std::optional(need - 1), EntryState::failed(ErrorBucket::abortJob)),
                                    std::pair(std::optional(need), EntryState::done()),
                                    std::pair(std::optional<std::int64_t>(), EntryState::done())}) {
        freeBytes = answer;
        ZipPackJob job(guarded(surveyed({"a.txt"})));
        const FSPath target(FSEndpoint::sftp(connection), "/srv/a" + std::to_string(++made) + ".zip");
        const JournalEntry entry = run(job, target, CommitMode::create, routing.get());
        EXPECT_EQ(entry.state, expected) << entry.rawErrno.value_or(0) << " " << entry.source.posix();
    }
}

TEST_F(ZipRow, AServerZipIsBuiltInStagingAndUploadedWithOneProgressScale) {
    write("src/a.bin", std::string(100000, 'a'));
    auto server = std::make_shared<PollingServer>();
    auto routing = std::make_shared<RoutingFileSystem>(std::shared_ptr<FileSystem>(&fs, [](FileSystem*) {}),
                                                       std::make_shared<Remotes>(server));
    const FSPath target(FSEndpoint::sftp(SFTPConnectionID()), "/srv/a.zip");
    int marked = 0;
    auto p = parts(surveyed({"a.bin"}));
    p.applyQuarantine = [&](const std::optional<QuarantineValue>&, const std::string&) -> std::expected<void, AnyError> {
        ++marked;
        return {};
    };
    ZipPackJob job(std::move(p));
    std::vector<CopyProgress> reports;
    const JournalEntry entry = run(job, target, CommitMode::create, routing.get(), [&](const CopyProgress& r) {
        reports.push_back(r);
        return true;
    });
    ASSERT_EQ(entry.state, EntryState::done()) << entry.rawErrno.value_or(0);
    EXPECT_EQ(entry.source, target);
    EXPECT_EQ(entry.target, target);
    ASSERT_TRUE(server->get(target));
    EXPECT_EQ(marked, 0);  // a server copy gets no origin mark
    for (const auto& e : stdfs::directory_iterator(staging()))
        EXPECT_FALSE(ZipPacker::isOwnTempName(e.path().filename().string()));
    EXPECT_EQ(records(), 0u);

    const std::int64_t total = 100000, share = total / 2;
    const auto poll = std::ranges::find_if(reports, [](const CopyProgress& r) { return r.isPoll; });
    ASSERT_NE(poll, reports.end());
    EXPECT_EQ(*poll, (CopyProgress{7, 99, true}));  // passed on unchanged
    std::int64_t last = 0;
    for (const auto& r : reports) {
        if (r.isPoll) continue;
        EXPECT_EQ(r.totalBytes, total);
        EXPECT_GE(r.bytesCopied, last);
        last = r.bytesCopied;
        if (&r < &*poll) {
            EXPECT_LE(r.bytesCopied, share);  // writing covers the first half
        }
    }
    EXPECT_EQ(last, total);
}

TEST_F(ZipRow, TheSmallerOriginMarkWinsAndAMarkThatCannotBeSetStopsTheCommit) {
    struct Case {
        std::optional<QuarantineValue> packed;
        std::vector<std::optional<QuarantineValue>> archives;  // none: no extraction at all
        std::optional<QuarantineValue> expected;
    };
    const QuarantineValue a{'a'}, b{'b'}, empty{};
    const std::vector<Case> cases = {
        {b, {}, b},
        {b, {empty}, b},
        {b, {a, std::nullopt}, a},
        {a, {b}, a},
        {empty, {empty}, std::nullopt},
        {std::nullopt, {std::nullopt}, std::nullopt},
        {std::nullopt, {b, a}, a},
    };
    for (const auto& c : cases) {
        ZipPackJob::Parts p;
        if (!c.archives.empty()) {
            std::vector<ArchiveExtraction::Source> sources;
            for (const auto& value : c.archives) sources.push_back({ArchiveID(), {}, nullptr, value, {}, std::nullopt});
            p.archive = std::make_shared<ArchiveExtraction>(std::move(sources), 0, zorvik::archivefs::ArchiveLimits{},
                                                            false, nullptr, disk("stash"), nullptr, 0, nullptr);
        }
        ZipPackJob job(std::move(p));
        EXPECT_EQ(job.quarantineValue(c.packed), c.expected);
    }

    write("src/a.txt", "alpha");
    write("out.zip", "old");
    auto p = parts(surveyed({"a.txt"}));
    p.archive = std::make_shared<ArchiveExtraction>(
        std::vector<ArchiveExtraction::Source>{{ArchiveID(), {}, nullptr, a, {}, std::nullopt}}, 0,
        zorvik::archivefs::ArchiveLimits{}, false, nullptr, disk("stash"), nullptr, 0, nullptr);
    std::optional<QuarantineValue> applied;
    p.applyQuarantine = [&](const std::optional<QuarantineValue>& value, const std::string&) -> std::expected<void, AnyError> {
        applied = value;
        return std::unexpected(PosixError(EIO));
    };
    ZipPackJob job(std::move(p));
    const JournalEntry entry = run(job, at("out.zip"), CommitMode::overwrite);
    EXPECT_EQ(applied, a);
    EXPECT_EQ(entry.state, EntryState::failed(ErrorBucket::askUser));
    EXPECT_EQ(entry.failureCause, FailureCause::archive(ArchiveExtractFinding::quarantineNotSet()));
    EXPECT_EQ(entry.bytesTransferred, 5);
    EXPECT_EQ(read("out.zip"), "old");
    EXPECT_TRUE(hiddenNames().empty());
}

TEST_F(ZipRow, OverwritingKeepsABackupForUndoOrSaysThatItCouldNot) {
    write("src/a.txt", "alpha");
    fs.capabilitiesOverride = FSCapabilities{};
    fs.capabilitiesOverride->probed = true;
    fs.capabilitiesOverride->clone = true;
    zt::LedgerScope scope;

    // The backup fails: the archive still replaces the target, without undo.
    write("out.zip", "old");
    fs.fault = [](std::string_view call, const FSPath&) -> std::optional<AnyError> {
        if (call == "copyContents") return AnyError(PosixError(EIO));
        return std::nullopt;
    };
    ZipPackJob failing(parts(surveyed({"a.txt"})));
    JournalEntry entry = run(failing, at("out.zip"), CommitMode::overwrite);
    EXPECT_EQ(entry.state, EntryState::done());
    EXPECT_TRUE(entry.replacedWithoutUndo);
    EXPECT_FALSE(entry.undo);
    EXPECT_TRUE(zipIsSound(disk("out.zip")));

    // A backup made for a commit that then fails is discarded.
    write("out.zip", "old");
    fs.fault = [](std::string_view call, const FSPath&) -> std::optional<AnyError> {
        if (call == "commit") return AnyError(WriteError::posix(ENOSPC, FSPath::local("/x")));
        return std::nullopt;
    };
    ZipPackJob refused(parts(surveyed({"a.txt"})));
    entry = run(refused, at("out.zip"), CommitMode::overwrite);
    EXPECT_EQ(entry.state.kind(), EntryState::Kind::failed);
    EXPECT_EQ(entry.rawErrno, ENOSPC);
    EXPECT_EQ(entry.bytesTransferred, 5);
    EXPECT_EQ(read("out.zip"), "old");
    EXPECT_TRUE(hiddenNames().empty());
    EXPECT_EQ(records(), 0u);

    // With the backup made, undo restores it over the new archive.
    fs.fault = nullptr;
    ZipPackJob backed(parts(surveyed({"a.txt"})));
    entry = run(backed, at("out.zip"), CommitMode::overwrite);
    ASSERT_EQ(entry.state, EntryState::done());
    ASSERT_TRUE(entry.undo);
    EXPECT_TRUE(std::holds_alternative<UndoStep::RestoreBackup>(entry.undo->value));
    EXPECT_FALSE(entry.replacedWithoutUndo);

    // Where the volume cannot clone but exchanges, the replaced archive itself is the backup.
    write("out.zip", "old");
    fs.capabilitiesOverride->clone = false;
    fs.capabilitiesOverride->renameSwap = true;
    ZipPackJob exchanged(parts(surveyed({"a.txt"})));
    entry = run(exchanged, at("out.zip"), CommitMode::overwrite);
    ASSERT_EQ(entry.state, EntryState::done());
    ASSERT_TRUE(entry.undo);
    const auto* kept = std::get_if<UndoStep::RestoreBackup>(&entry.undo->value);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(read(kept->backup.lastComponent().value_or("")), "old");
    EXPECT_TRUE(zipIsSound(disk("out.zip")));
    EXPECT_FALSE(entry.replacedWithoutUndo);
}

TEST_F(ZipRow, FailuresNameTheMemberThatStoppedThePack) {
    const FSPath member = at("src/docs/x");
    const PlannedEntry row = ZipPackJob::row(at("out.zip"), CommitMode::create, 10);
    struct Case {
        ZipPackError error;
        FSPath source;
        EntryState state;
        std::optional<std::int32_t> err;
        std::optional<FailureCause> cause;
    };
    const auto askUser = EntryState::failed(ErrorBucket::askUser);
    const auto abortJob = EntryState::failed(ErrorBucket::abortJob);
    const std::vector<Case> cases = {
        {ZipPackError::wrongPassword(member), member, askUser, std::nullopt,
         FailureCause::archive(ArchiveExtractFinding::wrongPassword())},
        {ZipPackError::estimateDeclined(member), member, abortJob, std::nullopt,
         FailureCause::archive(ArchiveExtractFinding::estimateDeclined())},
        {ZipPackError::unreadable(member, EACCES), member, askUser, EACCES, std::nullopt},
        {ZipPackError::changed(member), member, askUser, EAGAIN, std::nullopt},
        {ZipPackError::incomplete(member, {"gone", "more"}, EIO), member.appending("gone"), askUser, EIO, std::nullopt},
        {ZipPackError::incomplete(member, {}, EIO), member, askUser, EIO, std::nullopt},
        {ZipPackError::selfInclusion(member), member, askUser, EINVAL, std::nullopt},
        {ZipPackError::belowReserve(), row.source.path, abortJob, std::nullopt,
         FailureCause::archive(ArchiveExtractFinding::belowReserve())},
        {ZipPackError::collision({"a", "A"}), row.source.path, askUser, EEXIST, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.describe());
        const JournalEntry entry = ExecutionEngine::zipFailure(AnyError(c.error), row, fs, {});
        EXPECT_EQ(entry.source, c.source);
        EXPECT_EQ(entry.target, row.target);
        EXPECT_EQ(entry.state, c.state);
        EXPECT_EQ(entry.rawErrno, c.err);
        EXPECT_EQ(entry.failureCause, c.cause);
    }
    const JournalEntry written = ExecutionEngine::zipFailure(AnyError(ZipPackError::write(ENOSPC)), row, fs, {});
    EXPECT_EQ(written.state.kind(), EntryState::Kind::failed);
    EXPECT_EQ(written.rawErrno, ENOSPC);
    EXPECT_EQ(ExecutionEngine::zipFailure(AnyError(CancellationError()), row, fs, {}).state, EntryState::cancelled());

    // Through the row: a fault while writing removes the temporary file and clears its record.
    write("src/a.txt", "alpha");
    auto p = parts(surveyed({"a.txt"}));
    p.writeFault = [] { return std::optional(AnyError(PosixError(EDQUOT))); };
    ZipPackJob job(std::move(p));
    const JournalEntry entry = run(job, at("out.zip"));
    EXPECT_EQ(entry.rawErrno, EDQUOT);
    EXPECT_FALSE(exists("out.zip"));
    EXPECT_TRUE(hiddenNames().empty());
    EXPECT_EQ(records(), 0u);
}

TEST_F(ZipRow, ATemporaryFileThatCannotBeRemovedStaysNamedWithItsRecord) {
    write("src/a.txt", "alpha");
    auto p = parts(surveyed({"a.txt"}));
    // After writing, something else takes the temporary name: a folder that unlink cannot remove.
    bool packed = false;
    p.afterPack = [&](const stdfs::path& temp) {
        stdfs::rename(temp, temp.string() + ".moved");
        stdfs::create_directory(temp);
        packed = true;
    };
    ZipPackJob job(std::move(p));
    // The report after packing cancels.
    const JournalEntry entry =
        run(job, at("out.zip"), CommitMode::create, nullptr, [&](const CopyProgress&) { return !packed; });
    EXPECT_EQ(entry.state, EntryState::cancelled());
    EXPECT_EQ(entry.bytesTransferred, 5);
    ASSERT_TRUE(entry.leftoverTemp);
    EXPECT_TRUE(stdfs::is_directory(entry.leftoverTemp->posix()));
    EXPECT_EQ(records(), 1u);
    EXPECT_FALSE(exists("out.zip"));
}

TEST_F(ZipRow, TheNextLaunchSweepsStashesAndTemporaryFilesOfACrashedProcess) {
    // A process that recorded its temporary file and its stash, then died.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    const stdfs::path temp = disk("out") / ZipPacker::makeTempName();
    stdfs::create_directories(temp.parent_path());
    ASSERT_TRUE(ZipTempLedger(ledgerRoot()).record(temp, child));
    write("out/" + temp.filename().string(), "half an archive");
    const stdfs::path stash = disk("stash") / ("zorv-hardlink-" + std::to_string(child) + "-" + Uuid::random().upperText());
    stdfs::create_directories(stash);
    write("stash/" + stash.filename().string() + "/entry", "x");
    // And this process's own, which stay.
    const stdfs::path own = disk("out") / ZipPacker::makeTempName();
    ASSERT_TRUE(ZipTempLedger(ledgerRoot()).record(own, ::getpid()));
    write("out/" + own.filename().string(), "in progress");

    WorkerPool workers("zip-sweep", 1);
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    ZipLaunchSweeps::run(workers, disk("stash"), staging(), [&] {
        std::lock_guard guard(lock);
        done = true;
        changed.notify_all();
    });
    std::unique_lock wait(lock);
    ASSERT_TRUE(changed.wait_for(wait, std::chrono::seconds(30), [&] { return done; }));
    EXPECT_FALSE(stdfs::exists(temp));
    EXPECT_FALSE(stdfs::exists(stash));
    EXPECT_TRUE(stdfs::exists(own));
    EXPECT_EQ(records(), 1u);
}

TEST(ZipStagingFolder, IsPrivateToTheUserOrRefused) {
    zorvik::platform::testing::TempFolder temp;
    const auto root = temp.path() / "cache" / "quintaris.zorvik" / "ZipStage";
    ASSERT_TRUE(ZipStaging::prepare(root));
    struct stat st {};
    ASSERT_EQ(::stat(root.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(ZipStaging::prepare(root));  // an existing one of ours is fine

    stdfs::create_directories(temp.path() / "open");
    ::chmod((temp.path() / "open").c_str(), 0755);
    EXPECT_FALSE(ZipStaging::prepare(temp.path() / "open"));
    stdfs::create_directory_symlink(root, temp.path() / "link");
    EXPECT_FALSE(ZipStaging::prepare(temp.path() / "link"));
    EXPECT_FALSE(ZipStaging::prepare("relative/ZipStage"));

    // A ledger recorded before the staging folder existed leaves it private, ready for server jobs.
    const auto fresh = temp.path() / "fresh" / "ZipStage";
    ASSERT_TRUE(ZipTempLedger(ZipStaging::ledgerRoot(fresh)).record(fresh / ZipPacker::makeTempName(), 1));
    EXPECT_TRUE(ZipStaging::prepare(fresh));

    const auto defaultRoot = ZipStaging::defaultRoot();
    ASSERT_TRUE(defaultRoot);
    EXPECT_EQ(defaultRoot->filename(), "ZipStage");
    EXPECT_EQ(defaultRoot->parent_path().filename(), "quintaris.zorvik");
}

}  // namespace ZORVIK_UNITY_ID
