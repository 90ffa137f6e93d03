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
#include "Commands/Archives/WindowArchiveBook.h"
#include "Commands/Jobs/JobTracker.h"
#include "Commands/Jobs/RunnerFixture.h"
#include "Commands/Jobs/Submission.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/RoutingFileSystem.h"
#include "FileOps/Queue/FileOperationQueue.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <deque>
#include <filesystem>
#include <map>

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

// Submits the scripted texts one after another, each after the previous check answered.
class ScriptedPrompter final : public ArchivePasswordPrompting {
public:
    std::deque<std::string> typed;
    std::vector<ArchivePasswordRequest> requests;
    std::vector<ArchivePasswordCheck> answers;

    void askPassword(const ArchivePasswordRequest& request, Check check, std::function<void(bool)> done) override {
        requests.push_back(request);
        submit(std::move(check), std::move(done));
    }

private:
    void submit(Check check, std::function<void(bool)> done) {
        if (typed.empty()) return done(false);  // the user cancels
        const std::string next = typed.front();
        typed.pop_front();
        check(next, {}, [this, check, done](ArchivePasswordCheck answer) {
            answers.push_back(answer);
            if (answer == ArchivePasswordCheck::wrong) return submit(check, done);
            done(answer == ArchivePasswordCheck::right);
        });
    }
};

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

class CopyOutOfArchives : public RunnerFixture {
protected:
    zorvik::filekitcore::ManualClock clock;
    std::shared_ptr<FileOperationQueue> queue = FileOperationQueue::make({});
    std::shared_ptr<JobTracker> tracker;
    std::shared_ptr<zorvik::archivefs::ArchiveRegistry> registry = std::make_shared<zorvik::archivefs::ArchiveRegistry>();
    std::shared_ptr<zorvik::localfs::LocalFS> sharedLocal = std::make_shared<zorvik::localfs::LocalFS>(nullptr);
    std::shared_ptr<ArchiveFileSystem> archiveFS = std::make_shared<ArchiveFileSystem>(
        registry, sharedLocal, ArchiveIndexBuilder::PartialPolicy::standard(), std::chrono::seconds(1),
        std::chrono::milliseconds(250));
    std::shared_ptr<WindowArchiveBook> book =
        WindowArchiveBook::make(std::make_shared<RegistryArchives>(registry), main, workers);
    std::shared_ptr<ScriptedPrompter> prompter = std::make_shared<ScriptedPrompter>();
    int ended = 0;

    CopyOutOfArchives() {
        store->servicesValue.queue = queue;
        store->servicesValue.fileSystem =
            std::make_shared<zorvik::filekitcore::RoutingFileSystem>(sharedLocal, nullptr, archiveFS);
        store->servicesValue.archives = book;
        store->servicesValue.archivePasswordPrompter = prompter;
        tracker = JobTracker::make(queue, std::chrono::milliseconds(250), clock, main);
        store->tracker = tracker.get();
        tracker->setOnJobTerminal([this](const TrackedJob& job, const std::optional<zorvik::fileops::Journal>&) {
            store->registry.running.erase(job.id);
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
    for (auto format : {ArchiveWriteFormat::pax, ArchiveWriteFormat::zip}) {
        SCOPED_TRACE(format == ArchiveWriteFormat::zip ? "zip" : "tar");
        const std::string name = format == ArchiveWriteFormat::zip ? "a.zip" : "a.tar";
        auto list = entries;
        if (format == ArchiveWriteFormat::zip) list.pop_back();  // no hard links in ZIP
        const auto file = makeArchive(temp.path() / name, list, format);
        const ArchiveID id = open(file);
        folder("out-" + name);
        folder("ref-" + name);
        ended = 0;
        copy({inside(id, "/docs")}, path("out-" + name));
        const std::string command = "cd '" + (temp.path() / ("ref-" + name)).string() + "' && bsdtar -xf '" + file.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(treeOf(temp.path() / ("out-" + name)), treeOf(temp.path() / ("ref-" + name)));
        EXPECT_TRUE(failures().empty()) << failures().front();
    }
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
    const std::string make = "cd '" + (temp.path() / "src").string() + "' && zip -q -P eins '" + zip.string() +
                             "' eins.txt && zip -q -P zwei '" + zip.string() + "' zwei.txt";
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

}  // namespace ZORVIK_UNITY_ID
