// Archives that are staged before they open, end to end: real archive files made with bsdtar in
// a temporary folder, the real registry, archive file system and routing file system, a pane
// store on a manual main queue. The pane's road is driven through a stager the test completes by
// hand; archives inside archives go through the real stager and the stage store.

#include "ArchiveFS/Backend/ArchiveFileSystem.h"
#include "ArchiveFS/Registry/ArchiveRegistry.h"
#include "Commands/Archives/ArchiveOpenResult.h"
#include "Commands/Archives/ArchiveOpening.h"
#include "Commands/Archives/ArchivePaneHooks.h"
#include "Commands/Archives/RegistryArchives.h"
#include "Commands/Archives/WindowArchiveBook.h"
#include "Commands/Archives/WindowArchiveStage.h"
#include "Commands/Jobs/RunnerFixture.h"
#include "Commands/Pane/PaneStore.h"
#include "Commands/RemoteView/RemoteViewFetch.h"
#include "Commands/RemoteView/RegistryViewSource.h"
#include "Commands/RemoteView/ViewCopyCache.h"
#include "Commands/Support/ArchivePaneFixture.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/RoutingFileSystem.h"
#include "FileOps/Extraction/ArchiveExtraction.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::commands;
using namespace zorvik::filekitcore;
using zorvik::commands::testing::FakeWorkspace;
namespace archivefs = zorvik::archivefs;
namespace localfs = zorvik::localfs;
namespace fs = std::filesystem;

// A stager whose stagings the test completes: each load waits until the test answers it.
class HandStage final : public ArchiveStage {
public:
    struct Load {
        FSPath file;
        Progress progress;
        std::stop_token stop;
        std::function<void(FSResult<std::string>)> done;
    };
    std::vector<Load> loads;
    std::vector<std::string> discarded;
    std::vector<std::pair<std::string, ArchiveID>> adopted;

    void load(const FSPath& file, const SFTPConnectionID&, Question, Progress progress, std::stop_token stop,
              std::function<void(FSResult<std::string>)> done) override {
        loads.push_back({file, std::move(progress), std::move(stop), std::move(done)});
    }
    void loadInner(const FSPath& file, const std::optional<std::string>&, Progress progress, std::stop_token stop,
                   std::function<void(FSResult<InnerCopy>)> done) override {
        loads.push_back({file, std::move(progress), std::move(stop), [done](FSResult<std::string> url) {
                             if (!url) return done(std::unexpected(url.error()));
                             done(InnerCopy{*url, false});
                         }});
    }
    void adopt(const std::string& url, const ArchiveID& id) override { adopted.emplace_back(url, id); }
    void discard(const std::string& url, std::function<void()> done) override {
        discarded.push_back(url);
        if (done) done();
    }
    void release(const ArchiveID&) override {}
    std::vector<ArchiveID> forget(const SFTPConnectionID&) override { return {}; }
    void stageView(const FSPath&, std::stop_token, std::function<void(FSResult<std::string>)>) override {
        ADD_FAILURE();
    }
    void verify(const ArchiveID&, std::function<void(std::optional<ArchiveServerCheckError>)> answer) override {
        answer(std::nullopt);
    }
    void isStale(const ArchiveID&, std::function<void(bool)> answer) override { answer(false); }
};

class FakeFetch final : public RemoteViewFetch {
public:
    std::optional<std::vector<std::string>> answer;
    std::vector<FSPath> asked;
    void fetchWhole(const std::vector<FSPath>& files,
                    std::function<void(std::optional<std::vector<std::string>>)> done) override {
        asked.insert(asked.end(), files.begin(), files.end());
        done(answer);
    }
};

class StagedArchivesTest : public zorvik::testsupport::ArchivePaneFixture {
protected:
    ManualClock clock;
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::shared_ptr<HandStage> hand;
    std::shared_ptr<ViewCopyCache> stages;
    std::vector<std::string> reports;
    SFTPConnectionID connection;

    StagedArchivesTest() {
        workspace->servicesValue.fileSystem = routing;
        workspace->servicesValue.archives = book;
        workspace->servicesValue.presenter = presenter;
        workspace->servicesValue.opener = opener;
        presenter->proceed = true;
    }
    ~StagedArchivesTest() override {
        store.reset();
        queue.drain();
        // Loads the test never finished hold their completions, which hold the stage.
        if (hand) hand->loads.clear();
        book->setStage(nullptr);
    }

    void useHandStage() {
        hand = std::make_shared<HandStage>();
        hand->report = [this](const std::string& text) { reports.push_back(text); };
        book->setStage(hand);
    }
    // The real stager over the view-copy cache, releasing a dropped archive's copy as the window does.
    void useStageStore() {
        stages = std::make_shared<ViewCopyCache>((dir / "cache" / "RemoteView").string(), routing,
                                                 ViewCopyCache::Options{});
        stages->setArchiveSource(
            std::make_shared<RegistryViewSource>(book->registry(), RegistryViewSource::bookCheck(book, queue)));
        workspace->cache = stages;
        auto stage = WindowArchiveStage::make(
            routing, book->registry(), [this]() -> std::shared_ptr<RemoteViewCache> { return stages; }, queue,
            workers, clock);
        book->setStage(stage);
        book->onArchiveDropped = [weak = std::weak_ptr(stage)](const ArchiveID& id) {
            if (auto s = weak.lock()) s->release(id);
        };
    }
    RunnerEnvironment env() { return RunnerEnvironment{workspace, &queue, &workers}; }
    FSPath server(const std::string& name) const { return FSPath(FSEndpoint::sftp(connection), "/srv/" + name); }

    // The copy files in the cache (its marker aside).
    std::size_t stageFolders() const {
        std::size_t n = 0;
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(stages->rootPath(), ec)) {
            if (e.is_regular_file() && e.path().filename() != ".zorvik-remoteview") ++n;
        }
        return n;
    }
};

// MARK: The pane's road

TEST_F(StagedArchivesTest, ASecondStagingSupersedesTheFirst) {
    pack("a.zip", "--format zip");
    useHandStage();
    open();
    std::optional<ServerArchiveOpenResult> first, second;
    store->openServerArchive(server("one.zip"), {}, [&](ServerArchiveOpenResult r) { first = r; });
    EXPECT_EQ(store->archiveStaging(), (ArchiveStagingStatus{"one.zip", std::nullopt}));
    store->openServerArchive(server("two.zip"), {}, [&](ServerArchiveOpenResult r) { second = r; });
    ASSERT_EQ(hand->loads.size(), 2u);
    EXPECT_TRUE(hand->loads[0].stop.stop_requested());

    // The first copy arrives after all: it is discarded and opens nothing.
    hand->loads[0].progress(5, 10);
    hand->loads[0].done((dir / "a.zip").string());
    ASSERT_TRUE(pumpUntil([&] { return first.has_value(); }));
    EXPECT_EQ(*first, ServerArchiveOpenResult::ended());
    EXPECT_EQ(hand->discarded, std::vector<std::string>{(dir / "a.zip").string()});
    EXPECT_EQ(store->archiveStaging(), (ArchiveStagingStatus{"two.zip", std::nullopt})) << "only the second shows";

    // Progress never goes back; a total of 0 shows no fraction.
    hand->loads[1].progress(7, 10);
    hand->loads[1].progress(6, 10);
    ASSERT_TRUE(pumpUntil([&] { return store->archiveStaging()->fraction == 0.7; }));
    queue.drain();
    EXPECT_EQ(store->archiveStaging()->fraction, 0.7);
    hand->loads[1].progress(3, 0);
    ASSERT_TRUE(pumpUntil([&] { return !store->archiveStaging()->fraction; }));

    hand->loads[1].done((dir / "a.zip").string());
    ASSERT_TRUE(pumpUntil([&] { return second.has_value(); }));
    ASSERT_TRUE(std::holds_alternative<ServerArchiveOpenResult::Opened>(second->value));
    settle();
    EXPECT_EQ(names(), (std::vector<std::string>{"docs", "hello.txt"}));
    EXPECT_EQ(store->archiveStaging(), std::nullopt);
    ASSERT_EQ(hand->adopted.size(), 1u);
    EXPECT_EQ(book->origin(std::get<ServerArchiveOpenResult::Opened>(second->value).id), server("two.zip"));
}

TEST_F(StagedArchivesTest, CancelTabSwitchAndFailuresEndWithoutMovingATab) {
    pack("a.zip", "--format zip");
    useHandStage();
    open();
    const FSPath home = store->pane().location.path;

    // Cancelled by the user: ended, the copy discarded, the display cleared.
    std::optional<ServerArchiveOpenResult> result;
    store->openServerArchive(server("a.zip"), {}, [&](ServerArchiveOpenResult r) { result = r; });
    hand->loads.back().done(std::unexpected(CancellationError()));
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, ServerArchiveOpenResult::ended());
    EXPECT_EQ(store->archiveStaging(), std::nullopt);
    EXPECT_TRUE(reports.empty());

    // A failed staging reports its text and ends, so the caller shows no dialog.
    result.reset();
    store->openServerArchive(server("a.zip"), {}, [&](ServerArchiveOpenResult r) { result = r; });
    hand->loads.back().done(std::unexpected(ArchiveStageError::unavailable()));
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, ServerArchiveOpenResult::ended());
    EXPECT_EQ(reports, std::vector<std::string>{"Server-Dateien lassen sich gerade nicht ansehen."});

    // Another tab while the copy comes: registered, released again, discarded; no tab moves.
    result.reset();
    store->openServerArchive(server("a.zip"), {}, [&](ServerArchiveOpenResult r) { result = r; });
    store->openTab();
    settle();
    hand->loads.back().done((dir / "a.zip").string());
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, ServerArchiveOpenResult::ended());
    EXPECT_EQ(hand->discarded.size(), 1u);
    EXPECT_TRUE(hand->adopted.empty());
    for (const auto& tab : store->stack().tabs) EXPECT_EQ(tab.pane.location.path, home);
    EXPECT_TRUE(book->opening().empty());

    // Not a server path, or no stager.
    std::optional<ServerArchiveOpenResult> wrong;
    store->openServerArchive(path("a.zip"), {}, [&](ServerArchiveOpenResult r) { wrong = r; });
    EXPECT_EQ(wrong, ServerArchiveOpenResult::failed(ENOTSUP));
}

TEST_F(StagedArchivesTest, AReloadLandsInTheSameSubfolderOrAtTheRoot) {
    pack("a.zip", "--format zip");
    pack("flat.zip", "--format zip", "hello.txt");
    useHandStage();
    open();
    std::optional<ServerArchiveOpenResult> result;
    store->openServerArchive(server("a.zip"), {}, [&](ServerArchiveOpenResult r) { result = r; });
    hand->loads.back().done((dir / "a.zip").string());
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
    settle();
    const ArchiveID first = *store->pane().location.path.endpoint().archiveID();
    store->navigate(FSPath(FSEndpoint::archive(first), {"docs"}, true));
    settle();

    fs::copy_file(dir / "a.zip", dir / "a2.zip");
    bool reloaded = false;
    store->reloadServerArchive([&] { reloaded = true; });
    ASSERT_EQ(hand->loads.size(), 2u);
    EXPECT_EQ(hand->loads.back().file, server("a.zip"));
    hand->loads.back().done((dir / "a2.zip").string());
    ASSERT_TRUE(pumpUntil([&] { return reloaded; }));
    settle();
    const auto& landed = store->pane().location.path;
    EXPECT_NE(*landed.endpoint().archiveID(), first);
    EXPECT_EQ(landed.components(), std::vector<std::string>{"docs"});

    // The new copy lacks the folder: the root.
    reloaded = false;
    store->reloadServerArchive([&] { reloaded = true; });
    hand->loads.back().done((dir / "flat.zip").string());
    ASSERT_TRUE(pumpUntil([&] { return reloaded; }));
    settle();
    EXPECT_TRUE(store->pane().location.path.components().empty());
    EXPECT_EQ(names(), std::vector<std::string>{"hello.txt"});
}

TEST_F(StagedArchivesTest, TheStagingFailureTexts) {
    struct Case {
        AnyError error;
        std::string text;
    };
    const std::vector<Case> cases{
        {ArchiveStageError::tooLarge(17'179'869'185, 17'179'869'184), ""},
        {ArchiveStageError::beyondEstimate(),
         "„x.zip“ entpackt zu mehr als erwartet und wurde nicht geöffnet. Mit F5 lässt es sich herauskopieren."},
        {ArchiveStageError::inUse(),
         "Ein laufender Auftrag liest noch aus „x.zip“. Neu laden geht, wenn er fertig ist."},
        {ArchiveServerCheckFailure(ArchiveServerCheckError::changed()), "Archiv auf dem Server geändert"},
        {RemoteViewError::linkUnresolvable(), "Verweis lässt sich nicht öffnen"},
        {ArchiveServerCheckFailure(ArchiveServerCheckError::unreachable(std::nullopt)),
         "„x.zip“ lässt sich auf dem Server nicht prüfen."},
    };
    for (const auto& c : cases) {
        const auto text = PaneStore::stagingFailure(c.error, "x.zip");
        if (c.text.empty()) {
            EXPECT_TRUE(text.starts_with("„x.zip“ ist ")) << text;
            EXPECT_TRUE(text.find("Archive auf Servern öffnet Zorvik bis") != std::string::npos) << text;
        } else {
            EXPECT_EQ(text, c.text);
        }
    }
}

// MARK: Opening server files

TEST_F(StagedArchivesTest, ServerFilesOpenThroughCopies) {
    pack("a.zip", "--format zip");
    std::ofstream(dir / "bad.zip") << "not an archive";
    useHandStage();
    auto fetch = std::make_shared<FakeFetch>();
    workspace->servicesValue.remoteViewFetch = fetch;
    open();

    // An ordinary file: a whole copy, opened; a declined fetch opens nothing.
    fetch->answer = std::vector<std::string>{(dir / "notes-copy.txt").string()};
    bool done = false;
    ArchiveOpening::openServerFile(server("notes.txt"), *store, env(), [&] { done = true; });
    ASSERT_TRUE(done);
    EXPECT_EQ(opener->opened, std::vector<FSPath>{path("notes-copy.txt")});
    fetch->answer.reset();
    ArchiveOpening::openServerFile(server("notes.txt"), *store, env(), [&] { done = true; });
    EXPECT_EQ(opener->opened.size(), 1u);

    // A refused archive: the question, then the copy given back, whatever the answer.
    presenter->proceed = false;
    done = false;
    ArchiveOpening::openServerFile(server("bad.zip"), *store, env(), [&] { done = true; });
    hand->loads.back().done((dir / "bad.zip").string());
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    EXPECT_EQ(presenter->questions.size(), 1u);
    EXPECT_EQ(hand->discarded, std::vector<std::string>{(dir / "bad.zip").string()});
    EXPECT_EQ(opener->opened.size(), 1u);

    // A failure after staging shows the dialog even for ECANCELED (the user moved on).
    done = false;
    ArchiveOpening::openServerAsArchive(server("a.zip"), *store, env(), [&] { done = true; });
    store->openTab();
    settle();
    hand->loads.back().done((dir / "a.zip").string());
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    EXPECT_TRUE(presenter->errors.empty()) << "a superseded staging ends without a dialog";

    // Any failure of the server road shows the dialog, here the missing stager's ENOTSUP.
    book->setStage(nullptr);
    done = false;
    ArchiveOpening::openServerAsArchive(server("a.zip"), *store, env(), [&] { done = true; });
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    ASSERT_EQ(presenter->errors.size(), 1u);
    EXPECT_EQ(presenter->errors[0], ArchiveOpening::failure(ENOTSUP, server("a.zip")));
}

// MARK: Archives inside archives, for real

class NestedArchivesTest : public StagedArchivesTest {
protected:
    // outer.tar.gz ⊃ inner.zip ⊃ deep.zip ⊃ deeper.zip ⊃ hello.txt, plus a folder named x.zip.
    void makeChain() {
        const fs::path work = dir / "work";
        fs::create_directories(work / "x.zip");
        std::ofstream(work / "hello.txt") << "hello";
        ASSERT_EQ(std::system(("cd '" + work.string() + "' && bsdtar --format zip -cf deeper.zip hello.txt && " +
                               "bsdtar --format zip -cf deep.zip deeper.zip hello.txt && " +
                               "bsdtar --format zip -cf inner.zip deep.zip x.zip && " + "bsdtar -czf '" +
                               (dir / "outer.tar.gz").string() + "' inner.zip hello.txt")
                                  .c_str()),
                  0);
        fs::remove_all(work);
    }
    void enterLocal(const FSPath& file) {
        bool done = false;
        ArchiveOpening::openLocalFile(file, *store, {presenter, opener}, [&] { done = true; });
        ASSERT_TRUE(pumpUntil([&] { return done; }));
        settle();
    }
    void enterEntry(const std::string& name) {
        const FSPath entry = store->pane().location.path.appending(name);
        bool done = false;
        ArchiveOpening::openArchiveEntry(entry, *store, env(), [&] { done = true; });
        ASSERT_TRUE(pumpUntil([&] { return done; }));
        settle();
    }
};

TEST_F(NestedArchivesTest, AZipInAZipInATarGzOpensAndTheFourthLevelIsRefused) {
    makeChain();
    useStageStore();
    open();
    enterLocal(path("outer.tar.gz"));
    EXPECT_EQ(names(), (std::vector<std::string>{"hello.txt", "inner.zip"}));

    enterEntry("inner.zip");
    ASSERT_TRUE(store->pane().location.path.isArchive());
    EXPECT_EQ(names(), (std::vector<std::string>{"deep.zip", "x.zip"}));
    const auto afterInner = store->pane().location;

    // A folder named like an archive does nothing.
    enterEntry("x.zip");
    EXPECT_EQ(store->pane().location, afterInner);

    enterEntry("deep.zip");
    EXPECT_EQ(names(), (std::vector<std::string>{"deeper.zip", "hello.txt"}));
    const ArchiveID deepest = *store->pane().location.path.endpoint().archiveID();
    EXPECT_EQ(registry->info(deepest)->depth, 3);
    EXPECT_EQ(stages->claimCount(), 2u);

    enterEntry("deeper.zip");
    EXPECT_EQ(*store->pane().location.path.endpoint().archiveID(), deepest) << "nothing opens";
    ASSERT_FALSE(workspace->posted.empty());
    EXPECT_EQ(workspace->posted.back().text,
              "„deeper.zip“ liegt zu tief. Archive in Archiven öffnet Zorvik bis Tiefe 3; mit F5 lässt es sich "
              "herauskopieren.");
    EXPECT_TRUE(presenter->errors.empty());
    EXPECT_TRUE(presenter->questions.empty()) << "small inner archives open without a question";

    // An ordinary entry opens through a private view copy, kept while its archive is open.
    enterEntry("hello.txt");
    ASSERT_EQ(opener->opened.size(), 1u);
    const fs::path view = opener->opened[0].posix();
    EXPECT_TRUE(view.string().starts_with(stages->rootPath() + "/"));
    std::ifstream in(view);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "hello");
    EXPECT_EQ(fs::status(view).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    // Leaving all three lets go of every stage folder.
    store->openTab(FSPath::local(dir.string()));
    settle();
    store->closeTab(0);
    settle();
    book->sweep();
    EXPECT_TRUE(pumpUntil([&] { return stages->claimCount() == 0 && stageFolders() == 0; }))
        << stages->claimCount() << " claims, " << stageFolders() << " entries left";
}

TEST_F(NestedArchivesTest, ARefusedInnerArchiveOpensAsAStagedCopyPinnedOnlyWhenOpened) {
    const fs::path work = dir / "work";
    fs::create_directories(work);
    std::ofstream(work / "bad.zip") << "not an archive";
    std::ofstream(work / "worse.zip") << "not one either";
    ASSERT_EQ(std::system(("cd '" + work.string() + "' && bsdtar -czf '" + (dir / "outer.tar.gz").string() +
                           "' bad.zip worse.zip")
                              .c_str()),
              0);
    useStageStore();
    open();
    enterLocal(path("outer.tar.gz"));
    const auto inOuter = store->pane().location;

    enterEntry("bad.zip");
    EXPECT_EQ(store->pane().location, inOuter);
    ASSERT_EQ(presenter->questions.size(), 1u);
    EXPECT_EQ(presenter->questions[0].message, "„bad.zip“ lässt sich nicht als Archiv lesen.");
    ASSERT_EQ(opener->opened.size(), 1u);
    const fs::path pinned = opener->opened[0].posix();
    EXPECT_TRUE(pumpUntil([&] { return stages->claimCount() == 0; }));
    EXPECT_TRUE(fs::exists(pinned)) << "the copy another application opened stays while pinned";
    EXPECT_EQ(fs::status(pinned).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    opener->accepts = false;
    enterEntry("worse.zip");
    ASSERT_EQ(opener->opened.size(), 2u);
    const fs::path unpinned = opener->opened[1].posix();
    EXPECT_TRUE(pumpUntil([&] { return !fs::exists(unpinned); })) << "not opened: the pin and the stage go";
    stages->releaseHold(pinned.string());
    EXPECT_TRUE(fs::exists(pinned)) << "unpinned, it stays as a cached copy until a purge";
    stages->purgeAll();
    EXPECT_FALSE(fs::exists(pinned));
    EXPECT_EQ(stageFolders(), 0u);
}

TEST_F(NestedArchivesTest, UnpackingFrom100MiBAsksFirst) {
    const fs::path work = dir / "work";
    fs::create_directories(work);
    std::ofstream(work / "big.zip").close();
    fs::resize_file(work / "big.zip", 104'857'600);  // declared 104,857,600 bytes: the first size that asks
    ASSERT_EQ(std::system(("cd '" + work.string() + "' && bsdtar -czf '" + (dir / "outer.tar.gz").string() +
                           "' big.zip")
                              .c_str()),
              0);
    useStageStore();
    open();
    enterLocal(path("outer.tar.gz"));
    presenter->proceed = false;
    enterEntry("big.zip");
    ASSERT_EQ(presenter->questions.size(), 1u);
    EXPECT_TRUE(presenter->questions[0].title.starts_with("„big.zip“ ist "));
    EXPECT_TRUE(presenter->questions[0].title.ends_with(" groß und liegt im Archiv „outer.tar.gz“. Zum Öffnen entpacken?"))
        << presenter->questions[0].title;
    EXPECT_EQ(presenter->questions[0].proceedTitle, "Entpacken");
    EXPECT_EQ(stages->claimCount(), 0u) << "declined before anything was staged";
    EXPECT_EQ(stageFolders(), 0u);
}

}  // namespace ZORVIK_UNITY_ID
