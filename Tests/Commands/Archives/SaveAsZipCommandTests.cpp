// "Als ZIP sichern…": the offered targets, suggested and typed names, the plan, the texts, and the
// whole flow through a real workspace store with a scripted sheet and presenter: refusals, the
// replace question, write protection read again after the sheet, the quitting application, and
// Shift+F5 through the queue for a local folder and for a folder inside an opened archive, whose
// ZIP passes unzip -t and is taken back by undo.

#include "ArchiveFS/Backend/ArchiveFileSystem.h"
#include "ArchiveFS/Registry/ArchiveRegistry.h"
#include "ArchiveFS/Support/ArchiveFixtures.h"
#include "Commands/Archives/RegistryArchives.h"
#include "Commands/Archives/SaveAsZipCommand.h"
#include "Commands/Archives/WindowArchiveBook.h"
#include "Commands/Jobs/JobTracker.h"
#include "Commands/Jobs/RunnerFixture.h"
#include "Commands/Undo/UndoExecutor.h"
#include "Commands/Undo/UndoRecord.h"
#include "Commands/Workspace/WorkspaceFixture.h"
#include "FileKitCore/RoutingFileSystem.h"
#include "FileKitCore/Support/MemoryFileSystem.h"
#include "FileOps/Queue/FileOperationQueue.h"
#include "FileOps/ZipPacking/ZipPackFixture.h"
#include "VolumeTopology/VolumeTopologyCache.h"
#include "FileOps/ZipPacking/ZipPacker.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>

using namespace zorvik::testsupport;
using zorvik::commands::testing::ScriptedPresenter;
namespace SaveAsZip = zorvik::commands::SaveAsZipCommand;
namespace stdfs = std::filesystem;

namespace ZORVIK_UNITY_ID {

using Role = SaveAsZipRequest::Target::Role;

PaneState paneAt(FSPath path, ListingState listing = ListingState::complete(0)) {
    PaneState state{FSLocation(std::move(path))};
    state.listing = listing;
    return state;
}

CommandContext contextOf(PaneState source, PaneState target) {
    CommandContext context;
    context.source = std::move(source);
    context.target = std::move(target);
    return context;
}

FSPath archivePath(const char* posix) { return FSPath(FSEndpoint::archive(ArchiveID()), posix); }

TEST(SaveAsZipTargets, OtherSideThenTheFilesFolderUnlessProtectedOrInsideAnArchive) {
    const FSPath a = FSPath::local("/data/a"), b = FSPath::local("/data/b");
    struct Case {
        const char* name;
        PaneState source;
        PaneState target;
        bool sourceProtected;
        bool targetProtected;
        std::vector<SaveAsZip::OfferedTarget> expected;
    };
    const std::vector<Case> cases = {
        {"two folders", paneAt(a), paneAt(b), false, false, {{Role::otherSide, b}, {Role::filesFolder, a}}},
        {"one folder on both sides", paneAt(a), paneAt(a), false, false, {{Role::otherSide, a}}},
        {"other side protected", paneAt(a), paneAt(b), false, true, {{Role::filesFolder, a}}},
        {"other side in an archive", paneAt(a), paneAt(archivePath("/x")), false, false, {{Role::filesFolder, a}}},
        {"other side failed", paneAt(a), paneAt(b, ListingState::failed(EACCES)), false, false, {{Role::filesFolder, a}}},
        {"own folder protected", paneAt(a), paneAt(b), true, false, {{Role::otherSide, b}}},
        {"protected and an archive", paneAt(archivePath("/x")), paneAt(b), false, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CommandContext context = contextOf(c.source, c.target);
        context.sourceTabIsWriteProtected = c.sourceProtected;
        context.targetTabIsWriteProtected = c.targetProtected;
        EXPECT_EQ(SaveAsZip::targets(context), c.expected);
        context.effectiveSelection = {item(1, "f")};
        EXPECT_EQ(SaveAsZip::isEnabled(context), !c.expected.empty());
    }
    CommandContext nothing = contextOf(paneAt(a), paneAt(b));
    EXPECT_FALSE(SaveAsZip::isEnabled(nothing));  // no selection
    CommandContext quickView = contextOf(paneAt(a), paneAt(b));
    quickView.effectiveSelection = {item(1, "f")};
    quickView.quickViewOnActiveSide = true;
    EXPECT_FALSE(SaveAsZip::isEnabled(quickView));
}

TEST(SaveAsZipNames, TypedNamesAreTrimmedGivenTheSuffixOrRefused) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"  Bericht \n", "Bericht.zip"},
        {"\xE2\x80\x83" "Fotos\xC2\xA0", "Fotos.zip"},
        {"Daten.ZIP", "Daten.ZIP"},
        {"a.zip", "a.zip"},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {".", std::nullopt},
        {"..", std::nullopt},
        {"a/b", std::nullopt},
        {std::string("a\0b", 3), std::nullopt},
        {".zorv-mine", std::nullopt},
        {".zorv-zip-0123456789abcdef.tmp", std::nullopt},
    };
    for (const auto& [typed, expected] : cases) EXPECT_EQ(SaveAsZip::normalizedName(typed), expected) << typed;
}

TEST(SaveAsZipTexts, ListsTitlesNotesAndAnswers) {
    EXPECT_EQ(SaveAsZipText::collision({"a", "b", "c", "d", "e", "f", "g"}),
              "Gleiche Namen im ZIP: a, b, c, d, e (+2). Es wurde kein ZIP angelegt.");
    EXPECT_EQ(SaveAsZipText::incomplete({"x"}), "Nicht lesbar: x. Es wurde kein ZIP angelegt.");
    EXPECT_EQ(SaveAsZipText::incomplete({}),
              "Ein Ordner auf dem Server ließ sich nicht vollständig lesen. Es wurde kein ZIP angelegt.");
    EXPECT_EQ(SaveAsZipText::replaceTitle("a.zip"), "„a.zip“ ersetzen?");
    EXPECT_EQ(SaveAsZipText::jobTitle("a.zip"), "Als ZIP sichern: a.zip");
    const SaveAsZipRequest::Target server{Role::otherSide, FSPath(FSEndpoint::sftp(SFTPConnectionID()), "/home/u"), "x"};
    EXPECT_EQ(server.title(), "Gegenseite: /home/u");

    const SaveAsZipAnswer empty("a", 0, std::string_view(""), zorvik::archivefs::ZipEncryption::aes256);
    EXPECT_TRUE(empty.wantsPassword);
    EXPECT_FALSE(empty.protection);
}

// Every name is taken.
class FullFolder final : public MemoryFileSystem {
public:
    FSResult<FileItem> stat(const FSPath& path) override { return item(1, path.lastComponent().value_or("")); }
};

TEST(SaveAsZipNames, SuggestionsTakeTheFirstFreeNumber) {
    zorvik::platform::testing::TempFolder temp;
    zorvik::localfs::LocalFS local(nullptr);
    const FSPath folder = FSPath::local(temp.path().string());
    for (auto name : {"Archiv.zip", "Archiv 2.zip", "Fotos.ZIP"}) std::ofstream(temp.path() / name) << "x";
    EXPECT_EQ(SaveAsZip::freeName("bericht.pdf.zip", folder, local), "bericht.pdf.zip");
    EXPECT_EQ(SaveAsZip::freeName("Archiv.zip", folder, local), "Archiv 3.zip");
    EXPECT_EQ(SaveAsZip::freeName("Fotos.ZIP", folder, local), "Fotos 2.zip");
    FullFolder full;
    EXPECT_EQ(SaveAsZip::freeName("Archiv.zip", folder, full), "Archiv.zip");

    // A destination is one of the sources by path, or locally as another hard link of one.
    std::ofstream(temp.path() / "a.txt") << "a";
    ASSERT_EQ(::link((temp.path() / "a.txt").c_str(), (temp.path() / "twin.zip").c_str()), 0);
    const std::vector<FSPath> sources = {folder.appending("a.txt")};
    EXPECT_TRUE(SaveAsZip::isOneOf(sources, folder.appending("a.txt")));
    EXPECT_TRUE(SaveAsZip::isOneOf(sources, folder.appending("twin.zip")));
    EXPECT_FALSE(SaveAsZip::isOneOf(sources, folder.appending("Archiv.zip")));
    EXPECT_FALSE(SaveAsZip::isOneOf(sources, folder.appending("missing.zip")));
}

TEST(SaveAsZipPlan, SkipRowsThenTheZipRow) {
    const ArchiveID id;
    zorvik::fileops::ZipPackManifest manifest;
    manifest.skipped = {FSPath::local("/d/fifo")};
    manifest.unreadableLinks = {FSPath::local("/d/link")};
    manifest.totalBytes = 42;
    zorvik::fileops::ZipPackItem one, two;
    one.name = "Readme";
    two.name = "README";
    manifest.items = {one, two};
    const FSPath destination = FSPath::local("/out/a.zip");
    const auto plan = SaveAsZip::makePlan(
        manifest, {{id, zorvik::fileops::ArchiveTransferPlan::Skipped{{"x", "evil"}, zorvik::fileops::ArchiveTransferPlan::SkipReason::unsafeName, 1}}}, destination,
        zorvik::filekitcore::CommitMode::overwrite);
    using zorvik::fileops::PlannedAction;
    using zorvik::fileops::SkipReason;
    ASSERT_EQ(plan.entries.size(), 4u);
    EXPECT_EQ(plan.entries[0].action, PlannedAction::skip(SkipReason::specialFile()));
    EXPECT_EQ(plan.entries[1].action, PlannedAction::skip(SkipReason::linkUnreadable()));
    EXPECT_EQ(plan.entries[2].source.path, FSPath(FSEndpoint::archive(id), "/x/evil"));
    EXPECT_EQ(plan.entries[2].action, PlannedAction::skip(SkipReason::archive(zorvik::filekitcore::ArchiveSkipReason::unsafeName)));
    EXPECT_EQ(plan.entries[0].target, destination);
    EXPECT_EQ(plan.entries[3].action, PlannedAction::copyFile(zorvik::filekitcore::CommitMode::overwrite));
    EXPECT_EQ(plan.entries[3].source.path, destination);
    EXPECT_EQ(plan.entries[3].source.item.logicalSize, 42);
    EXPECT_TRUE(plan.isZipPack);
    EXPECT_EQ(plan.report.requiredBytes, 42);
    EXPECT_EQ(plan.zipCaseTwins, (std::vector<std::vector<std::string>>{{"README", "Readme"}}));
}

// Answers the sheet from its script; `whileOpen` runs before the answer, as the user would act
// in the window while the sheet is open.
class ScriptedZipSheet final : public SaveAsZipPrompting {
public:
    std::vector<SaveAsZipRequest> requests;
    std::function<std::optional<SaveAsZipAnswer>(const SaveAsZipRequest&)> answer;
    std::function<void()> whileOpen;

    void askSaveAsZip(const SaveAsZipRequest& request,
                      std::function<void(std::optional<SaveAsZipAnswer>)> done) override {
        requests.push_back(request);
        if (whileOpen) whileOpen();
        done(answer ? answer(request) : std::nullopt);
    }
    // The suggested name in the first target.
    void accept(std::optional<std::string> password = std::nullopt) {
        answer = [password](const SaveAsZipRequest& r) {
            return SaveAsZipAnswer(r.targets.front().suggestedName, 0, password, zorvik::archivefs::ZipEncryption::aes256);
        };
    }
    void type(std::string name, std::size_t target = 0) {
        answer = [name, target](const SaveAsZipRequest&) {
            return SaveAsZipAnswer(name, target, std::nullopt, zorvik::archivefs::ZipEncryption::aes256);
        };
    }
};

class SaveAsZipFlow : public WorkspaceFixture {
protected:
    std::shared_ptr<ScriptedPresenter> presenter = std::make_shared<ScriptedPresenter>();
    std::shared_ptr<ScriptedZipSheet> sheet = std::make_shared<ScriptedZipSheet>();
    std::shared_ptr<zorvik::fileops::FileOperationQueue> jobs = zorvik::fileops::FileOperationQueue::make({});
    // Committing asks the volume's facts, so this backend knows its volumes.
    std::shared_ptr<zorvik::localfs::LocalFS> disk =
        std::make_shared<zorvik::localfs::LocalFS>(std::make_shared<zorvik::volumetopology::VolumeTopologyCache>());
    std::shared_ptr<zorvik::archivefs::ArchiveRegistry> registry = std::make_shared<zorvik::archivefs::ArchiveRegistry>();
    std::shared_ptr<zorvik::archivefs::ArchiveFileSystem> archiveFS = std::make_shared<zorvik::archivefs::ArchiveFileSystem>(
        registry, disk, zorvik::archivefs::ArchiveIndexBuilder::PartialPolicy::standard(), std::chrono::seconds(1),
        std::chrono::milliseconds(250));
    std::shared_ptr<WindowArchiveBook> archiveBook =
        WindowArchiveBook::make(std::make_shared<RegistryArchives>(registry), queue, workers);
    std::shared_ptr<FileSystem> routing = std::make_shared<RoutingFileSystem>(disk, nullptr, archiveFS);

    void SetUp() override {
        commands = SaveAsZip::all();
        bind("shift+F5", CommandID::saveAsZip);
        for (auto name : {"left", "right"}) dir(name);
        std::ofstream(dir("left/docs") / "a.txt") << "alpha";
        std::ofstream(dir("left/docs/sub") / "b.txt") << std::string(50000, 'b');
        std::ofstream(dir("left") / "c.txt") << "gamma";
        auto c = config(folder("left"), folder("right"));
        c.services.fileSystem = routing;
        c.services.archives = archiveBook;
        c.services.queue = jobs;
        c.services.presenter = presenter;
        store = WorkspaceStore::make(std::move(c));
        store->saveAsZipPrompter = sheet;
        settle();
    }
    ~SaveAsZipFlow() override {
        if (store)
            for (const auto& job : store->jobs().jobs()) jobs->awaitCompletion(job.id);
    }

    void cursorOn(PaneStore& pane, const std::string& name) {
        ASSERT_TRUE(pumpUntil([&] { return entry(pane, name).has_value(); }));
        // By the pane's key: hard-linked twins in one folder share an id.
        pane.setCursor(CursorRow::item(pane.pane().key(*entry(pane, name))));
    }
    // Shift+F5 and every job it started run to their end.
    void saveAsZip() {
        auto pressed = press("shift+F5");
        ASSERT_TRUE(pressed) << pressed.error().describe();
        ASSERT_EQ(*pressed, ChordOutcome::performed);
        for (const auto& job : store->jobs().jobs()) jobs->awaitCompletion(job.id);
        queue.drain();
    }
    // The failure the status line shows now.
    std::string shownFailure() const {
        const auto& status = store->transientStatus();
        return status && status->isFailure ? status->text : "";
    }
    std::string journalText() const {
        std::string text;
        for (const auto& job : store->jobs().jobs()) {
            auto journal = jobs->journal(job.id);
            if (!journal) continue;
            for (const auto& row : journal->results) {
                if (!row) continue;
                text += row->source.posix() + " -> " + row->target.posix() + " errno " +
                        std::to_string(row->rawErrno.value_or(0)) + "\n";
            }
        }
        return text;
    }
    std::vector<std::string> failures() const {
        std::vector<std::string> out;
        for (const auto& s : shown)
            if (s.isFailure) out.push_back(s.text);
        return out;
    }
    std::string lastFailure() const {
        auto all = failures();
        return all.empty() ? "" : all.back();
    }
    void watchStatus() {
        statusWatch = store->observe([this](WorkspaceStore::Change change) {
            if (change == WorkspaceStore::Change::transientStatus && store->transientStatus())
                shown.push_back(*store->transientStatus());
        });
    }
    // Undoes the newest job from its journal.
    void undoLastJob() {
        const auto& tracked = store->jobs().jobs();
        ASSERT_FALSE(tracked.empty());
        auto journal = jobs->journal(tracked.back().id);
        ASSERT_TRUE(journal);
        auto record = UndoRecord::fromJournal(*journal, "ZIP", zorvik::filekitcore::UndoTier::full, tracked.back().id,
                                              std::nullopt, {});
        ASSERT_TRUE(record);
        UndoExecutor::perform(*record, *routing);
    }
    bool unzipAccepts(const stdfs::path& zip) const {
        return ::system(("unzip -tq '" + zip.string() + "' >/dev/null 2>&1").c_str()) == 0;
    }
    // The file ends with its end record (no comment), and the outside tools read it without a warning.
    static void endsAtItsEndRecord(const stdfs::path& zip) {
        std::ifstream in(zip, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        ASSERT_GE(bytes.size(), 22u);
        EXPECT_EQ(bytes.substr(bytes.size() - 22, 4), std::string("PK\x05\x06", 4)) << bytes.size() << " bytes";
        EXPECT_EQ(bytes.substr(bytes.size() - 2), std::string(2, '\0'));
        const std::string quoted = "'" + zip.string() + "'";
        for (const std::string& command : {"unzip -t " + quoted, "zipinfo " + quoted, "7z t " + quoted}) {
            const auto out = zorvik::fileops::testing::run(command);
            EXPECT_TRUE(out.ok) << command << "\n" << out.text;
            for (const char* word : {"warning", "Warning", "WARNING", "extra bytes"})
                EXPECT_EQ(out.text.find(word), std::string::npos) << command << "\n" << out.text;
        }
    }
};

TEST_F(SaveAsZipFlow, ShiftF5PacksALocalFolderThroughTheQueueAndUndoTakesItBack) {
    watchStatus();
    cursorOn(store->left(), "docs");
    sheet->accept();
    saveAsZip();
    ASSERT_EQ(sheet->requests.size(), 1u);
    const auto& request = sheet->requests.front();
    ASSERT_EQ(request.targets.size(), 2u);
    EXPECT_EQ(request.targets[0], (SaveAsZipRequest::Target{Role::otherSide, folder("right"), "docs.zip"}));
    EXPECT_EQ(request.targets[1].role, Role::filesFolder);
    EXPECT_EQ(request.itemCount, 1);
    const stdfs::path zip = temp.path() / "right" / "docs.zip";
    ASSERT_TRUE(stdfs::exists(zip)) << lastFailure() << store->jobs().jobs().size() << journalText();
    EXPECT_TRUE(unzipAccepts(zip));
    endsAtItsEndRecord(zip);
    EXPECT_EQ(store->planningCount(), 0);
    EXPECT_TRUE(failures().empty()) << lastFailure();
    for (const auto& e : stdfs::directory_iterator(temp.path() / "right"))
        EXPECT_FALSE(e.path().filename().string().starts_with(".zorv-")) << e.path();

    undoLastJob();
    EXPECT_FALSE(stdfs::exists(zip));

    // The next suggestion in that folder after a ZIP of the same name exists.
    std::ofstream(zip) << "x";
    sheet->answer = nullptr;  // the user cancels
    saveAsZip();
    ASSERT_EQ(sheet->requests.size(), 2u);
    EXPECT_EQ(sheet->requests[1].targets[0].suggestedName, "docs 2.zip");
    EXPECT_EQ(store->planningCount(), 0);
}

TEST_F(SaveAsZipFlow, AnswersThatAreRefusedBeforeAnythingIsPlanned) {
    watchStatus();
    cursorOn(store->left(), "c.txt");
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"empty password", [&] { sheet->accept(""); }, "Das Passwort ist leer. Es wurde kein ZIP angelegt."},
        {"bad name", [&] { sheet->type("a/b"); }, "Dieser Name geht nicht für ein ZIP. Es wurde kein ZIP angelegt."},
        {"internal name", [&] { sheet->type(".zorv-x"); },
         "Dieser Name geht nicht für ein ZIP. Es wurde kein ZIP angelegt."},
        {"protected while the sheet was open",
         [&] {
             sheet->accept();
             sheet->whileOpen = [&] {
                 store->right().mutateStack([](PaneStack& s) { s.active().userWriteProtected = true; });
             };
         },
         "Schreibgeschützter Tab: Kopieren nicht möglich"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shown.clear();
        sheet->whileOpen = nullptr;
        c.arrange();
        saveAsZip();
        EXPECT_EQ(shownFailure(), c.message);
        EXPECT_EQ(store->planningCount(), 0);
        EXPECT_TRUE(store->jobs().jobs().empty());
        store->right().mutateStack([](PaneStack& s) { s.active().userWriteProtected = false; });
    }
    // A ZIP named like the marked file in the file's own folder, or like another link of it.
    std::ofstream(temp.path() / "left" / "d.zip") << "d";
    std::ofstream(temp.path() / "left" / "e.txt") << "e";
    ASSERT_EQ(::link((temp.path() / "left" / "e.txt").c_str(), (temp.path() / "left" / "twin.zip").c_str()), 0);
    store->left().refresh();
    settle();
    for (const auto& [marked, typed] : {std::pair{"d.zip", "d.zip"}, std::pair{"e.txt", "twin.zip"}}) {
        SCOPED_TRACE(typed);
        cursorOn(store->left(), marked);
        sheet->type(typed, 1);
        saveAsZip();
        EXPECT_EQ(shownFailure(), "Das ZIP kann nicht so heißen wie eine markierte Datei.");
        EXPECT_EQ(store->planningCount(), 0);
        EXPECT_TRUE(store->jobs().jobs().empty());
    }
}

TEST_F(SaveAsZipFlow, WhatStandsAtTheDestinationAndTheQuittingApplication) {
    watchStatus();
    cursorOn(store->left(), "docs");

    // A folder of that name: refused without a question.
    dir("right/docs.zip");
    sheet->type("docs.zip");
    saveAsZip();
    EXPECT_EQ(lastFailure(), "Am Ziel gibt es einen Ordner mit diesem Namen. Es wurde kein ZIP angelegt.");
    EXPECT_TRUE(presenter->confirms.empty());
    EXPECT_EQ(store->planningCount(), 0);

    // A file of that name: the replace question; declining ends quietly.
    std::ofstream(temp.path() / "right" / "old.zip") << "old";
    sheet->type("old.zip");
    presenter->confirmScript = {false};
    saveAsZip();
    ASSERT_EQ(presenter->confirms.size(), 1u);
    EXPECT_EQ(presenter->confirms[0], (ConfirmRequest{"„old.zip“ ersetzen?", "Am Ziel gibt es schon eine Datei mit diesem Namen.",
                                                      true, "Ersetzen", false}));
    EXPECT_TRUE(store->jobs().jobs().empty());
    EXPECT_EQ(store->planningCount(), 0);

    // Confirmed: the file is replaced.
    presenter->confirmScript = {true};
    saveAsZip();
    EXPECT_TRUE(unzipAccepts(temp.path() / "right" / "old.zip"));

    // While the application quits the runner takes no job: the shutdown error, nothing written.
    store->beginShutdown();
    sheet->type("late.zip");
    saveAsZip();
    EXPECT_FALSE(stdfs::exists(temp.path() / "right" / "late.zip"));
    ASSERT_FALSE(presenter->errors.empty());
    EXPECT_EQ(presenter->errors.back().title, "Zorvik wird beendet.");
    EXPECT_EQ(store->planningCount(), 0);
}

TEST_F(SaveAsZipFlow, AServerTargetNeedsTheLocalStagingFolder) {
    watchStatus();
    const FSPath server(FSEndpoint::sftp(SFTPConnectionID()), "/home/u");
    store->right().mutateStack([&](PaneStack& s) {
        s.active().pane.location = FSLocation(server);
        s.active().pane.listing = ListingState::complete(0);
    });
    cursorOn(store->left(), "docs");
    sheet->accept();
    saveAsZip();
    ASSERT_EQ(sheet->requests.size(), 1u);
    EXPECT_EQ(sheet->requests[0].targets[0].folder, server);
    EXPECT_EQ(shownFailure(), "Für ein ZIP auf einem Server fehlt der lokale Bauort. Es wurde kein ZIP angelegt.");
    EXPECT_TRUE(store->jobs().jobs().empty());
    EXPECT_EQ(store->planningCount(), 0);
}

TEST_F(SaveAsZipFlow, ASurveyThatFindsClashingNamesShowsThemBeforeAsking) {
    // Seven pairs of names that differ only in bytes that are not UTF-8: one name each in the ZIP.
    for (const char* stem : {"n1", "n2", "n3", "n4", "n5", "n6", "n7"}) {
        std::ofstream(dir("left/clash") / (std::string(stem) + "\xFF")) << "one";
        std::ofstream(dir("left/clash") / (std::string(stem) + "\xFE")) << "two";
    }
    store->left().refresh();
    settle();
    cursorOn(store->left(), "clash");
    sheet->accept();
    saveAsZip();
    EXPECT_TRUE(sheet->requests.empty());
    ASSERT_EQ(presenter->errors.size(), 1u);
    const PresentedError& error = presenter->errors[0];
    EXPECT_TRUE(error.title.starts_with("Gleiche Namen im ZIP: ")) << error.title;
    EXPECT_NE(error.title.find(" (+2). Es wurde kein ZIP angelegt."), std::string::npos) << error.title;
    EXPECT_EQ(error.errnoValue, EEXIST);
    EXPECT_TRUE(store->jobs().jobs().empty());
}

TEST_F(SaveAsZipFlow, ShiftF5InsideAnOpenedArchivePacksItsEntries) {
    using zorvik::archivefs::testing::FixtureEntry;
    using zorvik::archivefs::ArchiveEntryKind;
    const auto file = zorvik::archivefs::testing::makeArchive(
        temp.path() / "in.zip",
        {{"pics", ArchiveEntryKind::directory},
         {"pics/a.jpg", ArchiveEntryKind::file, std::string(40000, 'a')},
         {"pics/b.txt", ArchiveEntryKind::file, "bee"}},
        zorvik::archivefs::ArchiveWriteFormat::zip);
    auto id = registry->registerArchive(FSPath::local(file.string()), file, std::nullopt);
    ASSERT_TRUE(id);
    archiveBook->noteOrigin(*id, FSPath::local(file.string()), std::nullopt);
    store->left().navigate(FSPath(FSEndpoint::archive(*id), "/"));
    settle();
    cursorOn(store->left(), "pics");
    watchStatus();
    sheet->accept();
    saveAsZip();
    ASSERT_EQ(sheet->requests.size(), 1u);
    EXPECT_EQ(sheet->requests[0].targets.size(), 1u);  // an archive takes no ZIP
    const stdfs::path zip = temp.path() / "right" / "pics.zip";
    ASSERT_TRUE(stdfs::exists(zip)) << lastFailure();
    EXPECT_TRUE(unzipAccepts(zip));
    endsAtItsEndRecord(zip);
    const auto listing = zorvik::fileops::testing::run("unzip -Z1 '" + zip.string() + "'");
    EXPECT_NE(listing.text.find("pics/a.jpg"), std::string::npos) << listing.text;
    EXPECT_EQ(store->planningCount(), 0);
    undoLastJob();
    EXPECT_FALSE(stdfs::exists(zip));
}

}  // namespace ZORVIK_UNITY_ID
