// Archive rows of the execution engine over real archives: the outcome table with its undo
// steps, the write step's forward reads and stash, password findings, and the server writer
// against a server stand-in that keeps its files in a temp folder, timed by a manual clock.

#include "ArchiveFS/Library/ArchivePassReader.h"
#include "ArchiveFS/Passphrases/ArchivePassphrase.h"
#include "ArchiveFS/Support/ArchiveFixtures.h"
#include "ArchiveFS/Writing/ArchiveWriter.h"
#include "FileOps/Extraction/ExtractionFixture.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileOps/Engine/EngineFixture.h"
#include "FileOps/Extraction/ArchiveRows.h"
#include "FileOps/Extraction/ArchiveServerWriter.h"
#include "FileOps/Leftovers/LeftoverJob.h"

#include <gtest/gtest.h>

#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>

using namespace zorvik::fileops;
using namespace zorvik::archivefs;
using namespace zorvik::filekitcore;
using zorvik::fileops::testing::EngineFixture;
using zorvik::fileops::testing::LedgerScope;
using zorvik::archivefs::testing::FixtureEntry;
using zorvik::archivefs::testing::makeArchive;
namespace stdfs = std::filesystem;

namespace ZORVIK_UNITY_ID {

// A server whose files live below a local folder: sftp paths are that folder's paths. Removal
// can hang until it is stopped, or fail with an errno.
class MirroredServer final : public FileSystem {
public:
    MirroredServer(FileSystem& local, stdfs::path root) : local_(local), root_(std::move(root)) {}

    FSPath server(const std::string& posix) const { return FSPath(FSEndpoint::sftp(id), posix); }
    FSPath mirror(const FSPath& p) const { return p.isServer() ? FSPath::local((root_ / p.posix().substr(1)).string()) : p; }

    SFTPConnectionID id;
    std::atomic<bool> hangRemoval{false};
    std::atomic<int> removalErrno{0};
    std::function<std::optional<AnyError>()> writeFault;
    std::atomic<int> stats{0};
    std::atomic<RemoteRequestLane> removalLane{RemoteRequestLane::interactive};
    std::promise<void> removalEnded;

    std::string scheme() const override { return "sftp"; }
    CommitStrategy commitStrategy() const override { return local_.commitStrategy(); }
    FSResult<FSCapabilities> capabilities(const FSPath& a, const FSPath& b) override {
        return local_.capabilities(mirror(a), mirror(b));
    }
    Stream<ListingEvent> list(const FSPath& folder) override { return local_.list(mirror(folder)); }
    FSResult<FileItem> stat(const FSPath& path) override {
        ++stats;
        return local_.stat(mirror(path));
    }
    FSResult<std::int64_t> availableCapacity(const FSPath& path) override { return local_.availableCapacity(mirror(path)); }
    BlockStream readContents(const FSPath& file) override { return local_.readContents(mirror(file)); }
    Stream<FSChange> watch(const FSPath& folder) override { return local_.watch(mirror(folder)); }
    FSResult<CreatedFile> createExclusive(const FSPath& path) override { return local_.createExclusive(mirror(path)); }
    FSResult<void> copyContents(const FSPath& from, const FSPath& to, const ProgressCallback& p) override {
        return local_.copyContents(mirror(from), mirror(to), p);
    }
    FSResult<void> writeContents(BlockStream source, const FSPath& toTemp, std::int64_t expected,
                                 const TransferAttributes& attributes, const ProgressCallback& progress) override {
        auto written = local_.writeContents(std::move(source), mirror(toTemp), expected, attributes, progress);
        if (writeFault) {
            if (auto fault = writeFault()) return std::unexpected(*fault);
        }
        return written;
    }
    FSResult<void> commit(const FSPath& temp, const FSPath& to, CommitMode mode, Durability d) override {
        return local_.commit(mirror(temp), mirror(to), mode, d);
    }
    FSResult<void> removeFile(const FSPath& path) override {
        struct Ended {
            std::promise<void>& p;
            ~Ended() { p.set_value(); }
        } ended{removalEnded};
        removalLane = currentRequestLane();
        if (hangRemoval) {
            std::mutex m;
            std::condition_variable_any cv;
            std::unique_lock lock(m);
            auto stop = TaskContext::current().stopToken();
            cv.wait(lock, stop, [] { return false; });
            return std::unexpected(WriteError::cancelled(path));
        }
        if (removalErrno != 0) return std::unexpected(WriteError::posix(removalErrno, path));
        return local_.removeFile(mirror(path));
    }
    FSResult<void> makeDirectory(const FSPath& path) override { return local_.makeDirectory(mirror(path)); }
    FSResult<void> removeDirectory(const FSPath& path) override { return local_.removeDirectory(mirror(path)); }
    FSResult<FSPath> trashItem(const FSPath& path) override { return local_.trashItem(mirror(path)); }
    FSResult<void> relocate(const FSPath& from, const FSPath& to) override {
        return local_.relocate(mirror(from), mirror(to));
    }

private:
    FileSystem& local_;
    stdfs::path root_;
};

struct Opened {
    ArchiveID id;
    ArchiveInfo info;
    ArchiveIndexRef index;
};

class ArchiveRows : public ::testing::Test {
protected:
    Opened open(const stdfs::path& file) {
        auto id = registry.registerArchive(FSPath::local(file.string()), file, std::nullopt);
        EXPECT_TRUE(id) << id.error().describe();
        auto index = registry.index(*id, ArchiveIndexBuilder::PartialPolicy::standard());
        EXPECT_TRUE(index);
        return {*id, *registry.info(*id), *index};
    }
    std::shared_ptr<ArchiveExtraction> extraction(const Opened& a, bool isRestore = false,
                                                  ArchiveExtraction::Confirm confirm = nullptr) {
        ArchiveExtraction::Source source{a.id, a.info, a.index, std::nullopt, registry.passphrases().keys(a.id),
                                         ArchiveStamp::of(a.info.localFile).value()};
        return std::make_shared<ArchiveExtraction>(std::vector{source}, 0, ArchiveLimits{}, isRestore,
                                                   std::move(confirm), f.disk("cache/Stash"), ArchiveExtraction::FreeSpace{},
                                                   ArchiveExtraction::stashReserve, &registry.passphrases());
    }
    // A row copying the archive entry at `inside` into the folder "out" (made on demand).
    PlannedEntry row(const Opened& a, const std::string& inside, PlannedAction action,
                     std::optional<FSPath> target = std::nullopt) {
        stdfs::create_directories(f.disk("out"));
        WalkedEntry walked;
        walked.path = FSPath(FSEndpoint::archive(a.id), "/" + inside);
        const auto components = walked.path.components();
        walked.relativePath.assign(components.begin() + 1, components.end());
        walked.depth = static_cast<std::int64_t>(walked.relativePath.size());
        FSPath to = f.at("out");
        for (const auto& c : components) to = to.appending(c);
        return PlannedEntry{walked, target.value_or(to), std::move(action), std::nullopt};
    }
    JournalEntry run(ArchiveExtraction& ex, const PlannedEntry& entry, FileSystem& fs,
                     UndoPolicy undo = UndoPolicy::capture()) {
        return ExecutionEngine::executeFromArchive(entry, fs, undo, {}, {}, Durability::standard, &ex);
    }

    EngineFixture f;
    ArchiveRegistry registry;
};

TEST_F(ArchiveRows, RefusalsTakeTheirErrnoAndWriteNothing) {
    const auto a = open(makeArchive(f.disk("a.tar"), {{"d", ArchiveEntryKind::directory}, {"d/x", ArchiveEntryKind::file, "1"}}));
    auto ex = extraction(a);
    auto restore = extraction(a, true);
    const FSPath insideArchive(FSEndpoint::archive(a.id), "/d/x");
    struct Case {
        const char* what;
        ArchiveExtraction* session;
        PlannedEntry entry;
        int errnoValue;
    };
    const Case cases[] = {
        {"no session", nullptr, row(a, "d/x", PlannedAction::copyFile(CommitMode::create)), EPERM},
        {"a move changes the archive", ex.get(), row(a, "d/x", PlannedAction::move(CommitMode::create)), EROFS},
        {"target inside an archive", ex.get(), row(a, "d/x", PlannedAction::copyFile(CommitMode::create), insideArchive), EINVAL},
        {"restore of a top entry", restore.get(), row(a, "d", PlannedAction::makeDirectory()), EINVAL},
        {"no such entry", ex.get(), row(a, "d/y", PlannedAction::copyFile(CommitMode::create)), ENOENT},
        {"folder asked as file", ex.get(), row(a, "d", PlannedAction::copyFile(CommitMode::create)), ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = ExecutionEngine::executeFromArchive(c.entry, f.fs, UndoPolicy::capture(), {}, {},
                                                                Durability::standard, c.session);
        EXPECT_EQ(result.state, EntryState::failed(ErrorBucket::askUser));
        EXPECT_EQ(result.rawErrno, c.errnoValue);
        EXPECT_TRUE(f.names("out").empty());
    }
}

TEST_F(ArchiveRows, CreatedEntriesCarryTheirUndoSteps) {
    const auto a = open(makeArchive(f.disk("a.tar"), {{"d", ArchiveEntryKind::directory},
                                                      {"d/x", ArchiveEntryKind::file, "new", {}, 0754},
                                                      {"d/l", ArchiveEntryKind::symlink, "", "x"}}));
    auto ex = extraction(a);
    const auto folder = run(*ex, row(a, "d", PlannedAction::makeDirectory()), f.fs);
    ASSERT_EQ(folder.state, EntryState::done());
    EXPECT_EQ(folder.undo, UndoStep::removeCreated(f.at("out/d"), std::nullopt));

    const auto file = run(*ex, row(a, "d/x", PlannedAction::copyFile(CommitMode::create)), f.fs);
    ASSERT_EQ(file.state, EntryState::done());
    EXPECT_EQ(file.bytesTransferred, 3);
    EXPECT_EQ(f.read("out/d/x"), "new");
    struct stat st {};
    ASSERT_EQ(::stat(f.disk("out/d/x").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0754u);
    ASSERT_TRUE(file.undo);
    EXPECT_TRUE(std::holds_alternative<UndoStep::RemoveCreated>(file.undo->value));

    const auto link = run(*ex, row(a, "d/l", PlannedAction::copySymlink()), f.fs);
    ASSERT_EQ(link.state, EntryState::done());
    EXPECT_EQ(stdfs::read_symlink(f.disk("out/d/l")), "x");

    // Without capture no undo step is kept.
    stdfs::remove(f.disk("out/d/x"));
    EXPECT_EQ(run(*ex, row(a, "d/x", PlannedAction::copyFile(CommitMode::create)), f.fs, UndoPolicy::none()).undo,
              std::nullopt);
}

TEST_F(ArchiveRows, OverwritesBackUpWhereTheyCanAndSayWhenTheyCouldNot) {
    const auto a = open(makeArchive(f.disk("a.tar"), {{"x", ArchiveEntryKind::file, "new"}}));
    auto ex = extraction(a);
    LedgerScope ledger;
    for (bool backupFails : {false, true}) {
        SCOPED_TRACE(backupFails);
        f.write("out/x", "old");
        f.fs.capabilitiesOverride = FSCapabilities{.probed = true, .clone = true};
        f.fs.fault = [&](std::string_view call, const FSPath& p) -> std::optional<AnyError> {
            if (call == "copyContents" && backupFails) return AnyError(WriteError::posix(ENOSPC, p));
            return std::nullopt;
        };
        const auto result = run(*ex, row(a, "x", PlannedAction::copyFile(CommitMode::overwrite)), f.fs);
        ASSERT_EQ(result.state, EntryState::done());
        EXPECT_EQ(f.read("out/x"), "new");
        EXPECT_EQ(result.replacedWithoutUndo, backupFails);
        if (backupFails) {
            EXPECT_EQ(result.undo, std::nullopt);
        } else {
            ASSERT_TRUE(result.undo);
            EXPECT_TRUE(std::holds_alternative<UndoStep::RestoreBackup>(result.undo->value));
        }
    }

    // Where the volume cannot clone but exchanges, the replaced file itself is the backup, and
    // the only hidden name the row adds.
    auto hidden = [&] {
        std::set<std::string> names;
        for (const auto& e : stdfs::directory_iterator(f.disk("out")))
            if (e.path().filename().string().starts_with(".zorv-")) names.insert(e.path().filename().string());
        return names;
    };
    auto before = hidden();
    f.write("out/x", "old");
    f.fs.capabilitiesOverride = FSCapabilities{.probed = true, .clone = false, .renameSwap = true};
    f.fs.fault = nullptr;
    const auto result = run(*ex, row(a, "x", PlannedAction::copyFile(CommitMode::overwrite)), f.fs);
    ASSERT_EQ(result.state, EntryState::done());
    EXPECT_EQ(f.read("out/x"), "new");
    EXPECT_FALSE(result.replacedWithoutUndo);
    ASSERT_TRUE(result.undo);
    const auto* kept = std::get_if<UndoStep::RestoreBackup>(&result.undo->value);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(f.read("out/" + kept->backup.lastComponent().value_or("")), "old");
    before.insert(kept->backup.lastComponent().value_or(""));
    EXPECT_EQ(hidden(), before);
}

TEST_F(ArchiveRows, SpecialEntriesAndLinksToServersAreLoudSkips) {
    const auto a = open(makeArchive(f.disk("a.tar"), {{"p", ArchiveEntryKind::fifo}, {"l", ArchiveEntryKind::symlink, "", "t"}}));
    auto ex = extraction(a);
    const auto fifo = run(*ex, row(a, "p", PlannedAction::copyFile(CommitMode::create)), f.fs);
    EXPECT_EQ(fifo.state, EntryState::skipped(true));
    EXPECT_EQ(fifo.failureCause, FailureCause::archive(ArchiveExtractFinding::refused(ArchiveSkipReason::special)));

    MirroredServer server(f.local, f.disk("srv"));
    stdfs::create_directories(f.disk("srv/in"));
    const auto link = run(*ex, row(a, "l", PlannedAction::copySymlink(), server.server("/in/l")), server);
    EXPECT_EQ(link.state, EntryState::skipped(true));
    EXPECT_EQ(link.failureCause, FailureCause::archive(ArchiveExtractFinding::refused(ArchiveSkipReason::symlinkToServer)));
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(f.disk("srv/in/l"))));
}

TEST_F(ArchiveRows, HardLinkTargetsAreStashedOnTheWayAndOneReaderPassServesTheJob) {
    std::vector<FixtureEntry> entries = zorvik::archivefs::testing::manyFiles(1000, "many");
    entries.insert(entries.begin(), FixtureEntry{"t", ArchiveEntryKind::file, "target bytes"});
    entries.push_back({"h", ArchiveEntryKind::hardlink, "", "t"});
    const auto a = open(makeArchive(f.disk("a.tar"), entries));
    auto ex = extraction(a);
    OperationPlan plan;
    plan.entries.push_back(row(a, "many", PlannedAction::makeDirectory()));
    for (const auto& e : entries) {
        if (e.path == "t") continue;  // only the link names the target's data
        plan.entries.push_back(row(a, e.path, PlannedAction::copyFile(CommitMode::create)));
    }
    // The link row first: ordering puts it after the entries it passes.
    std::rotate(plan.entries.begin() + 1, plan.entries.end() - 1, plan.entries.end());
    const auto ordered = ex->ordered(plan);
    for (const auto& entry : ordered.entries) ASSERT_EQ(run(*ex, entry, f.fs).state, EntryState::done());
    EXPECT_EQ(f.read("out/h"), "target bytes");
    EXPECT_EQ(f.names("out/many").size(), 1000u);
    EXPECT_EQ(ex->checkout(*ex->source(a.id))->openCount(), 1);
    EXPECT_TRUE(ex->stashedContent(a.id, 0));
}

TEST_F(ArchiveRows, WrongPassphrasesBecomeFindingsAndAreForgotten) {
    const auto file = f.disk("e.zip");
    {
        zorvik::archivefs::testing::FD fd(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC);
        auto writer = ArchiveWriter::open(fd.get(), {}, ZipProtection{ZipEncryption::zipCrypto, ArchivePassphrase::make("right")});
        ASSERT_TRUE(writer);
        const std::string data(4096, 'z');
        ArchiveWriter::RawEntry raw;
        raw.pathBytes = "s.txt";
        raw.declaredSize = static_cast<std::int64_t>(data.size());
        raw.contents = std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
        ASSERT_TRUE((*writer)->addRaw(raw));
        ASSERT_TRUE((*writer)->finish());
    }
    auto a = open(file);
    const auto& entry = *a.index->entryAt({"s.txt"});
    ASSERT_TRUE(entry.isEncrypted);
    const auto wrong = ArchivePassphrase::make("wrong");
    registry.passphrases().assign(wrong, *entry.streamPosition, a.id, false);
    auto ex = extraction(a);
    const auto result = run(*ex, row(a, "s.txt", PlannedAction::copyFile(CommitMode::create)), f.fs);
    ASSERT_EQ(result.state, EntryState::failed(ErrorBucket::askUser));
    EXPECT_TRUE(result.failureCause == FailureCause::archive(ArchiveExtractFinding::wrongPassword()) ||
                result.failureCause == FailureCause::archive(ArchiveExtractFinding::wrongPasswordOrDamaged()));
    EXPECT_EQ(registry.passphrases().assignment(*entry.streamPosition, a.id), std::nullopt);
    EXPECT_TRUE(f.hiddenNames("out").empty());
}

TEST(ArchivePasswordFailures, TamperedCountsAsAWrongPassphraseOnlyForEncryptedEntries) {
    const AnyError tampered = ArchiveExtractFailure(ArchiveExtractFinding::tampered());
    const AnyError wrong = ArchiveExtractFailure(ArchiveExtractFinding::wrongPassword());
    const AnyError reserve = ArchiveExtractFailure(ArchiveExtractFinding::belowReserve());
    const AnyError left = ArchiveServerTempLeftBehind(tampered, FSPath::local("/t"));
    EXPECT_EQ(ExecutionEngine::encryptedEntryFinding(tampered), ArchiveExtractFinding::wrongPasswordOrDamaged());
    EXPECT_EQ(ExecutionEngine::encryptedEntryFinding(wrong), ArchiveExtractFinding::wrongPassword());
    EXPECT_EQ(ExecutionEngine::encryptedEntryFinding(left), ArchiveExtractFinding::wrongPasswordOrDamaged());
    EXPECT_EQ(ExecutionEngine::encryptedEntryFinding(reserve), std::nullopt);
    EXPECT_TRUE(ExecutionEngine::isPasswordFailure(tampered));
    EXPECT_TRUE(ExecutionEngine::isPasswordFailure(left));
    EXPECT_FALSE(ExecutionEngine::isPasswordFailure(reserve));
    EXPECT_FALSE(ExecutionEngine::isPasswordFailure(AnyError(WriteError::posix(EIO, FSPath::local("/t")))));
}

// --- Server targets ------------------------------------------------------------------------

class ServerTargets : public ::testing::Test {
protected:
    ServerTargets() { stdfs::create_directories(f.disk("srv/in")); }
    ArchiveExtractWriter::FileContext context() {
        ArchiveExtractWriter::FileContext c;
        c.declaredBytes = 5;
        return c;
    }
    // Runs the write on a thread of its own; the test drives the clock.
    std::future<ArchiveExtractWriter::Result<ArchiveExtractWriter::FileResult>> writeAsync(
        zorvik::fileops::testing::BytesSource& source, ArchiveExtractWriter::FileContext c) {
        return std::async(std::launch::async, [this, &source, c, caller = TaskContext::current()] {
            TaskContext::Scope lane(caller.withLane(RemoteRequestLane::job));
            return ArchiveServerWriter::writeFile(server.server("/in/f"), CommitMode::create, source,
                                                  ArchiveExtractWriter::FileMetadata(07777, std::nullopt), c, server,
                                                  &clock);
        });
    }
    std::set<std::string> leftInFolder() { return f.names("srv/in"); }

    EngineFixture f;
    MirroredServer server{f.local, f.disk("srv")};
    ManualClock clock;
};

TEST_F(ServerTargets, AFileLandsThroughTheServersCommitWithItsModeMasked) {
    zorvik::fileops::testing::BytesSource source("hello");
    auto result = writeAsync(source, context()).get();
    ASSERT_TRUE(result) << result.error().describe();
    EXPECT_EQ(result->bytes, 5);
    EXPECT_EQ(f.read("srv/in/f"), "hello");
    struct stat st {};
    ASSERT_EQ(::stat(f.disk("srv/in/f").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0777u);
    EXPECT_EQ(leftInFolder(), std::set<std::string>{"f"});
}

TEST_F(ServerTargets, AHungRemovalLeavesTheTemporaryReportedAfterTenSeconds) {
    server.writeFault = [] { return AnyError(WriteError::posix(EIO, FSPath())); };
    server.hangRemoval = true;
    auto removalEnded = server.removalEnded.get_future();
    zorvik::fileops::testing::BytesSource source("hello");
    LedgerScope ledger;
    auto job = std::make_shared<LeftoverJob>(1, std::vector<JobRecord>{}, std::unordered_set<FSPath>{});
    TaskContext::Scope scope(TaskContext::current().withValue(LeftoverScope{ledger.ledger, job, std::nullopt}));
    auto pending = writeAsync(source, context());
    ASSERT_TRUE(clock.waitForSleepers(1, std::chrono::seconds(30)));
    clock.advance(std::chrono::milliseconds(9999));
    EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    clock.advance(std::chrono::milliseconds(1));
    auto result = pending.get();
    ASSERT_FALSE(result);
    const auto* left = result.error().as<ArchiveServerTempLeftBehind>();
    ASSERT_NE(left, nullptr) << result.error().describe();
    EXPECT_TRUE(left->temp.isServer());
    EXPECT_TRUE(left->temp.lastComponent()->starts_with(".zorv-"));
    EXPECT_TRUE(job->leftBehind());
    removalEnded.wait();  // the hung removal was stopped
    EXPECT_EQ(server.removalLane.load(), RemoteRequestLane::job);
}

TEST_F(ServerTargets, AMissingTemporaryCountsAsRemovedAndTheGatesErrorWins) {
    server.removalErrno = ENOENT;
    server.writeFault = [] { return AnyError(WriteError::posix(EIO, FSPath())); };
    zorvik::fileops::testing::BytesSource source(std::string(10, 'x'));
    auto c = context();
    c.declaredBytes.reset();
    c.estimateBytes = 4;
    c.confirmBeyondEstimate = [](std::int64_t) { return false; };
    auto result = writeAsync(source, c).get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().as<ArchiveServerTempLeftBehind>(), nullptr);
    const auto* failure = result.error().as<ArchiveExtractFailure>();
    ASSERT_NE(failure, nullptr) << result.error().describe();
    EXPECT_EQ(failure->finding, ArchiveExtractFinding::estimateDeclined());
}

TEST_F(ServerTargets, FoldersOnTheWayAreCheckedOneByOne) {
    stdfs::create_directories(f.disk("srv/in/a/b/c"));
    EXPECT_TRUE(ExecutionEngine::serverPathIsPlain({"a", "b", "c", "f"}, server.server("/in"), server));
    EXPECT_EQ(server.stats.load(), 3);
    server.stats = 0;
    EXPECT_TRUE(ExecutionEngine::serverPathIsPlain({"f"}, server.server("/in"), server));
    EXPECT_EQ(server.stats.load(), 0);

    stdfs::create_directory_symlink(f.disk("srv/in/a/b"), f.disk("srv/in/link"));
    auto viaLink = ExecutionEngine::serverPathIsPlain({"link", "f"}, server.server("/in"), server);
    ASSERT_FALSE(viaLink);
    ASSERT_NE(viaLink.error().as<ArchiveExtractFailure>(), nullptr);
    EXPECT_EQ(viaLink.error().as<ArchiveExtractFailure>()->finding, ArchiveExtractFinding::linkInPath());

    f.write("srv/in/plain", "x");
    auto viaFile = ExecutionEngine::serverPathIsPlain({"plain", "f"}, server.server("/in"), server);
    ASSERT_FALSE(viaFile);
    EXPECT_EQ(viaFile.error().errnoValue(), ENOTDIR);
    auto missing = ExecutionEngine::serverPathIsPlain({"none", "f"}, server.server("/in"), server);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().errnoValue(), ENOENT);
}

}  // namespace ZORVIK_UNITY_ID
