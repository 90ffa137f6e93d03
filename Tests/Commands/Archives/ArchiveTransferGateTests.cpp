// Copying out of archives as jobs: the copy-out gate and the password gate with a scripted
// presenter and prompter, and F5 from an archive through planning, the queue and the archive rows
// into a real folder, compared with what bsdtar makes of the same archive.

#include "ArchiveFS/Backend/ArchiveFileSystem.h"
#include "ArchiveFS/Passphrases/ArchivePassphrase.h"
#include "ArchiveFS/Registry/ArchiveRegistry.h"
#include "ArchiveFS/Support/ArchiveFixtures.h"
#include "ArchiveFS/Writing/ArchiveWriter.h"
#include "Commands/Archives/ArchivePasswordGate.h"
#include "Commands/Archives/ArchivePasswordPrompting.h"
#include "Commands/Archives/ArchiveTransferGate.h"
#include "Commands/Archives/RegistryArchives.h"
#include "Commands/Archives/ArchiveTransferTexts.h"
#include "Commands/Archives/WindowArchiveBook.h"
#include "Commands/Jobs/JobTracker.h"
#include "Commands/Jobs/RunnerFixture.h"
#include "Commands/Jobs/Submission.h"
#include "Commands/Jobs/SummarySheetModel.h"
#include "Commands/Support/TypingPasswordPrompter.h"
#include "Commands/SummaryText.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/RoutingFileSystem.h"
#include "FileOps/Extraction/ArchiveExtraction.h"
#include "FileOps/Queue/FileOperationQueue.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <stop_token>
#include <string>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::commands;
using namespace zorvik::commands::testing;
using namespace zorvik::archivefs;
using zorvik::archivefs::testing::FixtureEntry;
using zorvik::archivefs::testing::makeArchive;
using zorvik::filekitcore::ArchiveID;
using zorvik::filekitcore::FSEndpoint;
using zorvik::filekitcore::FSPath;
using zorvik::fileops::FileOperationQueue;
using zorvik::fileops::OperationKind;
namespace stdfs = std::filesystem;

// One line per entry of a tree: kind, size, mode masked to 0o777, time in seconds, link target.
std::map<std::string, std::string> treeOf(const stdfs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : stdfs::recursive_directory_iterator(root)) {
        struct stat st {};
        ::lstat(e.path().c_str(), &st);
        std::string line = S_ISDIR(st.st_mode) ? "dir" : S_ISLNK(st.st_mode) ? "link " + stdfs::read_symlink(e.path()).string()
                                                                             : "file " + std::to_string(st.st_size);
        // Folders are made with the default mode, as the local writer makes them.
        if (!S_ISDIR(st.st_mode)) line += " " + std::to_string(st.st_mode & 0777);
        if (S_ISREG(st.st_mode)) line += " " + std::to_string(st.st_mtim.tv_sec);
        out[stdfs::relative(e.path(), root).string()] = line;
    }
    return out;
}

// The job's backend with a free-space figure of the test's making; every other call passes on.
class CapacityHookFS final : public zorvik::testsupport::FaultyFileSystem {
public:
    explicit CapacityHookFS(zorvik::filekitcore::FileSystem& inner) : FaultyFileSystem(inner), inner_(inner) {}

    // Called from any thread; none leaves the answer to the inner backend.
    std::function<std::optional<std::int64_t>(const FSPath&)> capacity;

    zorvik::filekitcore::FSResult<std::int64_t> availableCapacity(const FSPath& path) override {
        if (capacity)
            if (auto figure = capacity(path)) return *figure;
        return inner_.availableCapacity(path);
    }
    zorvik::filekitcore::FSResult<zorvik::filekitcore::FileKind> resolvedKind(const FSPath& path) override {
        return inner_.resolvedKind(path);
    }
    zorvik::filekitcore::FSResult<FSPath> resolvedPath(const FSPath& path) override { return inner_.resolvedPath(path); }
    zorvik::filekitcore::FSResult<zorvik::filekitcore::FileOwnership> ownership(const FSPath& path) override {
        return inner_.ownership(path);
    }
    zorvik::filekitcore::FSResult<zorvik::filekitcore::FileOwnership> adoptMetadata(const FSPath& from,
                                                                                 const FSPath& onto) override {
        return inner_.adoptMetadata(from, onto);
    }
    zorvik::filekitcore::FSResult<void> flushTemp(const FSPath& temp, zorvik::filekitcore::Durability durability) override {
        return inner_.flushTemp(temp, durability);
    }
    zorvik::filekitcore::FSResult<std::vector<std::uint8_t>> readLink(const FSPath& path) override {
        return inner_.readLink(path);
    }

private:
    zorvik::filekitcore::FileSystem& inner_;
};

// The bytes of every file below a folder, hidden temporary files included.
std::int64_t bytesBelow(const stdfs::path& root) {
    std::int64_t sum = 0;
    std::error_code error;
    for (auto it = stdfs::recursive_directory_iterator(root, error); !error && it != stdfs::recursive_directory_iterator();
         it.increment(error)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) sum += st.st_size;
    }
    return sum;
}

bool hasFinding(const zorvik::filekitcore::JournalEntry& row, zorvik::filekitcore::ArchiveExtractFinding::Kind kind) {
    return row.failureCause && row.failureCause->finding() && row.failureCause->finding()->kind() == kind;
}

// XDG_CACHE_HOME for the life of the object; the old value is put back.
class ScopedCacheHome {
public:
    explicit ScopedCacheHome(const stdfs::path& folder) {
        if (const char* old = std::getenv("XDG_CACHE_HOME")) old_ = old;
        ::setenv("XDG_CACHE_HOME", folder.c_str(), 1);
    }
    ~ScopedCacheHome() {
        if (old_) {
            ::setenv("XDG_CACHE_HOME", old_->c_str(), 1);
        } else {
            ::unsetenv("XDG_CACHE_HOME");
        }
    }
    ScopedCacheHome(const ScopedCacheHome&) = delete;
    ScopedCacheHome& operator=(const ScopedCacheHome&) = delete;

private:
    std::optional<std::string> old_;
};

class CopyOutOfArchives : public RunnerFixture {
protected:
    // An extraction stashes hard-link targets below the cache folder: the test's own, not the user's.
    ScopedCacheHome cacheHome{temp.path() / "cache"};
    zorvik::filekitcore::ManualClock clock;
    std::shared_ptr<FileOperationQueue> queue = FileOperationQueue::make({});
    std::shared_ptr<JobTracker> tracker;
    std::shared_ptr<zorvik::archivefs::ArchiveRegistry> registry;
    std::shared_ptr<zorvik::localfs::LocalFS> sharedLocal = std::make_shared<zorvik::localfs::LocalFS>(nullptr);
    std::shared_ptr<ArchiveFileSystem> archiveFS = std::make_shared<ArchiveFileSystem>(
        registry, sharedLocal, ArchiveIndexBuilder::PartialPolicy::standard(), std::chrono::seconds(1),
        std::chrono::milliseconds(250));
    std::shared_ptr<WindowArchiveBook> book =
        WindowArchiveBook::make(std::make_shared<RegistryArchives>(registry), main, workers);
    std::shared_ptr<TypingPasswordPrompter> prompter = std::make_shared<TypingPasswordPrompter>();
    std::shared_ptr<zorvik::filekitcore::RoutingFileSystem> routing =
        std::make_shared<zorvik::filekitcore::RoutingFileSystem>(sharedLocal, nullptr, archiveFS);
    std::shared_ptr<CapacityHookFS> hooked = std::make_shared<CapacityHookFS>(*routing);
    int ended = 0;
    std::shared_ptr<const zorvik::fileops::Journal> journal;  // of the last job that ended
    std::optional<zorvik::filekitcore::JobState> endState;

    // The registry takes the given limits, or the standard ones.
    explicit CopyOutOfArchives(std::optional<zorvik::archivefs::ArchiveLimits> limits = std::nullopt)
        : registry(std::make_shared<zorvik::archivefs::ArchiveRegistry>(limits)) {
        store->servicesValue.queue = queue;
        store->servicesValue.fileSystem = routing;
        store->servicesValue.archives = book;
        store->servicesValue.archivePasswordPrompter = prompter;
        tracker = JobTracker::make(queue, std::chrono::milliseconds(250), clock, main);
        store->tracker = tracker.get();
        tracker->setOnJobTerminal([this](const TrackedJob& job, const std::shared_ptr<const zorvik::fileops::Journal>& ended_) {
            store->registry.running.erase(job.id);
            journal = ended_;
            endState = job.state;
            ++ended;
        });
    }
    ~CopyOutOfArchives() override {
        for (const auto& job : tracker->jobs()) queue->awaitCompletion(job.id);
    }

    ArchiveID open(const stdfs::path& file) {
        auto id = registry->registerArchive(FSPath::local(file.string()), file, std::nullopt);
        EXPECT_TRUE(id) << id.error().describe();
        book->noteOrigin(*id, FSPath::local(file.string()), std::nullopt);
        return *id;
    }
    static FSPath inside(const ArchiveID& id, const std::string& path) { return FSPath(FSEndpoint::archive(id), path); }

    std::optional<ArchiveTransferOutcome> prepare(std::vector<FSPath> sources) {
        std::optional<ArchiveTransferOutcome> outcome;
        ArchiveTransferGate::prepare(env(), std::move(sources), true, [&](ArchiveTransferOutcome o) { outcome = std::move(o); });
        runUntil([&] { return outcome.has_value(); });
        return outcome;
    }
    std::vector<std::string> failures() const {
        std::vector<std::string> out;
        for (const auto& s : store->posted)
            if (s.isFailure) out.push_back(s.text);
        return out;
    }
    // F5: plan, submit and run the job to its end.
    void copy(std::vector<FSPath> sources, const FSPath& target) {
        std::optional<std::expected<void, zorvik::filekitcore::AnyError>> reported;
        OperationRunner::planSubmitAndReport(env(), OperationKind::copy, std::move(sources), target, {},
                                             [&](auto result) { reported = std::move(result); });
        runUntil([&] {
            if (reported && (ended > 0 || tracker->jobs().empty())) return true;
            clock.advance(std::chrono::milliseconds(250));
            return false;
        });
    }
};

TEST_F(CopyOutOfArchives, F5FromAnArchiveCopiesThroughAQueuedJobLikeBsdtar) {
    const std::vector<FixtureEntry> entries = {
        {"docs", ArchiveEntryKind::directory, "", {}, 0750},
        {"docs/a.txt", ArchiveEntryKind::file, "alpha", {}, 0640},
        {"docs/sub", ArchiveEntryKind::directory},
        {"docs/sub/b.bin", ArchiveEntryKind::file, std::string(300000, 'b'), {}, 0755},
        {"docs/link", ArchiveEntryKind::symlink, "", "a.txt"},
        {"docs/hard", ArchiveEntryKind::hardlink, "", "docs/a.txt", 0640},
    };
    // The same tree on disk, for the command-line tools.
    file("src/docs/a.txt", "alpha");
    file("src/docs/sub/b.bin", std::string(300000, 'b'));
    stdfs::create_symlink("a.txt", temp.path() / "src/docs/link");
    stdfs::permissions(temp.path() / "src/docs/a.txt", stdfs::perms(0640));
    stdfs::permissions(temp.path() / "src/docs/sub/b.bin", stdfs::perms(0755));
    const std::string src = "'" + (temp.path() / "src").string() + "'";

    struct Format {
        std::string name;
        std::function<stdfs::path(const stdfs::path&)> make;  // the archive file, made at the given path
    };
    auto listed = [&](ArchiveWriteFormat format) {
        return [&, format](const stdfs::path& at) {
            auto list = entries;
            if (format == ArchiveWriteFormat::zip) list.pop_back();  // no hard links in ZIP
            return makeArchive(at, list, format);
        };
    };
    auto tool = [&](const std::string& command) {
        return [&, command](const stdfs::path& at) {
            const std::string line = "cd " + src + " && " + command + " '" + at.string() + "' docs >/dev/null";
            EXPECT_EQ(std::system(line.c_str()), 0) << line;
            return at;
        };
    };
    const std::vector<Format> formats = {
        {"a.tar", listed(ArchiveWriteFormat::pax)},
        {"a.zip", listed(ArchiveWriteFormat::zip)},
        {"b.tar.gz", tool("bsdtar -czf")},
        {"b.tar.bz2", tool("bsdtar -cjf")},
        {"b.tar.xz", tool("bsdtar -cJf")},
        {"b.7z", tool("7z a -bd")},
        {"b64.zip", tool("zip -q -r -y -fz")},  // with the 64-bit size fields
    };
    for (const auto& format : formats) {
        SCOPED_TRACE(format.name);
        const auto archive = format.make(temp.path() / format.name);
        const ArchiveID id = open(archive);
        folder("out-" + format.name);
        folder("ref-" + format.name);
        ended = 0;
        copy({inside(id, "/docs")}, path("out-" + format.name));
        const std::string command =
            "cd '" + (temp.path() / ("ref-" + format.name)).string() + "' && bsdtar -xf '" + archive.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        const auto made = treeOf(temp.path() / ("out-" + format.name));
        EXPECT_EQ(made, treeOf(temp.path() / ("ref-" + format.name)));
        EXPECT_TRUE(made.contains("docs/sub/b.bin"));
        EXPECT_TRUE(failures().empty()) << failures().front();
    }
    // The hard links' targets were stashed in the test's cache folder, and each job removed its stash.
    const auto stashes = zorvik::fileops::ArchiveExtraction::defaultStashRoot();
    ASSERT_TRUE(stashes);
    EXPECT_TRUE(stashes->string().starts_with((temp.path() / "cache").string())) << *stashes;
    EXPECT_TRUE(stdfs::is_directory(*stashes));
    EXPECT_TRUE(stdfs::is_empty(*stashes));

    // A single compressed file: bsdtar does not unpack it, so the reference is gzip's.
    const auto raw = temp.path() / "a.txt.gz";
    ASSERT_EQ(std::system(("gzip -c " + src + "/docs/sub/b.bin > '" + raw.string() + "'").c_str()), 0);
    const ArchiveID id = open(raw);
    folder("out-raw");
    ended = 0;
    copy({inside(id, "/a.txt")}, path("out-raw"));
    EXPECT_EQ(read("out-raw/a.txt"), std::string(300000, 'b'));
    EXPECT_EQ(treeOf(temp.path() / "out-raw").size(), 1u);
    EXPECT_TRUE(failures().empty()) << failures().front();
}

TEST_F(CopyOutOfArchives, SourcesOutsideArchivesPassWithoutAQuestion) {
    auto outcome = prepare({file("plain.txt")});
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, ArchiveTransferOutcome::Kind::notFromAnArchive);
    EXPECT_TRUE(store->posted.empty());
    EXPECT_TRUE(presenter->confirms.empty());
}

TEST_F(CopyOutOfArchives, RefusedEntriesAreExcludedAndAllRefusedStops) {
    const auto file = makeArchive(temp.path() / "h.tar", {{"ok.txt", ArchiveEntryKind::file, "1"},
                                                          {"p", ArchiveEntryKind::fifo},
                                                          {"q", ArchiveEntryKind::fifo}});
    const ArchiveID id = open(file);
    auto some = prepare({inside(id, "/ok.txt"), inside(id, "/p")});
    ASSERT_EQ(some->kind, ArchiveTransferOutcome::Kind::proceed);
    EXPECT_EQ(some->context->skippedCount, 1);
    EXPECT_EQ(some->context->skippedNote, "Nicht herauskopiert: 1 Gerätedateien, FIFOs oder Sockets.");

    auto none = prepare({inside(id, "/p"), inside(id, "/q")});
    EXPECT_EQ(none->kind, ArchiveTransferOutcome::Kind::stop);
    EXPECT_EQ(failures(), std::vector<std::string>{
                              "Nichts herauszukopieren: Die Auswahl hat nur unsichere oder nicht kopierbare Einträge."});

    // F5 of the mixed selection: the FIFO is a loud skip, the file arrives.
    folder("out");
    copy({inside(id, "/ok.txt"), inside(id, "/p")}, path("out"));
    EXPECT_EQ(read("out/ok.txt"), "1");
    EXPECT_FALSE(stdfs::exists(temp.path() / "out/p"));
}

TEST_F(CopyOutOfArchives, AnArchiveThatCannotBeIndexedStopsThePassWithNothingKept) {
    const auto good = open(makeArchive(temp.path() / "a.tar", {{"x", ArchiveEntryKind::file, "1"}}));
    const auto cut = temp.path() / "cut.tar";
    stdfs::copy_file(makeArchive(temp.path() / "full.tar", zorvik::archivefs::testing::manyFiles(50)), cut);
    const ArchiveID bad = open(cut);
    stdfs::resize_file(cut, 700);  // cut off after opening: the index is built later
    auto outcome = prepare({inside(good, "/x"), inside(bad, "/f0003")});
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, ArchiveTransferOutcome::Kind::stop);
    ASSERT_EQ(failures().size(), 1u);
}

TEST_F(CopyOutOfArchives, APassphraseIsAskedCheckedAndUsedByTheJob) {
    const auto file = temp.path() / "e.zip";
    {
        zorvik::archivefs::testing::FD fd(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC);
        auto writer = ArchiveWriter::open(fd.get(), {}, ZipProtection{ZipEncryption::aes256, ArchivePassphrase::make("right")});
        ASSERT_TRUE(writer);
        for (const char* entryName : {"small.txt", "empty.txt", "large.txt"}) {
            const std::string data = std::string(entryName) == "small.txt" ? "secret"
                                     : std::string(entryName) == "large.txt" ? std::string(100000, 'L') : "";
            ArchiveWriter::RawEntry raw;
            raw.pathBytes = entryName;
            raw.declaredSize = static_cast<std::int64_t>(data.size());
            raw.contents = std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
            ASSERT_TRUE((*writer)->addRaw(raw));
        }
        ASSERT_TRUE((*writer)->finish());
    }
    const ArchiveID id = open(file);

    // Cancelled: nothing is said, nothing copied.
    auto cancelled = prepare({inside(id, "/small.txt"), inside(id, "/large.txt")});
    EXPECT_EQ(cancelled->kind, ArchiveTransferOutcome::Kind::stop);
    EXPECT_TRUE(failures().empty());
    ASSERT_EQ(prompter->requests.size(), 1u);
    EXPECT_EQ(prompter->requests[0].entryName, "small.txt");  // the smallest entry with data
    EXPECT_EQ(prompter->requests[0].message, "Einträge in „e.zip“ sind verschlüsselt. Geben Sie das Passwort ein.");

    prompter->typed = {"wrong", "right"};
    folder("out");
    copy({inside(id, "/small.txt"), inside(id, "/large.txt"), inside(id, "/empty.txt")}, path("out"));
    EXPECT_EQ(prompter->answers, (std::vector{ArchivePasswordCheck::wrong, ArchivePasswordCheck::right}));
    EXPECT_EQ(read("out/small.txt"), "secret");
    EXPECT_EQ(read("out/large.txt"), std::string(100000, 'L'));
    EXPECT_TRUE(failures().empty()) << failures().front();
}

TEST_F(CopyOutOfArchives, EntriesUnderTwoPassphrasesAreAskedOnceEachThenKnown) {
    // Two entries of one ZIP, each encrypted with a passphrase of its own.
    file("src/eins.txt", "erstes");
    file("src/zwei.txt", "zweites");
    const auto zip = temp.path() / "two.zip";
    // AES: ZipCrypto's one check byte lets a wrong passphrase through once in 256 archives.
    const std::string add = "7z a -bd -tzip -mem=AES256 '" + zip.string() + "'";
    const std::string make = "cd '" + (temp.path() / "src").string() + "' && " + add + " -peins eins.txt >/dev/null && " +
                             add + " -pzwei zwei.txt >/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const ArchiveID id = open(zip);

    prompter->typed = {"eins", "zwei"};
    folder("out");
    copy({inside(id, "/eins.txt"), inside(id, "/zwei.txt")}, path("out"));
    ASSERT_EQ(prompter->requests.size(), 2u);
    EXPECT_EQ(prompter->requests[0].entryName, "eins.txt");  // the smaller entry first
    EXPECT_EQ(prompter->requests[1].entryName, "zwei.txt");
    EXPECT_EQ(prompter->requests[1].message, "„zwei.txt“ hat ein anderes Passwort. Geben Sie es ein.");
    EXPECT_EQ(read("out/eins.txt"), "erstes");
    EXPECT_EQ(read("out/zwei.txt"), "zweites");

    // The proven passphrases are tried before anyone is asked: a second copy asks nothing.
    ended = 0;
    folder("again");
    copy({inside(id, "/zwei.txt"), inside(id, "/eins.txt")}, path("again"));
    EXPECT_EQ(prompter->requests.size(), 2u);
    EXPECT_EQ(read("again/eins.txt"), "erstes");
    EXPECT_EQ(read("again/zwei.txt"), "zweites");
    EXPECT_TRUE(failures().empty()) << failures().front();
}

TEST_F(CopyOutOfArchives, EncryptedSevenZipContentIsRefusedWithItsNames) {
    std::string names;
    for (int i = 0; i < 25; ++i) {
        const std::string name = "f" + std::to_string(i);
        file("src7/" + name, "inhalt");
        names += " " + name;
    }
    const auto archive = temp.path() / "geheim.7z";
    const std::string make = "cd '" + (temp.path() / "src7").string() + "' && 7z a -bd -pgeheim -mhe=off '" +
                             archive.string() + "'" + names + " >/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const ArchiveID id = open(archive);

    std::vector<FSPath> sources;
    for (int i = 0; i < 25; ++i) sources.push_back(inside(id, "/f" + std::to_string(i)));
    folder("out");
    copy(sources, path("out"));
    // Asked once whether to open the whole archive elsewhere (declined); nothing was copied.
    ASSERT_EQ(presenter->confirms.size(), 1u);
    EXPECT_EQ(presenter->confirms[0].proceedTitle, "Mit Standard-App öffnen");
    EXPECT_NE(presenter->confirms[0].message.find("und 5 weitere"), std::string::npos);
    EXPECT_TRUE(prompter->requests.empty()) << "no passphrase is asked for 7z content";
    EXPECT_TRUE(stdfs::is_empty(temp.path() / "out"));
    EXPECT_FALSE(failures().empty());
}

TEST(ArchiveTransferTexts, NamesAreListedUpToTheLimitAndRefusalsByReason) {
    std::vector<std::string> names;
    for (int i = 0; i < 25; ++i) names.push_back("f" + std::to_string(i));
    EXPECT_EQ(ArchivePasswordText::encryptedFiles(std::vector(names.begin(), names.begin() + 20),
                                                  ArchivePasswordPurpose::extract, 20),
              "Es wurde nichts entpackt. Verschlüsselt: f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, "
              "f14, f15, f16, f17, f18, f19.");
    EXPECT_EQ(ArchivePasswordText::encryptedFiles(names, ArchivePasswordPurpose::compare, 20),
              "Nicht lesbar (verschlüsselt): f0, f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, "
              "f16, f17, f18, f19 und 5 weitere.");
    EXPECT_EQ(ArchiveTransferText::skipped({2, 0, 0, 1}), "Nicht herauskopiert: 2 unsichere Namen, 1 nicht kopierbar.");
}

// Limits whose ratio test starts at 16 MiB, so that a bomb of a few dozen MiB of zeros crosses
// it; the ratio itself stays at the standard 1000 : 1.
zorvik::archivefs::ArchiveLimits bombLimits() {
    auto limits = zorvik::archivefs::ArchiveLimits::standard();
    limits.ratioThresholdBytes = 16 * 1024 * 1024;
    return limits;
}

class CopyOutOfBombs : public CopyOutOfArchives {
protected:
    CopyOutOfBombs() : CopyOutOfArchives(bombLimits()) {}

    // A tar.xz holding one file of `mib` MiB of zeros: a few KiB on disk.
    stdfs::path bomb(const std::string& name, int mib) {
        const auto src = temp.path() / ("bomb-" + name);
        stdfs::create_directories(src);
        const auto archive = temp.path() / (name + ".tar.xz");
        const std::string make = "cd '" + src.string() + "' && head -c " + std::to_string(mib) + "M /dev/zero > " + name +
                                 " && bsdtar -cJf '" + archive.string() + "' " + name;
        EXPECT_EQ(std::system(make.c_str()), 0);
        return archive;
    }
};

TEST_F(CopyOutOfBombs, TheRatioQuestionComesOnceAndTheReserveStillBoundsWhatItLetsThrough) {
    const auto first = bomb("eins", 48);
    const auto second = bomb("zwei", 32);
    ASSERT_LT(static_cast<std::int64_t>(stdfs::file_size(first)) * 1000, 48 * 1024 * 1024);
    const ArchiveID a = open(first);
    const ArchiveID b = open(second);
    folder("out");

    // Declined: one question with the first archive's numbers; no job, nothing written, nothing said.
    copy({inside(a, "/eins"), inside(b, "/zwei")}, path("out"));
    ASSERT_EQ(presenter->confirms.size(), 1u);
    EXPECT_EQ(presenter->confirms[0].title, "Das Archiv entpackt zu ungewöhnlich viel Daten");
    EXPECT_EQ(presenter->confirms[0].proceedTitle, "Herauskopieren");
    EXPECT_EQ(presenter->confirms[0].message,
              ArchiveTransferText::ratioMessage(SummaryText::bytes(48 * 1024 * 1024),
                                                SummaryText::bytes(static_cast<std::int64_t>(stdfs::file_size(first)))));
    EXPECT_EQ(ended, 0);
    EXPECT_TRUE(stdfs::is_empty(temp.path() / "out"));
    EXPECT_TRUE(failures().empty());

    // Accepted (and the space question too, on a volume of 80 MiB): the reserve of free space
    // stops the writing long before the bombs are out, and leaves nothing behind.
    const auto out = temp.path() / "out";
    hooked->capacity = [out](const FSPath&) -> std::optional<std::int64_t> {
        return std::int64_t{80} * 1024 * 1024 - bytesBelow(out);
    };
    store->servicesValue.fileSystem = hooked;
    presenter->confirmScript = {true, true};
    copy({inside(a, "/eins"), inside(b, "/zwei")}, path("out"));
    ASSERT_EQ(presenter->confirms.size(), 3u);
    EXPECT_EQ(presenter->confirms[1].title, "Das Archiv entpackt zu ungewöhnlich viel Daten");
    ASSERT_EQ(ended, 1);
    ASSERT_TRUE(journal);
    EXPECT_EQ(endState, zorvik::filekitcore::JobState::aborted);
    int stopped = 0;
    for (const auto& row : journal->entries()) {
        if (!hasFinding(row, zorvik::filekitcore::ArchiveExtractFinding::Kind::belowReserve)) continue;
        ++stopped;
        EXPECT_LT(row.bytesTransferred, std::int64_t{32} * 1024 * 1024);
    }
    EXPECT_EQ(stopped, 1);
    EXPECT_TRUE(stdfs::is_empty(out)) << stdfs::directory_iterator(out)->path();
}

// An encrypted ZIP: "erstes" and "drittes!" under the passphrase "eins", "zweites" under "zwei".
class CopyOutOfEncrypted : public CopyOutOfArchives {
protected:
    ArchiveID id;
    std::map<std::string, zorvik::archivefs::ArchiveIndexEntry> entry;

    void SetUp() override {
        file("src/eins.txt", "erstes");
        file("src/drei.txt", "drittes!");
        file("src/zwei.txt", "zweites");
        const auto zip = temp.path() / "p.zip";
        // AES, whose passphrase check cannot pass a wrong passphrase by chance as often as ZipCrypto's.
        const std::string add = "7z a -bd -tzip -mem=AES256 '" + zip.string() + "'";
        const std::string make = "cd '" + (temp.path() / "src").string() + "' && " + add + " -peins eins.txt drei.txt" +
                                 " >/dev/null && " + add + " -pzwei zwei.txt >/dev/null";
        ASSERT_EQ(std::system(make.c_str()), 0);
        id = open(zip);
        auto index = registry->index(id, ArchiveIndexBuilder::PartialPolicy::standard());
        ASSERT_TRUE(index && *index);
        for (const char* name : {"eins.txt", "zwei.txt", "drei.txt"}) {
            const auto found = (*index)->entriesAt({name});
            ASSERT_EQ(found.size(), 1u);
            entry.emplace(name, *found.front());
        }
    }
    std::int64_t position(const std::string& name) { return *entry.at(name).streamPosition; }
    ArchivePassphraseStore& passphrases() { return registry->passphrases(); }

    // Starts the gate for the named entries; `result` is set when it ends.
    void unlock(std::vector<std::string> names, std::optional<bool>& result) {
        std::vector<zorvik::archivefs::ArchiveIndexEntry> list;
        for (const auto& name : names) list.push_back(entry.at(name));
        ArchivePasswordGate::unlock(env(), id, list, ArchivePasswordPurpose::extract, [&result](bool ok) { result = ok; });
    }
};

TEST_F(CopyOutOfEncrypted, ProvenPassphrasesAreTriedFirstAndExcludedOnesAreNotTriedAgain) {
    std::optional<bool> result;
    prompter->typed = {"eins"};
    unlock({"eins.txt"}, result);
    runUntil([&] { return result.has_value(); });
    ASSERT_EQ(result, true);
    ASSERT_EQ(passphrases().all(id).size(), 1u);
    const auto eins = passphrases().all(id).front();

    // "eins" is tried on a worker before anyone is asked: it opens drei.txt, not zwei.txt, and the
    // user is asked for zwei.txt only (and cancels).
    result.reset();
    unlock({"zwei.txt", "drei.txt"}, result);
    EXPECT_EQ(prompter->requests.size(), 1u) << "asked before the proven passphrase was tried";
    runUntil([&] { return result.has_value(); });
    EXPECT_EQ(result, false);
    ASSERT_EQ(prompter->requests.size(), 2u);
    EXPECT_EQ(prompter->requests[1].entryName, "zwei.txt");
    EXPECT_TRUE(prompter->requests[1].isAnotherPassword);
    EXPECT_EQ(prompter->requests[1].message, "„zwei.txt“ hat ein anderes Passwort. Geben Sie es ein.");
    ASSERT_TRUE(passphrases().assignment(position("drei.txt"), id));
    EXPECT_EQ(passphrases().assignment(position("drei.txt"), id)->passphrase, eins);
    EXPECT_TRUE(passphrases().isExcluded(eins, position("zwei.txt"), id));
    EXPECT_FALSE(passphrases().assignment(position("zwei.txt"), id));

    // Again for zwei.txt: "eins" is excluded there, so the prompt comes at once, without a probe.
    result.reset();
    prompter->typed = {"zwei"};
    unlock({"zwei.txt"}, result);
    EXPECT_EQ(prompter->requests.size(), 3u);
    runUntil([&] { return result.has_value(); });
    EXPECT_EQ(result, true);
    ASSERT_TRUE(passphrases().assignment(position("zwei.txt"), id));
    EXPECT_NE(passphrases().assignment(position("zwei.txt"), id)->passphrase, eins);
    EXPECT_TRUE(failures().empty()) << failures().front();
}

// Submits the right passphrase and cancels while its check runs.
class CancellingPrompter final : public ArchivePasswordPrompting {
public:
    std::string typed;
    int asked = 0;
    std::vector<ArchivePasswordCheck> answers;

    void askPassword(const ArchivePasswordRequest&, Check check, std::function<void(bool)> done) override {
        ++asked;
        std::stop_source cancel;
        check(typed, cancel.get_token(), [this](ArchivePasswordCheck answer) { answers.push_back(answer); });
        cancel.request_stop();
        done(false);
    }
};

TEST_F(CopyOutOfEncrypted, CancellingWhileTheCheckRunsAssignsNothing) {
    auto cancelling = std::make_shared<CancellingPrompter>();
    cancelling->typed = "zwei";  // right for zwei.txt
    store->servicesValue.archivePasswordPrompter = cancelling;
    std::optional<bool> result;
    unlock({"zwei.txt"}, result);
    runUntil([&] { return result.has_value() && !cancelling->answers.empty(); });
    EXPECT_EQ(result, false);
    EXPECT_EQ(cancelling->asked, 1);
    EXPECT_EQ(cancelling->answers, std::vector{ArchivePasswordCheck::wrong});  // never `right` once cancelled
    EXPECT_TRUE(passphrases().all(id).empty());
    EXPECT_FALSE(passphrases().assignment(position("zwei.txt"), id));
    EXPECT_TRUE(store->posted.empty());
}

TEST_F(CopyOutOfArchives, AFolderStoredAlsoAsAFileIsOneTwinFolder) {
    const auto file = makeArchive(temp.path() / "twin.tar", {{"d", ArchiveEntryKind::directory},
                                                             {"d/in.txt", ArchiveEntryKind::file, "inside"},
                                                             {"d", ArchiveEntryKind::file, "a file"},
                                                             {"e", ArchiveEntryKind::directory},
                                                             {"e/ok.txt", ArchiveEntryKind::file, "ok"}});
    const ArchiveID id = open(file);
    struct Case {
        std::string name;
        std::vector<FSPath> sources;
    };
    const std::vector<Case> cases = {
        {"selected once", {inside(id, "/d")}},
        {"selected twice", {inside(id, "/d"), inside(id, "/d")}},
        {"below a selected root", {inside(id, "/")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto outcome = prepare(c.sources);
        ASSERT_TRUE(outcome);
        ASSERT_EQ(outcome->kind, ArchiveTransferOutcome::Kind::proceed);
        ASSERT_EQ(outcome->context->twinFolders.size(), 1u);
        EXPECT_EQ(outcome->context->twinFolders[0].first, id);
        EXPECT_EQ(outcome->context->twinFolders[0].second, std::vector<std::string>{"d"});
    }

    // F5: the clashing folder is a loud skip row and brings nothing of its content; the rest arrives.
    folder("out");
    copy({inside(id, "/d"), inside(id, "/e")}, path("out"));
    EXPECT_EQ(read("out/e/ok.txt"), "ok");
    EXPECT_FALSE(stdfs::exists(temp.path() / "out/d/in.txt"));
    ASSERT_TRUE(journal);
    bool loud = false;
    for (const auto& row : journal->entries())
        if (row.target == path("out/d") && row.state == zorvik::filekitcore::EntryState::skipped(true)) loud = true;
    EXPECT_TRUE(loud);
}

TEST_F(CopyOutOfArchives, AnArchiveReplacedWhileItIsCopiedAbortsTheJobWithNothingHalfWritten) {
    const std::string big(12 * 1024 * 1024, 'g');  // past the first free-space query of the writer
    const auto archive = makeArchive(temp.path() / "r.tar", {{"big.bin", ArchiveEntryKind::file, big},
                                                             {"later.txt", ArchiveEntryKind::file, "later"}});
    const auto other = makeArchive(temp.path() / "other.tar", {{"big.bin", ArchiveEntryKind::file, "other"},
                                                                {"later.txt", ArchiveEntryKind::file, "other"}});
    const ArchiveID id = open(archive);
    const auto out = temp.path() / "out";
    folder("out");
    // Once bytes arrive in the target folder, another archive takes the file's name.
    std::atomic<bool> replaced = false;
    hooked->capacity = [&, out](const FSPath&) -> std::optional<std::int64_t> {
        if (bytesBelow(out) > 0 && !replaced.exchange(true)) stdfs::rename(other, archive);
        return std::nullopt;
    };
    store->servicesValue.fileSystem = hooked;
    copy({inside(id, "/big.bin"), inside(id, "/later.txt")}, path("out"));
    EXPECT_TRUE(replaced);
    ASSERT_TRUE(journal);
    EXPECT_EQ(endState, zorvik::filekitcore::JobState::aborted);
    int changed = 0;
    for (const auto& row : journal->entries())
        changed += hasFinding(row, zorvik::filekitcore::ArchiveExtractFinding::Kind::archiveChanged) ? 1 : 0;
    EXPECT_EQ(changed, 1);
    // Whatever arrived is whole, under its final name; no temporary file stays.
    for (const auto& e : stdfs::directory_iterator(out)) {
        const auto name = e.path().filename().string();
        ASSERT_TRUE(name == "big.bin" || name == "later.txt") << name;
        EXPECT_EQ(read("out/" + name), name == "big.bin" ? big : std::string("later"));
    }
}

TEST_F(CopyOutOfArchives, CancellingALargeEntryWhileItIsWrittenLeavesNothingAndSaysCancelled) {
    const std::string big(12 * 1024 * 1024, 'c');  // past the first free-space query of the writer
    const ArchiveID id = open(makeArchive(temp.path() / "c.tar", {{"big.bin", ArchiveEntryKind::file, big}}));
    const auto out = temp.path() / "out";
    folder("out");
    // "Abbrechen" once the entry's first bytes are in the target folder.
    std::atomic<bool> clicked = false;
    hooked->capacity = [&, out](const FSPath&) -> std::optional<std::int64_t> {
        if (bytesBelow(out) > 0 && !clicked.exchange(true)) queue->cancelAll();
        return std::nullopt;
    };
    store->servicesValue.fileSystem = hooked;
    copy({inside(id, "/big.bin")}, path("out"));
    EXPECT_TRUE(clicked);
    EXPECT_EQ(endState, zorvik::filekitcore::JobState::cancelled);
    EXPECT_TRUE(stdfs::is_empty(out)) << "neither the file nor its temporary stays";
    ASSERT_TRUE(journal);
    const auto summary = journal->summary();
    EXPECT_EQ(summary.done, 0U);
    EXPECT_EQ(summary.cancelled, 1U);
    EXPECT_TRUE(SummarySheetModel(zorvik::fileops::JobID{1}, "", summary, &*journal).warns);
}

}  // namespace ZORVIK_UNITY_ID
