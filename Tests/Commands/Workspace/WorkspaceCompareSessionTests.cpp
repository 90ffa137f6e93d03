// The window's folder comparison over real folders: the start question, the comparison tabs and
// the passes as activities, the end with each pane's return tab, parking and resuming, the sync
// and the group list, the compare commands through dispatch.

#include "ArchiveFS/Backend/ArchiveFileSystem.h"
#include "ArchiveFS/Registry/ArchiveRegistry.h"
#include "Commands/Archives/ArchiveOpenResult.h"
#include "Commands/Archives/RegistryArchives.h"
#include "Commands/Archives/WindowArchiveBook.h"
#include "Commands/CommandSets/NavigationCommands.h"
#include "Commands/CommandSets/ViewCommands.h"
#include "Commands/Compare/CompareCommands.h"
#include "Commands/Compare/ComparePrompting.h"
#include "Commands/Compare/CompareStore.h"
#include "Commands/Jobs/JobTracker.h"
#include "Commands/Support/RecordingDialogs.h"
#include "Commands/Workspace/WorkspaceFixture.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/RoutingFileSystem.h"
#include "FileOps/Queue/FileOperationQueue.h"

#include <condition_variable>
#include <map>
#include <fstream>

namespace {

using namespace zorvik::testsupport;
using zorvik::commands::CompareCommands::all;
namespace fs = std::filesystem;
using ActivityState = TrackedActivity::State;
using zorvik::commands::RegistryArchives;
using zorvik::commands::WindowArchiveBook;

// Records what Quick Look is asked to show.
class QuickLookRecorder final : public zorvik::commands::ItemOpener {
public:
    std::vector<std::vector<FSPath>> shown;
    void open(const FSPath&, std::function<void(bool)> accepted) override { accepted(true); }
    void edit(const FSPath&, std::function<void()>) override {}
    void quickLook(const std::vector<FSPath>& paths, std::function<void()> done) override {
        shown.push_back(paths);
        done();
    }
    void reveal(const std::vector<FSPath>&) override {}
    std::vector<Application> applications(const FSPath&) override { return {}; }
    void openWith(const FSPath&, const Application&, std::function<void()>) override {}
    void chooseApplication(const FSPath&, std::function<void(std::optional<Application>)>) override {}
};

// Answers the start question with `answer` (or holds it when `hold`), and the sync question
// with `confirm` (or holds it when `holdSync`).
class ScriptedPrompter : public ComparePrompting {
public:
    struct Ask {
        FSPath left, right;
        CompareOptions defaults;
        bool remoteInvolved = false;
        bool readsWholeArchive = false;
    };
    std::vector<Ask> asks;
    std::optional<CompareOptions> answer = CompareOptions{};
    bool hold = false;
    std::vector<StartAnswer> pending;
    int previews = 0;
    bool confirm = true;
    bool holdSync = false;
    std::function<void(bool)> pendingSync;

    void askStart(const FSPath& l, const FSPath& r, const CompareOptions& d, bool remote, StartAnswer a) override {
        askStart(l, r, d, remote, false, std::move(a));
    }
    void askStart(const FSPath& l, const FSPath& r, const CompareOptions& d, bool remote, bool whole,
                  StartAnswer a) override {
        asks.push_back({l, r, d, remote, whole});
        if (hold) return pending.push_back(std::move(a));
        a(answer);
    }
    void confirmSync(const SyncPreview&, std::function<void(bool)> a) override {
        ++previews;
        if (holdSync) {
            pendingSync = std::move(a);
            return;
        }
        a(confirm);
    }
};

// A pass that waits until it is stopped, then ends as cancelled.
std::expected<void, AnyError> waitForStop(const CompareOptions&, const std::function<void(const CompareEvent&)>&) {
    const auto stop = zorvik::filekitcore::TaskContext::current().stopToken();
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    cv.wait_for(lock, stop, std::chrono::seconds(30), [] { return false; });
    return std::unexpected(AnyError(CancellationError()));
}

class CompareSessionTest : public WorkspaceFixture {
protected:
    std::shared_ptr<ScriptedPrompter> prompter = std::make_shared<ScriptedPrompter>();
    std::function<std::expected<void, AnyError>(const CompareOptions&, const std::function<void(const CompareEvent&)>&)>
        runner;
    std::shared_ptr<zorvik::commands::ArchiveBook> realBook;
    std::shared_ptr<FileSystem> routing;
    std::shared_ptr<QuickLookRecorder> opener = std::make_shared<QuickLookRecorder>();

    void write(const std::string& relative, const std::string& text) {
        const auto path = temp.path() / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    // left: same.txt, differ.txt, onlyLeft.txt; right: same.txt, differ.txt (longer), onlyRight.txt.
    void trees() {
        write("left/same.txt", "x");
        write("right/same.txt", "x");
        write("left/differ.txt", "aa");
        write("right/differ.txt", "bbb");
        write("left/onlyLeft.txt", "l");
        write("right/onlyRight.txt", "r");
    }
    std::string read(const std::string& relative) {
        std::ifstream in(temp.path() / relative);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void open(FSPath left, FSPath right) {
        statusWatch.cancel();
        store.reset();
        auto c = config(std::move(left), std::move(right));
        c.registry = std::make_shared<const CommandRegistry>(CommandRegistry::merged(
            {&all(), &zorvik::commands::NavigationCommands::all(), &zorvik::commands::ViewCommands::all()}, {}));
        c.compareRunner = runner;
        c.keymap = Keymap::builtInPreset();
        if (realBook) c.services.archives = realBook;
        if (routing) c.services.fileSystem = routing;
        c.services.opener = opener;
        store = WorkspaceStore::make(std::move(c));
        store->comparePrompter = prompter;
        statusWatch = store->observe([this](WorkspaceStore::Change change) {
            if (change == WorkspaceStore::Change::transientStatus && store->transientStatus())
                shown.push_back(*store->transientStatus());
        });
        settle();
    }
    // Syncs the comparison through the job queue, moving the clock for the tracker's polls.
    bool syncThroughTheQueue() {
        bool synced = false;
        store->syncCompared([&] { synced = true; });
        return pumpQueueUntil(queue, [&] { return synced; }, &clock);
    }
    void openTrees() {
        trees();
        open(folder("left"), folder("right"));
    }
    const TrackedActivity* activity() {
        if (!store->compareSession || !store->compareSession->activity) return nullptr;
        for (const auto& a : store->jobs().activities())
            if (a.id == *store->compareSession->activity) return &a;
        return nullptr;
    }
    const TrackedActivity* lastActivity() {
        const auto& all = store->jobs().activities();
        return all.empty() ? nullptr : &all.back();
    }
    // Starts through the command and waits for the end of the pass.
    void start(CompareOptions options = {}) {
        prompter->answer = options;
        ASSERT_TRUE(run(CommandID::compareFolders).has_value());
        ASSERT_TRUE(store->compareStore());
        awaitPass();
    }
    void awaitPass() {
        ASSERT_TRUE(pumpUntil([&] {
            auto* a = lastActivity();
            return a && a->isTerminal() && store->compareSession && store->compareSession->runTask &&
                   store->compareSession->runTask->isFinished();
        }));
    }
    static std::optional<std::size_t> position(const PaneStore& pane, const std::optional<Uuid>& id) {
        for (std::size_t i = 0; i < pane.stack().tabs.size(); ++i)
            if (id && pane.stack().tabs[i].id == *id) return i;
        return std::nullopt;
    }
    static int comparisonTabs(const PaneStore& pane) {
        return static_cast<int>(std::ranges::count_if(
            pane.stack().tabs, [](const TabState& t) { return t.pane.location.comparison.has_value(); }));
    }
    void select(PaneStore& pane, const std::optional<Uuid>& id) {
        auto p = position(pane, id);
        ASSERT_TRUE(p);
        pane.selectTab(*p);
    }
    Uuid compareTab(PaneSide side) { return *store->compareSession->tab(side); }
    Uuid previousTab(PaneSide side) { return *store->compareSession->previous(side); }
    void showResults(PaneStore& pane) {
        pane.mutateStack([](PaneStack& s) { s.active().pane.location.results = SearchResultsID{}; });
    }
};

TEST_F(CompareSessionTest, RefusalsComeInTheirOrder) {
    openTrees();
    EXPECT_EQ(store->compareFoldersDisabledReason(), std::nullopt);
    const std::string list = "Eine Liste lässt sich nicht vergleichen. Beide Seiten müssen einen Ordner zeigen.";
    const std::string folders = "Beide Seiten müssen einen Ordner zeigen.";
    const std::string open = "Es läuft schon ein Vergleich. Mit „Vergleich beenden“ schließen.";

    store->right().mutateStack([](PaneStack& s) { s.active().pane.listing = ListingState::failed(EACCES); });
    EXPECT_EQ(store->compareFoldersDisabledReason(), folders);
    bool began = true;
    store->beginCompare({}, [&](bool b) { began = b; });
    EXPECT_FALSE(began);
    showResults(store->left());
    EXPECT_EQ(store->compareFoldersDisabledReason(), list);
    // The command's chord is refused with the text.
    EXPECT_EQ(press("cmd+shift+d"), ChordOutcome::disabled);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().text, list);
    EXPECT_TRUE(prompter->asks.empty());

    openTrees();
    start();
    EXPECT_EQ(store->compareFoldersDisabledReason(), open);  // whatever the panes show now
}

TEST_F(CompareSessionTest, StartOpensATabPerPaneAndRunsThePassAsAnActivity) {
    openTrees();
    const Uuid leftBefore = store->left().activeTabID();
    const Uuid rightBefore = store->right().activeTabID();
    CompareOptions options;
    options.checkContent = true;
    start(options);

    ASSERT_EQ(prompter->asks.size(), 1u);
    EXPECT_EQ(prompter->asks[0].left, folder("left"));
    EXPECT_EQ(prompter->asks[0].right, folder("right"));
    EXPECT_EQ(prompter->asks[0].defaults, CompareOptions{});
    EXPECT_FALSE(prompter->asks[0].remoteInvolved);
    EXPECT_FALSE(prompter->asks[0].readsWholeArchive);
    EXPECT_EQ(store->lastCompareOptions, options);

    for (auto [side, before, compareSide] : {std::tuple{PaneSide::left, leftBefore, CompareSide::left},
                                             std::tuple{PaneSide::right, rightBefore, CompareSide::right}}) {
        const PaneStore& pane = *store->pane(side);
        EXPECT_EQ(pane.stack().tabs.size(), 2u);
        EXPECT_EQ(pane.activeTabID(), compareTab(side));
        EXPECT_EQ(pane.pane().location.comparison, compareSide);
        EXPECT_EQ(previousTab(side), before);
    }
    EXPECT_FALSE(store->compareStore()->isParked());
    EXPECT_EQ(store->compareSession->transitions, 0);

    const TrackedActivity* a = activity();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->title, "Vergleich: left ↔ right");
    EXPECT_EQ(a->state, ActivityState::completed);
    EXPECT_EQ(a->detail, CompareRunText::progressText(store->compareStore()->progress(), true));
    EXPECT_NE(a->detail, CompareRunText::progressText(store->compareStore()->progress(), false));
    EXPECT_EQ(store->compareStore()->rows().size(), 4u);
    EXPECT_TRUE(shown.empty());  // a completed pass posts nothing

    // A new pass gets a new activity; without reading contents its detail has no bytes.
    store->compareStore()->setOptions(CompareOptions{});
    const auto first = a->id;
    ASSERT_TRUE(run(CommandID::recompare).has_value());
    awaitPass();
    ASSERT_TRUE(activity());
    EXPECT_NE(activity()->id, first);
    EXPECT_EQ(activity()->detail, CompareRunText::progressText(store->compareStore()->progress(), false));
    EXPECT_EQ(store->jobs().activities().size(), 2u);
}

TEST_F(CompareSessionTest, TheStartQuestionKeepsOrStoresTheOptions) {
    openTrees();
    CompareOptions confirmed;
    confirmed.includeHidden = true;
    confirmed.maxDepth = 3;

    // Cancelled: nothing changes.
    prompter->answer = std::nullopt;
    ASSERT_TRUE(run(CommandID::compareFolders).has_value());
    EXPECT_EQ(store->lastCompareOptions, CompareOptions{});
    EXPECT_FALSE(store->compare());

    // Confirmed, but the save question is cancelled: the options are kept, nothing opens.
    auto editor = std::make_shared<FakeEditor>();
    editor->dirty = true;
    store->setEditor(editor);
    store->setEditorSide(PaneSide::right);
    prompter->answer = confirmed;
    bool finished = false;
    store->compareFolders([&] { finished = true; });
    ASSERT_TRUE(editor->pending);
    editor->answer(false);
    EXPECT_TRUE(finished);
    EXPECT_EQ(store->lastCompareOptions, confirmed);
    EXPECT_FALSE(store->compare());
    EXPECT_FALSE(store->compareSession);
    EXPECT_EQ(store->left().stack().tabs.size(), 1u);
    EXPECT_EQ(store->right().stack().tabs.size(), 1u);
    store->setEditor(nullptr);
    store->setEditorSide(std::nullopt);

    // Answered after a pane moved to a result list: stored, refused.
    prompter->hold = true;
    store->compareFolders();
    showResults(store->left());
    CompareOptions later;
    later.recursive = false;
    std::exchange(prompter->pending, {}).front()(later);
    EXPECT_EQ(store->lastCompareOptions, later);
    EXPECT_FALSE(store->compare());

    // Two questions up at once: the first answer opens, the second finds a comparison open and
    // leaves the options.
    openTrees();
    prompter->hold = true;
    store->compareFolders();
    store->compareFolders();
    ASSERT_EQ(prompter->pending.size(), 2u);
    EXPECT_EQ(prompter->asks.back().defaults, CompareOptions{});
    auto answers = std::exchange(prompter->pending, {});
    answers[0](confirmed);
    answers[1](later);
    EXPECT_EQ(store->lastCompareOptions, confirmed);
    EXPECT_EQ(store->left().stack().tabs.size(), 2u);
    EXPECT_EQ(store->right().stack().tabs.size(), 2u);
    EXPECT_EQ(store->compareStore()->options(), confirmed);
    awaitPass();
}

TEST_F(CompareSessionTest, ArchiveRootsReadWholeUnlessZipAndAServerRootIsRemote) {
    write("src/a.txt", "a");
    write("src/docs/b.txt", "b");
    const auto src = (temp.path() / "src").string();
    ASSERT_EQ(std::system(("cd '" + src + "' && bsdtar -cf ../t.tar a.txt docs && 7z a -bd -bso0 ../t.7z a.txt docs"
                           " >/dev/null && zip -qr ../t.zip a.txt docs")
                              .c_str()),
              0);
    auto registry = std::make_shared<zorvik::archivefs::ArchiveRegistry>();
    auto archiveFS = std::make_shared<zorvik::archivefs::ArchiveFileSystem>(
        registry, local, zorvik::archivefs::ArchiveIndexBuilder::PartialPolicy::standard(), std::chrono::seconds(1),
        std::chrono::milliseconds(250));
    routing = std::make_shared<zorvik::filekitcore::RoutingFileSystem>(local, nullptr, archiveFS);
    realBook = WindowArchiveBook::make(std::make_shared<RegistryArchives>(registry), queue, workers);

    for (auto [name, whole] : {std::pair{"t.tar", true}, std::pair{"t.7z", true}, std::pair{"t.zip", false}}) {
        SCOPED_TRACE(name);
        open(folder("src"), folder("src"));
        std::optional<ArchiveOpenResult> opened;
        store->right().openArchive(FSPath::local((temp.path() / name).string()), true,
                                   [&](ArchiveOpenResult r) { opened = std::move(r); });
        ASSERT_TRUE(pumpUntil([&] { return opened.has_value(); }));
        settle();
        ASSERT_TRUE(store->right().pane().location.path.isArchive());
        prompter->answer = std::nullopt;
        store->compareFolders();
        ASSERT_FALSE(prompter->asks.empty());
        EXPECT_EQ(prompter->asks.back().readsWholeArchive, whole);
        EXPECT_FALSE(prompter->asks.back().remoteInvolved);  // what holds the archive does not count
        if (std::string(name) != "t.tar") continue;
        // Compared, the archive side is protected, but not by the user: a group taken from it
        // opens unprotected.
        start();
        EXPECT_EQ(store->compareProtectedSides(), std::set<CompareSide>{CompareSide::right});
        EXPECT_TRUE(store->compareUserProtectedSides().empty());
        store->compareStore()->setFilter(CompareFilter::all);
        store->setActiveSide(PaneSide::right);
        store->compareGroupToTab();
        ASSERT_TRUE(store->right().pane().results);
        EXPECT_FALSE(store->right().pane().results->hits().empty());
        EXPECT_FALSE(store->right().stack().active().userWriteProtected);
    }

    // A folder on a server: the endpoint alone decides.
    open(folder("src"), folder("src"));
    const FSPath server(zorvik::filekitcore::FSEndpoint::sftp(zorvik::filekitcore::SFTPConnectionID()), "/srv");
    store->left().mutateStack([&](PaneStack& s) { s.active().pane.location.path = server; });
    store->compareFolders();
    EXPECT_TRUE(prompter->asks.back().remoteInvolved);
    EXPECT_FALSE(prompter->asks.back().readsWholeArchive);
}

TEST_F(CompareSessionTest, AFailedOrIncompletePassIsToldForSixSeconds) {
    const auto endpoint = zorvik::filekitcore::FSEndpoint::sftp(zorvik::filekitcore::SFTPConnectionID());
    runner = [endpoint](const CompareOptions&, const std::function<void(const CompareEvent&)>& emit) {
        emit(CompareEvent{CompareEvent::End{false, CompareEndReason::connectionLost(endpoint)}});
        return std::expected<void, AnyError>{};
    };
    openTrees();
    store->serverName = [](const zorvik::filekitcore::FSEndpoint&) { return std::optional<std::string>("Kiste"); };
    start();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].text.starts_with("unvollständig ("));
    EXPECT_NE(shown[0].text.find("Kiste"), std::string::npos);
    EXPECT_TRUE(shown[0].isFailure);
    EXPECT_EQ(shown[0].duration, std::chrono::seconds(6));
    EXPECT_EQ(activity()->state, ActivityState::failed);
}

TEST_F(CompareSessionTest, EndingDuringAPassFinishesTheActivityAndPostsNothing) {
    runner = waitForStop;
    for (bool byClosingATab : {false, true}) {
        SCOPED_TRACE(byClosingATab);
        openTrees();
        prompter->answer = CompareOptions{};
        store->compareFolders();
        ASSERT_TRUE(store->compareStore() && store->compareStore()->isRunning());
        const Uuid activityID = *store->compareSession->activity;
        if (byClosingATab) {
            ASSERT_EQ(store->right().closeTab(*position(store->right(), compareTab(PaneSide::right))),
                      TabCloseOutcome::closed);
        } else {
            store->endCompare();
        }
        EXPECT_FALSE(store->compare());
        EXPECT_FALSE(store->compareSession);
        EXPECT_EQ(comparisonTabs(store->left()) + comparisonTabs(store->right()), 0);
        ASSERT_TRUE(pumpUntil([&] { return lastActivity()->isTerminal(); }));
        EXPECT_EQ(lastActivity()->id, activityID);
        EXPECT_EQ(lastActivity()->state, ActivityState::cancelled);
        EXPECT_TRUE(std::ranges::none_of(shown, [](const TransientStatus& s) { return s.isFailure; }));
    }
    // The window goes while a pass waits: the pass is stopped, nothing is left behind.
    openTrees();
    store->compareFolders();
    ASSERT_TRUE(store->compareStore()->isRunning());
    std::weak_ptr<CompareStore> running = store->compareStore();
    store.reset();
    ASSERT_TRUE(pumpUntil([&] { return running.expired(); }));
}

// Each case sets the left pane up, ends the comparison and checks where the left pane is.
TEST_F(CompareSessionTest, EndingReturnsEachPaneToItsTab) {
    struct Case {
        const char* name;
        std::function<void()> before;  // before the comparison opens
        std::function<void()> arrange;
        std::function<void(const CompareSession&)> check;
    };
    auto nothing = [] {};
    const Case cases[] = {
        {"previous tab", nothing, nothing,
         [this](const CompareSession& s) {
             EXPECT_EQ(store->left().activeTabID(), *s.previous(PaneSide::left));
             EXPECT_EQ(store->left().stack().tabs.size(), 1u);
         }},
        {"left neighbour",
         [this] {
             // [A, B, C] with the comparison C; A, the tab it began on, is closed meanwhile.
             store->left().openTab(folder("right"));
             settle();
             store->left().selectTab(0);
         },
         [this] { ASSERT_EQ(store->left().closeTab(0), TabCloseOutcome::closed); },
         [this](const CompareSession&) {
             EXPECT_EQ(store->left().stack().tabs.size(), 1u);
             EXPECT_EQ(store->left().pane().location, FSLocation(folder("right")));
         }},
        {"right neighbour", nothing,
         [this] {
             auto& left = store->left();
             left.openTab(folder("right"));  // [A, C, B], parked
             settle();
             ASSERT_EQ(left.closeTab(0), TabCloseOutcome::closed);  // [C, B]
             select(left, compareTab(PaneSide::left));           // resumed
             ASSERT_FALSE(store->compareStore()->isParked());
         },
         [this](const CompareSession&) {
             EXPECT_EQ(store->left().stack().tabs.size(), 1u);
             EXPECT_EQ(store->left().pane().location, FSLocation(folder("right")));
         }},
        {"only tab", nothing,
         [this] { ASSERT_EQ(store->left().closeTab(0), TabCloseOutcome::closed); },
         [this](const CompareSession& s) {
             auto& left = store->left();
             ASSERT_EQ(left.stack().tabs.size(), 1u);
             EXPECT_NE(left.activeTabID(), *s.tab(PaneSide::left));
             EXPECT_EQ(left.pane().location, FSLocation(folder("left")));
         }},
        {"locked tab", nothing,
         [this] { store->left().toggleTabLock(compareTab(PaneSide::left)); },
         [this](const CompareSession& s) {
             // The locked tab stays, as a plain folder on its root; the pane is back on its tab.
             auto& left = store->left();
             ASSERT_EQ(left.stack().tabs.size(), 2u);
             EXPECT_EQ(left.activeTabID(), *s.previous(PaneSide::left));
             auto kept = position(left, s.tab(PaneSide::left));
             ASSERT_TRUE(kept);
             EXPECT_TRUE(left.stack().tabs[*kept].isLocked);
             EXPECT_EQ(left.stack().tabs[*kept].pane.location, FSLocation(folder("left")));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openTrees();
        c.before();
        start();
        c.arrange();
        ASSERT_TRUE(store->compareSession);
        const CompareSession session = *store->compareSession;
        ASSERT_TRUE(run(CommandID::endCompare).has_value());
        EXPECT_FALSE(store->compare());
        EXPECT_FALSE(store->compareSession);
        c.check(session);
        // The right pane is back where it began in every case.
        EXPECT_EQ(store->right().activeTabID(), *session.previous(PaneSide::right));
        EXPECT_EQ(comparisonTabs(store->left()) + comparisonTabs(store->right()), 0);
    }
}

TEST_F(CompareSessionTest, ParkingAndResumingFollowTheTabs) {
    openTrees();
    store->left().openTab(folder("right"));  // a second ordinary tab: [A, X]
    settle();
    store->left().selectTab(0);
    start();
    auto& left = store->left();
    auto& right = store->right();
    auto compare = store->compareStore();
    // Opening does not park.
    EXPECT_FALSE(compare->isParked());

    // Another tab in the left pane parks; the right pane goes back to its tab.
    select(left, previousTab(PaneSide::left));
    EXPECT_TRUE(compare->isParked());
    EXPECT_EQ(right.activeTabID(), previousTab(PaneSide::right));
    EXPECT_EQ(store->compareSession->transitions, 0);
    // Parked: the commands that act on the comparison refuse or do nothing.
    EXPECT_EQ(press("opt+down"), ChordOutcome::disabled);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().text, "Der Vergleich ruht: Ein anderer Tab ist gewählt.");
    prompter->previews = 0;
    store->syncCompared();
    EXPECT_EQ(prompter->previews, 0);
    store->compareGroupToTab();
    EXPECT_EQ(left.stack().tabs.size(), 3u);

    // Ordinary tabs and navigation change nothing while parked.
    left.selectTab(1);
    left.navigate(folder("left"));
    settle();
    store->parkCompare();
    EXPECT_TRUE(compare->isParked());
    EXPECT_TRUE(store->compare());

    // A comparison tab resumes both panes.
    select(right, compareTab(PaneSide::right));
    EXPECT_FALSE(compare->isParked());
    EXPECT_EQ(left.activeTabID(), compareTab(PaneSide::left));
    EXPECT_EQ(right.activeTabID(), compareTab(PaneSide::right));

    // The return tab gone at parking time: the tab left of the comparison tab.
    ASSERT_EQ(right.closeTab(*position(right, previousTab(PaneSide::right))), TabCloseOutcome::closed);
    select(left, previousTab(PaneSide::left));
    EXPECT_TRUE(compare->isParked());
    EXPECT_EQ(right.activeTabID(), compareTab(PaneSide::right));  // its only tab: it stays
    select(left, compareTab(PaneSide::left));
    EXPECT_FALSE(compare->isParked());

    // Navigating inside a comparison tab ends the comparison; that tab stays at its new folder.
    right.openTab(folder("right"));  // parks
    settle();
    select(right, compareTab(PaneSide::right));
    const Uuid leftTab = compareTab(PaneSide::left);
    dir("left/sub");
    left.navigate(folder("left/sub"));
    EXPECT_FALSE(store->compare());
    ASSERT_TRUE(position(left, leftTab));
    EXPECT_EQ(left.stack().tabs[*position(left, leftTab)].pane.location, FSLocation(folder("left/sub")));
    EXPECT_EQ(comparisonTabs(right), 0);
}

TEST_F(CompareSessionTest, ClosingOrTheTerminalInAComparisonTabEndsIt) {
    for (bool terminal : {false, true}) {
        SCOPED_TRACE(terminal);
        openTrees();
        start();
        if (terminal) {
            store->right().withLocationCause(LocationChangeCause::terminal,
                                             [&] { store->right().navigate(folder("left")); });
        } else {
            ASSERT_EQ(store->left().closeActiveTab(), TabCloseOutcome::closed);
        }
        EXPECT_FALSE(store->compare());
        EXPECT_EQ(comparisonTabs(store->left()) + comparisonTabs(store->right()), 0);
    }
}

TEST_F(CompareSessionTest, SyncReportsItsResult) {
    // Twelve files only on the left are copied to the right through the real queue.
    jobQueue = zorvik::fileops::FileOperationQueue::make({});
    for (int i = 0; i < 12; ++i) write("left/f" + std::to_string(i), "x");
    dir("right");
    open(folder("left"), folder("right"));
    start();

    // Declined: nothing is posted; while the question is up a new pass does nothing.
    prompter->holdSync = true;
    bool synced = false;
    store->syncCompared([&] { synced = true; });
    ASSERT_TRUE(pumpUntil([&] { return static_cast<bool>(prompter->pendingSync); }));
    EXPECT_TRUE(store->compareStore()->isSyncing());
    const auto activities = store->jobs().activities().size();
    bool recompared = false;
    store->recompareFolders([&] { recompared = true; });
    EXPECT_TRUE(recompared);
    EXPECT_EQ(store->jobs().activities().size(), activities);
    std::exchange(prompter->pendingSync, nullptr)(false);
    ASSERT_TRUE(pumpUntil([&] { return synced; }));
    EXPECT_TRUE(shown.empty());

    prompter->holdSync = false;
    ASSERT_TRUE(syncThroughTheQueue());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "12 abgeglichen. Das Ergebnis steht unter Aufträge › Details…");
    EXPECT_FALSE(shown[0].isFailure);
    EXPECT_TRUE(fs::exists(temp.path() / "right/f11"));
    EXPECT_TRUE(store->compare());  // the comparison stays open
    for (const auto& job : store->jobs().jobs()) jobQueue->awaitCompletion(job.id);
}

// Each row's path and state, and the number of rows each filter shows.
std::pair<std::map<std::string, CompareState>, std::map<CompareFilter, std::int64_t>> shownState(
    const CompareStore& compare) {
    std::map<std::string, CompareState> states;
    for (const auto& row : compare.rows()) {
        std::string path;
        for (const auto& part : row.relativePath) path += (path.empty() ? "" : "/") + part;
        states[path] = row.state;
    }
    return {states, compare.counts()};
}

TEST_F(CompareSessionTest, UndoingASyncLeavesTheRowsOfAFreshComparison) {
    jobQueue = zorvik::fileops::FileOperationQueue::make({});
    write("left/a.txt", "a");
    write("left/b.txt", "b");
    write("left/sub/keep.txt", "k");
    write("right/sub/keep.txt", "k");
    // The same file on both sides: the same time too, whichever clock tick each write fell in.
    fs::last_write_time(temp.path() / "right/sub/keep.txt", fs::last_write_time(temp.path() / "left/sub/keep.txt"));
    write("left/sub/c.txt", "c");
    write("left/neu/x.txt", "x");
    write("left/neu/y.txt", "y");
    write("right/r.txt", "r");
    write("left/differ.txt", "newer text");
    write("right/differ.txt", "old");
    fs::last_write_time(temp.path() / "right/differ.txt",
                        fs::last_write_time(temp.path() / "left/differ.txt") - std::chrono::hours(1));
    open(folder("left"), folder("right"));
    start();
    auto compare = store->compareStore();
    const auto before = shownState(*compare);
    ASSERT_EQ(before.first.at("a.txt"), CompareState::onlyLeft());
    ASSERT_EQ(before.first.at("differ.txt"), CompareState::different());

    ASSERT_TRUE(syncThroughTheQueue());
    for (const auto& job : store->jobs().jobs()) jobQueue->awaitCompletion(job.id);
    settle();
    EXPECT_EQ(compare->counts().at(CompareFilter::differences), 0);
    EXPECT_EQ(read("right/differ.txt"), "newer text");

    undoLast();
    EXPECT_FALSE(fs::exists(temp.path() / "right/a.txt"));
    EXPECT_FALSE(fs::exists(temp.path() / "left/r.txt"));
    EXPECT_EQ(read("right/differ.txt"), "old");
    // a.txt, b.txt, sub/c.txt, neu, differ.txt to the right, r.txt to the left.
    EXPECT_EQ(shown.back().text, "Rückgängig: Abgleichen, 6 Einträge");
    const auto undone = shownState(*compare);
    EXPECT_EQ(undone, before);
    EXPECT_EQ(compare->findRow(CompareRowID{{"a.txt"}, 0})->direction, CompareDirection::toRight);
    EXPECT_EQ(compare->findRow(CompareRowID{{"r.txt"}, 0})->direction, CompareDirection::toLeft);

    bool again = false;
    store->recompareFolders([&] { again = true; });
    ASSERT_TRUE(pumpUntil([&] { return again && !store->compareStore()->isRunning(); }));
    EXPECT_EQ(shownState(*store->compareStore()), undone);
}

TEST_F(CompareSessionTest, SyncWithNothingOrOnlyProtectedTargetsSaysSo) {
    openTrees();
    start();
    // Every row undecided: nothing to sync.
    for (const auto& row : std::vector<CompareRow>(store->compareStore()->rows()))
        store->compareStore()->setDirection(std::nullopt, {row.id});
    store->syncCompared();
    ASSERT_TRUE(pumpUntil([&] { return !shown.empty(); }));
    EXPECT_EQ(shown.back().text, "Nichts abzugleichen: keine Zeile mit Richtung.");
    EXPECT_FALSE(shown.back().isFailure);

    // All toward the right, whose tab the user protected.
    store->compareStore()->setMarkedIDs({});
    for (const auto& row : std::vector<CompareRow>(store->compareStore()->rows())) {
        store->compareStore()->setDirection(CompareDirection::toRight, {row.id});
        if (store->compareStore()->findRow(row.id)->direction != CompareDirection::toRight)
            store->compareStore()->setDirection(std::nullopt, {row.id});
    }
    store->right().toggleWriteProtection(compareTab(PaneSide::right));
    EXPECT_EQ(store->compareProtectedSides(), std::set<CompareSide>{CompareSide::right});
    EXPECT_EQ(store->compareUserProtectedSides(), std::set<CompareSide>{CompareSide::right});
    shown.clear();
    store->syncCompared();
    ASSERT_TRUE(pumpUntil([&] { return !shown.empty(); }));
    EXPECT_EQ(shown.back().text, "Schreibgeschützt: Es gibt nichts abzugleichen.");
    EXPECT_TRUE(shown.back().isFailure);
}

TEST_F(CompareSessionTest, SyncStatusTexts) {
    auto compare = CompareStore::make({FSPath::local("/l"), FSPath::local("/r"), {}, local, &queue, nullptr, {}, nullptr});
    using Kind = SyncResult::Kind;
    const CompareRowID a{{"a", "Eins.app"}, 0}, b{{"b", "Zwei.app"}, 0};
    const std::string bundles = "Bündel nicht vollständig kopiert, prüfen und ggf. von Hand entfernen: a/Eins.app, b/Zwei.app";
    struct Case {
        const char* name;
        SyncResult result;
        std::function<void()> arrange;
        std::optional<std::string> text;
        bool failure;
    };
    const Case cases[] = {
        {"cancelled", SyncResult::cancelled(), [] {}, std::nullopt, false},
        {"not started", SyncResult{Kind::notStarted}, [] {}, std::nullopt, false},
        {"all done", SyncResult::finished(12, 0, 0), [] {},
         "12 abgeglichen. Das Ergebnis steht unter Aufträge › Details…", false},
        {"open rows", SyncResult::finished(12, 0, 0), [&] { compare->setLastSyncOpenRows(3); },
         "12 abgeglichen, 3 blieben offen. Das Ergebnis steht unter Aufträge › Details…", true},
        {"one failed", SyncResult::finished(11, 0, 1),
         [&] { compare->setSyncMarks({{a, CompareSyncMark::failed(EACCES)}}); }, std::nullopt, false},
        {"failed with a bundle marked", SyncResult::finished(11, 1, 1),
         [&] {
             compare->setSyncMarks({{b, CompareSyncMark{CompareSyncMark::Kind::incompleteBundle, std::nullopt}},
                                  {a, CompareSyncMark{CompareSyncMark::Kind::incompleteBundle, std::nullopt}}});
         },
         bundles, true},
        {"incomplete bundles", SyncResult::finished(2, 0, 0), [&] { compare->setLastSyncIncompleteBundles({b, a}); },
         bundles, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        compare->setLastSyncOpenRows(0);
        compare->setSyncMarks({});
        compare->setLastSyncIncompleteBundles({});
        c.arrange();
        auto status = WorkspaceStore::syncStatus(c.result, *compare);
        ASSERT_EQ(status.has_value(), c.text.has_value());
        if (!status) continue;
        EXPECT_EQ(status->text, *c.text);
        EXPECT_EQ(status->isFailure, c.failure);
        EXPECT_EQ(status->duration, std::chrono::seconds(6));
    }
}

TEST_F(CompareSessionTest, AGroupOpensAsAListTabOfTheFocusedSide) {
    trees();
    write("left/link1", "same file");
    ASSERT_EQ(::link((temp.path() / "left/link1").c_str(), (temp.path() / "left/link2").c_str()), 0);
    open(folder("left"), folder("right"));
    start();
    auto compare = store->compareStore();
    auto& left = store->left();

    // No file of this side in the group.
    compare->setFilter(CompareFilter::onlyRight);
    store->compareGroupToTab();
    EXPECT_EQ(shown.back().text, "Keine Datei dieser Seite in dieser Gruppe.");
    EXPECT_EQ(left.stack().tabs.size(), 2u);
    compare->setFilter(CompareFilter::onlyLeft);
    store->left().toggleWriteProtection(previousTab(PaneSide::left));

    shown.clear();
    ASSERT_TRUE(run(CommandID::compareGroupToTab).has_value());
    ASSERT_EQ(left.stack().tabs.size(), 3u);
    const auto& results = left.pane().results;
    ASSERT_TRUE(results);
    std::vector<std::string> names;
    for (const auto& hit : results->hits()) names.push_back(hit.relativePath.back());
    std::ranges::sort(names);
    // The two names of one file give one entry; the missing one is told.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1], "onlyLeft.txt");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "1 Namen derselben Datei stehen nicht in der Liste.");
    EXPECT_TRUE(left.stack().active().userWriteProtected);  // the user's protection is carried
    EXPECT_TRUE(compare->isParked());
    EXPECT_EQ(store->right().activeTabID(), previousTab(PaneSide::right));
}

TEST_F(CompareSessionTest, QuickViewOnACompareListHandsQuickLookTheCursorFile) {
    openTrees();
    start();
    store->compareStore()->setCursorID(CompareRowID{{"onlyLeft.txt"}, 0});
    ASSERT_TRUE(run(CommandID::toggleQuickView).has_value());
    ASSERT_EQ(opener->shown.size(), 1u);
    EXPECT_EQ(opener->shown[0], std::vector<FSPath>{folder("left").appending("onlyLeft.txt")});
    EXPECT_FALSE(store->quickViewSide());
    // On the right list the row has no file: nothing to show.
    store->setActiveSide(PaneSide::right);
    run(CommandID::toggleQuickView);
    EXPECT_EQ(opener->shown.size(), 1u);
}

}  // namespace
