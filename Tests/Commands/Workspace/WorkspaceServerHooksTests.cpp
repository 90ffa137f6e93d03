// What the server layer changes in the window: connection attempts of tabs, the jobs on a server,
// moving tabs off a server that went away, letting go of its archives and copies, its notes, and
// the actions that server entries refuse.

#include "Commands/Archives/RemoteRestriction.h"
#include "Commands/Jobs/JobTracker.h"
#include "Commands/RemoteView/RemoteViewCache.h"
#include "Commands/Workspace/WorkspaceFixture.h"
#include "FileOps/Queue/FileOperationQueue.h"

#include <gtest/gtest.h>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::testsupport;
using zorvik::fileops::JobID;
using zorvik::fileops::OperationKind;

using Log = std::shared_ptr<std::vector<std::string>>;

class LoggingStage : public ArchiveStage {
public:
    explicit LoggingStage(Log l) : log(std::move(l)) {}
    Log log;
    void load(const FSPath&, const SFTPConnectionID&, Question, Progress, std::stop_token,
              std::function<void(FSResult<std::string>)>) override {}
    void loadInner(const FSPath&, const std::optional<std::string>&, Progress, std::stop_token,
                   std::function<void(FSResult<InnerCopy>)>) override {}
    void adopt(const std::string&, const ArchiveID&) override {}
    void discard(const std::string&, std::function<void()>) override {}
    void stageView(const FSPath&, std::stop_token, std::function<void(FSResult<std::string>)>) override {}
    std::vector<ArchiveID> forget(const SFTPConnectionID&) override {
        log->push_back("forget");
        return {};
    }
    void verify(const ArchiveID&, std::function<void(std::optional<ArchiveServerCheckError>)>) override {}
    void isStale(const ArchiveID&, std::function<void(bool)>) override {}
    void release(const ArchiveID&) override {}
};

class LoggingBook : public FakeArchiveBook {
public:
    Log log = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<LoggingStage> stageFake = std::make_shared<LoggingStage>(log);
    std::shared_ptr<ArchiveStage> stage() const override { return stageFake; }
    std::vector<ArchiveID> detachArchives(const FSEndpoint&) override {
        log->push_back("detach");
        return {};
    }
};

class LoggingCache : public RemoteViewCache {
public:
    explicit LoggingCache(Log l) : log(std::move(l)) {}
    Log log;
    std::mutex mutex;
    Result<std::optional<RemoteCopy>> claimStage(const FSPath&, const Uuid&, const std::optional<std::string>&) override {
        return std::nullopt;
    }
    Result<void> checkStageSpace(std::int64_t) override { return {}; }
    Result<RemoteCopy> fillStage(const FSPath&, const Uuid&, std::int64_t, const std::optional<std::string>&,
                                 const Progress&) override {
        return std::unexpected(AnyError(PosixError(EINVAL)));
    }
    void releaseStage(const Uuid&) override {}
    Result<std::optional<RemoteCopy>> cachedCopy(const FSPath&, RemoteCopyKind) override { return std::nullopt; }
    Result<void> applyCurrentQuarantine(const FSPath&, const std::string&) override { return {}; }
    void hold(const std::string&) override {}
    void releaseHold(const std::string&) override {}
    void invalidate(const FSPath&) override {}
    void purge(const ViewCopyOrigin&) override {
        std::lock_guard lock(mutex);
        log->push_back("purge");
    }
};

class ServerHooks : public WorkspaceFixture {
protected:
    std::shared_ptr<RecordingPresenter> recorder = std::make_shared<RecordingPresenter>();
    std::shared_ptr<LoggingBook> logging = std::make_shared<LoggingBook>();
    const SFTPConnectionID server;
    const SFTPConnectionID otherServer;

    void SetUp() override {
        presenter = recorder;
        book = logging;
        jobQueue = zorvik::fileops::FileOperationQueue::make({});
        build(folder("left"), folder("right"));
    }
    FSPath on(const SFTPConnectionID& id, std::vector<std::string> components) {
        return FSPath(FSEndpoint::sftp(id), std::move(components), true);
    }
    // A tab at `path` whose back history holds `back`, oldest first.
    static TabState tabAt(const FSPath& path, const std::vector<FSPath>& back) {
        TabState tab;
        tab.pane = PaneState(FSLocation(path));
        for (const auto& p : back) tab.pane.history.back.push_back(HistoryEntry{FSLocation(p), std::nullopt, std::nullopt});
        return tab;
    }
    // An archive opened from `file`, and a path inside it.
    FSPath insideArchive(const FSPath& file) {
        const ArchiveID id;
        book->origins[id.uuid] = file;
        return FSPath(FSEndpoint::archive(id), {"in"}, true);
    }
    void setTabs(PaneStore& pane, std::vector<TabState> tabs, std::size_t active) {
        pane.mutateStack([&](PaneStack& s) {
            s.tabs = std::move(tabs);
            s.activeTab = active;
        });
    }
    FSPath locationOf(PaneStore& pane, std::size_t tab) { return pane.stack().tabs[tab].pane.location.path; }
};

TEST_F(ServerHooks, AnAttemptWrittenTwiceNotifiesOnce) {
    PaneStore& pane = store->store(PaneSide::left);
    int writes = 0;
    auto watch = pane.observe([&](PaneStore::Change c) { writes += c == PaneStore::Change::stack ? 1 : 0; });
    const Uuid tab = pane.activeTabID();
    ConnectionAttempt attempt;
    attempt.label = {"anna", "host", 22};
    pane.setConnectionAttempt(attempt, tab);
    pane.setConnectionAttempt(attempt, tab);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(pane.connectionAttempt(tab), attempt);
    pane.setConnectionAttempt(std::nullopt, tab);
    pane.setConnectionAttempt(std::nullopt, tab);
    pane.setConnectionAttempt(attempt, Uuid::random());
    EXPECT_EQ(writes, 2);
    EXPECT_FALSE(pane.connectionAttempt(Uuid::random()));
}

TEST_F(ServerHooks, RunningJobsUnderAServerFolder) {
    using zorvik::filekitcore::UndoTier;
    auto& jobs = store->jobs();
    jobs.track(JobID{1}, OperationKind::copy, "t", UndoTier::full, {folder("left")}, {on(server, {"srv", "f"})});
    jobs.track(JobID{2}, OperationKind::copy, "t", UndoTier::full, {on(server, {"srv"})}, {});
    jobs.track(JobID{3}, OperationKind::copy, "t", UndoTier::full, {on(otherServer, {"srv"})}, {});
    jobs.track(JobID{4}, OperationKind::copy, "t", UndoTier::full, {on(server, {"srvx"})}, {});
    EXPECT_EQ(store->runningJobIDs(on(server, {"srv"})), (std::vector<JobID>{JobID{1}, JobID{2}}));
    ASSERT_TRUE(pumpUntil([&] { return store->jobs().jobs().empty(); }));  // the queue does not know them

    recorder->confirmAnswer = true;
    std::optional<bool> answer;
    store->confirmDisconnect("srv", [&](bool a) { answer = a; });
    EXPECT_EQ(answer, true);
    ASSERT_EQ(recorder->confirms.size(), 1U);
    EXPECT_EQ(recorder->confirms[0], (ConfirmRequest{"Auf diesem Server laufen noch Aufträge. Trotzdem trennen?", "srv",
                                                     true, "Trennen", false}));
}

TEST_F(ServerHooks, LeavingAServerMovesItsTabsToTheirNewestLocalPlace) {
    const FSPath home = folder("home");
    const FSPath localArchiveFile = folder("left").appending("local.zip");
    setTabs(store->left(),
            {tabAt(folder("left"), {}),
             tabAt(on(server, {"a"}), {folder("right"), on(server, {"x"})}),
             tabAt(on(server, {"b"}), {on(server, {"y"}), insideArchive(localArchiveFile)}),
             tabAt(on(otherServer, {"c"}), {folder("right")})},
            1);
    // The right pane's active tab is inside an archive inside an archive staged from the server.
    const FSPath outer = insideArchive(on(server, {"srv", "p.zip"}));
    const FSPath inner = insideArchive(outer.appending("inner.zip"));
    setTabs(store->right(), {tabAt(inner, {folder("right")}), tabAt(insideArchive(localArchiveFile), {})}, 0);

    std::vector<LocationChangeCause> causes;
    store->left().addLocationObserver([&](const LocationChange& change) { causes.push_back(change.cause); });
    store->leaveEndpoint(FSEndpoint::sftp(server), home);

    EXPECT_EQ(locationOf(store->left(), 0), folder("left"));
    EXPECT_EQ(locationOf(store->left(), 1), folder("right"));
    EXPECT_EQ(locationOf(store->left(), 2), home);  // no local place in its past outside archives
    EXPECT_EQ(locationOf(store->left(), 3), on(otherServer, {"c"}));
    EXPECT_EQ(locationOf(store->right(), 0), folder("right"));
    EXPECT_TRUE(locationOf(store->right(), 1).isArchive());
    EXPECT_EQ(causes, std::vector<LocationChangeCause>{LocationChangeCause::relocation});
}

TEST_F(ServerHooks, PurgingALostConnectionLeavesItsArchivesThenLetsGoInOrder) {
    auto cache = std::make_shared<LoggingCache>(logging->log);
    store->setRemoteViewCache(cache);
    store->onCancelViewDownloads = [&](const std::optional<FSEndpoint>& endpoint) {
        EXPECT_EQ(endpoint, FSEndpoint::sftp(server));
        logging->log->push_back("cancel");
    };
    const FSPath file = on(server, {"srv", "p.zip"});
    setTabs(store->right(), {tabAt(folder("right"), {}), tabAt(insideArchive(file), {})}, 1);
    setTabs(store->left(), {tabAt(folder("left"), {}), tabAt(insideArchive(file), {})}, 0);

    bool done = false;
    store->releaseViewCopies(server, [&] { done = true; });
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    EXPECT_EQ(*logging->log, (std::vector<std::string>{"cancel", "forget", "detach", "purge"}));
    EXPECT_EQ(locationOf(store->right(), 1), on(server, {"srv"}));  // active: the cursor is sent to the file
    EXPECT_EQ(locationOf(store->left(), 1), on(server, {"srv"}));   // background: no cursor wish
    EXPECT_FALSE(store->left().stack().tabs[1].pane.cursor);
}

TEST_F(ServerHooks, NotesAreNotFailures) {
    store->postDisconnected("srv");
    store->postServerNote("Hinweis");
    store->postStartFolderUnresolved("/home/\x1b[2Jx");
    ASSERT_EQ(shown.size(), 3U);
    EXPECT_EQ(shown[0], (TransientStatus{"Getrennt: srv", false, std::chrono::seconds(6)}));
    EXPECT_EQ(shown[1].text, "Hinweis");
    EXPECT_EQ(shown[2].text, "Startordner nicht auflösbar: /home/\u241B[2Jx");
    EXPECT_FALSE(shown[2].isFailure);
}

TEST_F(ServerHooks, RemoteRestrictionsAndTheGate) {
    struct Case {
        CommandID id;
        FSPath source;
        std::optional<RemoteRestriction> expected;
    };
    const FSPath localPath = folder("left");
    const FSPath serverPath = on(server, {"srv"});
    const FSPath archivePath = insideArchive(localPath.appending("a.zip"));
    const std::vector<Case> cases{
        {CommandID::deepSearch, archivePath, std::nullopt},
        {CommandID::deepSearch, serverPath, RemoteRestriction::search},
        {CommandID::editExternally, archivePath, RemoteRestriction::editExternally},
        {CommandID::batchRename, archivePath, RemoteRestriction::batchRename},
        {CommandID::insertPathsIntoTerminal, archivePath, RemoteRestriction::terminal},
        {CommandID::insertNamesIntoTerminal, localPath, std::nullopt},
        {CommandID::trash, serverPath, RemoteRestriction::trash},
        {CommandID::copy, serverPath, std::nullopt},
    };
    for (const auto& c : cases) {
        CommandContext context;
        context.source = PaneState(FSLocation(c.source));
        context.effectiveSelection = {item(1, "f")};
        EXPECT_EQ(RemoteRestrictions::reason(c.id, context), c.expected) << c.id.rawValue;
    }
    CommandContext empty;
    empty.source = PaneState(FSLocation(serverPath));
    EXPECT_FALSE(RemoteRestrictions::reason(CommandID::trash, empty));  // nothing selected

    EXPECT_TRUE(RemoteActionGate::permit({}, RemoteRestriction::dragOut, *store));
    EXPECT_TRUE(RemoteActionGate::permit({localPath}, RemoteRestriction::dragOut, *store));
    EXPECT_TRUE(shown.empty());
    EXPECT_FALSE(RemoteActionGate::permit({localPath, serverPath, serverPath}, RemoteRestriction::dragOut, *store));
    ASSERT_EQ(shown.size(), 1U);
    EXPECT_EQ(shown[0].text,
              "Vom Server lässt sich nur in die andere Seite ziehen. Für andere Programme erst mit F5 lokal kopieren.");
    EXPECT_FALSE(shown[0].isFailure);
}

}  // namespace ZORVIK_UNITY_ID
