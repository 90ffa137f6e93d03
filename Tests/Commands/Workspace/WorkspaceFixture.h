#pragma once
// A workspace store over two real temp folders on the local backend, with a manual main queue, a
// manual clock and a small command table of its own.

#include "Commands/CommandRegistry.h"
#include "Commands/Support/PaneFixture.h"
#include "Commands/Editor/EditorPrompting.h"
#include "Commands/Undo/UndoStack.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "LocalFS/LocalFS.h"
#include "LocalFS/Trash.h"
#include "VolumeTopology/VolumeTopologyCache.h"
#include "Platform/TempFolder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>

namespace zorvik::testsupport {

// A comparison of whatever rows the test adds; the test sets its protected sides, parking and
// detail row. It records re-comparisons and holds their completion until the test finishes them,
// records the detail's decisions, and tells its observers of every change of detail row, outcome
// or parking.
class FakeCompare : public WorkspaceCompare {
public:
    bool parked = false;
    bool checksContent = false;
    std::set<CompareSide> protectedSet;
    std::vector<CompareRowID> rows;
    std::optional<CompareRowID> detailRow;
    FSPath left = FSPath::local("/links");
    FSPath right = FSPath::local("/rechts");
    std::vector<std::vector<CompareRowID>> reevaluated;
    std::vector<std::function<void()>> running;
    std::vector<std::optional<CompareSide>> decisions;
    int detailsClosed = 0;
    filekitcore::Observable<> changes;

    static CompareRowID id(const std::string& name) { return CompareRowID{{"ordner", name}, 0}; }
    // Changes seen by the observers.
    void setDetailRow(std::optional<CompareRowID> row) {
        detailRow = std::move(row);
        changes.notify();
    }
    void setParked(bool on) {
        parked = on;
        changes.notify();
    }

    CompareCommandState commandState() const override {
        CompareCommandState state;
        state.isParked = parked;
        state.isDetailOpen = detailRow.has_value();
        return state;
    }
    CompareOptions options() const override {
        CompareOptions options;
        options.checkContent = checksContent;
        return options;
    }
    FSPath leftRoot() const override { return left; }
    FSPath rightRoot() const override { return right; }
    std::optional<CompareRowID> detailRowID() const override { return detailRow; }
    std::optional<CompareRow> row(const CompareRowID& id) const override {
        if (std::find(rows.begin(), rows.end(), id) == rows.end()) return std::nullopt;
        return CompareRow{id, id.relativePath};
    }
    void closeDetail() override {
        ++detailsClosed;
        setDetailRow(std::nullopt);
    }
    void resolveDetail(std::optional<CompareSide> side) override {
        decisions.push_back(side);
        if (detailRow) setDetailRow(std::nullopt);
    }
    FSPath sidePath(CompareSide side, const std::vector<std::string>& components) const override {
        FSPath path = side == CompareSide::left ? left : right;
        for (const auto& component : components) path = path.appending(component);
        return path;
    }
    filekitcore::Subscription observe(std::function<void()> changed) override {
        return changes.subscribe(std::move(changed));
    }
    std::set<CompareSide> protectedSides() const override { return protectedSet; }
    void reevaluate(std::vector<CompareRowID> rows, bool freshDirections, std::function<void()> done) override {
        EXPECT_TRUE(freshDirections);
        reevaluated.push_back(std::move(rows));
        running.push_back(std::move(done));
    }
};

// An editor whose answers the test gives: the leave question, and whether it takes recovered or
// prefilled text (held until the test answers when `holdOpens` is set).
class FakeEditor : public WorkspaceEditor {
public:
    bool dirty = false;
    std::optional<Uuid> anchor;
    std::vector<EditorExitWay> asked;
    std::function<void(bool)> pending;

    bool isDirty() const override { return dirty; }
    std::optional<Uuid> anchorTabID() const override { return anchor; }
    void decideLeaving(EditorExitWay way, std::function<void(bool)> answer) override {
        asked.push_back(way);
        if (!dirty) return answer(true);
        if (pending) return answer(false);  // another question of this editor is open
        pending = std::move(answer);
    }
    // Answers the open question; leaving after saving or discarding leaves nothing unsaved.
    void answer(bool mayLeave) {
        if (mayLeave) dirty = false;
        std::exchange(pending, nullptr)(mayLeave);
    }
    std::optional<FSPath> shown;
    int saves = 0;
    std::optional<FSPath> file() const override { return shown; }
    void save(std::function<void()> done) override {
        ++saves;
        done();
    }

    std::optional<FSPath> card;
    FollowHold hold;
    std::vector<FollowHold> holds;  // every hold set, in order
    bool tearingDown = false;
    std::optional<EditorReadOnlyReason> lock;
    std::optional<EditorReadOnlyReason> readOnly;
    int remembered = 0;
    bool takes = true;       // whether recovered or prefilled text is taken
    bool holdOpens = false;  // keep the answer until `finishOpen`
    std::function<void(bool)> openPending;
    struct Prefilled {
        std::string text;
        FSPath path;
        FileIdentity expecting;
        EditorTextFormat format;
        std::optional<EditorReadOnlyReason> readOnly;
    };
    std::vector<Prefilled> prefilled;
    std::vector<FSPath> restored;
    std::vector<std::string> restoredTexts;
    ServerFileSaved serverFileSaved;

    std::optional<FSPath> cardEntry() const override { return card; }
    void setAnchorTabID(std::optional<Uuid> tab) override { anchor = tab; }
    FollowHold followHold() const override { return hold; }
    void setFollowHold(FollowHold h) override {
        hold = h;
        holds.push_back(std::move(h));
    }
    bool isTearingDown() const override { return tearingDown; }
    void setTearingDown(bool on) override { tearingDown = on; }
    std::optional<EditorReadOnlyReason> readOnlyIfConnected() const override {
        return tearingDown ? std::optional(EditorReadOnlyReason::closing) : readOnly;
    }
    std::optional<EditorReadOnlyReason> fileLock() const override { return lock; }
    void applyReadOnly(std::optional<EditorReadOnlyReason> reason) override { readOnly = reason; }
    void remember() override { ++remembered; }
    void restoreRecovered(const EditorRecoverySnapshot& snapshot, const FSPath& path, std::shared_ptr<FileSystem>,
                          std::function<void(bool)> done) override {
        restored.push_back(path);
        restoredTexts.push_back(snapshot.text);
        open(path, std::move(done));
    }
    void openPrefilled(const std::string& text, const FSPath& path, std::shared_ptr<FileSystem>,
                       const FileIdentity& expecting, const EditorTextFormat& format,
                       std::optional<EditorReadOnlyReason> reason, std::function<void(bool)> done) override {
        prefilled.push_back({text, path, expecting, format, reason});
        readOnly = reason;
        open(path, std::move(done));
    }
    void setOnServerFileSaved(ServerFileSaved saved) override { serverFileSaved = std::move(saved); }
    void awaitRecoverySettled(std::function<void()> done) override { done(); }
    Uuid recovery = Uuid::random();
    Uuid recoveryID() const override { return recovery; }
    void finishOpen() { std::exchange(openPending, nullptr)(takes); }

private:
    void open(const FSPath& path, std::function<void(bool)> done) {
        if (takes) {
            shown = path;
            dirty = true;
        }
        if (holdOpens) {
            openPending = std::move(done);
            return;
        }
        done(takes);
    }
};

// Records what the store shows; confirmations answer `confirmAnswer`, sheets close at once unless
// `holdErrors` keeps them open until the test closes them.
class RecordingPresenter : public DialogPresenter {
public:
    std::vector<ConfirmRequest> confirms;
    bool confirmAnswer = false;
    std::vector<PresentedError> errors;
    std::vector<zorvik::fileops::JobID> summaries;
    bool holdErrors = false;
    std::vector<std::function<void()>> openErrors;

    ConflictAnswer conflictAnswer = ConflictAnswer::cancelled();  // the answer of every conflict sheet
    void resolveConflicts(const ConflictRequest&, std::function<void(ConflictAnswer)> answer) override {
        answer(conflictAnswer);
    }
    std::vector<NameRequest> nameRequests;
    std::deque<std::optional<std::string>> names;  // the answers of the name sheet; cancelled when empty
    void askName(const NameRequest& request, std::function<void(std::optional<std::string>)> answer) override {
        nameRequests.push_back(request);
        std::optional<std::string> name;
        if (!names.empty()) {
            name = names.front();
            names.pop_front();
        }
        answer(std::move(name));
    }
    void askPattern(const PatternRequest&, std::function<void(std::optional<PatternAnswer>)> answer) override {
        answer(std::nullopt);
    }
    void confirm(const ConfirmRequest& request, std::function<void(bool)> answer) override {
        confirms.push_back(request);
        answer(confirmAnswer);
    }
    void showSummary(const zorvik::fileops::JobID& job, const zorvik::fileops::JobSummary&,
                     std::function<void()> shown) override {
        summaries.push_back(job);
        shown();
    }
    void showError(const PresentedError& error, std::function<void()> shown) override {
        errors.push_back(error);
        if (holdErrors) return openErrors.push_back(std::move(shown));
        shown();
    }
};

class WorkspaceFixture : public ::testing::Test {
protected:
    zorvik::platform::testing::TempFolder temp;
    ManualMainQueue queue;
    ManualClock clock;
    WorkerPool workers{"ws-test", 4};
    WorkerPool waiters{"ws-test-wait", 16};
    WorkerPool paneWaiters{"ws-test-pwait", 32};
    WorkerPool sizeWalkers{"ws-test-size", 2};
    WorkerPool archiveWorkers{"ws-test-arch", 2};
    WorkerPool resolvers{"ws-test-res", 4};
    std::shared_ptr<zorvik::localfs::LocalFS> local =
        std::make_shared<zorvik::localfs::LocalFS>(std::make_shared<zorvik::volumetopology::VolumeTopologyCache>());
    std::shared_ptr<FakeArchiveBook> book = std::make_shared<FakeArchiveBook>();
    // Given to the store's services when set before build(); the local backend otherwise.
    std::shared_ptr<FileSystem> fileSystem;
    std::shared_ptr<DialogPresenter> presenter;
    std::shared_ptr<zorvik::fileops::FileOperationQueue> jobQueue;
    std::shared_ptr<zorvik::fileops::LeftoverLedger> leftovers;
    std::vector<Command> commands;
    Keymap keymap;
    std::shared_ptr<WorkspaceStore> store;
    std::vector<TransientStatus> shown;  // every message the status line took, in order
    Subscription statusWatch;

    // Entries go to the trash of a home inside the temp folder ("home/data/Trash"), never to the user's.
    WorkspaceFixture() {
        const auto home = temp.path() / "home";
        zorvik::localfs::TrashEnvironment environment;
        environment.environment = [home](std::string_view name) -> std::optional<std::string> {
            if (name == "HOME") return home.string();
            if (name == "XDG_DATA_HOME") return (home / "data").string();
            return std::nullopt;
        };
        environment.uid = ::geteuid();
        local->trash = std::make_shared<zorvik::localfs::Trash>(environment);
    }
    ~WorkspaceFixture() override {
        statusWatch.cancel();
        store.reset();
        queue.drain();
    }

    std::filesystem::path dir(const std::string& name) {
        auto p = temp.path() / name;
        std::filesystem::create_directories(p);
        return p;
    }
    FSPath folder(const std::string& name) { return FSPath::local(dir(name).string()); }
    void touch(const std::filesystem::path& path) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }

    void add(std::string id, std::function<bool(const CommandContext&)> enabled,
             std::function<void(const CommandContext&, WorkspaceStore&, CommandCompletion)> run, std::string title = "Titel") {
        commands.push_back(Command{CommandID(std::move(id)), LocalizedStringResource::commands(LocalizationValue(title)),
                                   std::nullopt, std::nullopt, std::move(enabled), std::move(run)});
    }
    void bind(const char* chord, const CommandID& id) { keymap.bindings[*KeyChord::parse(chord)] = id; }

    WorkspaceStore::Config config(FSPath left, FSPath right, std::ptrdiff_t undoCapacity = 10) {
        WorkspaceStore::Config c;
        c.services.fileSystem = fileSystem ? fileSystem : local;
        c.services.archives = book;
        c.services.presenter = presenter;
        c.services.queue = jobQueue;
        c.services.leftovers = leftovers;
        c.leftStart = std::move(left);
        c.rightStart = std::move(right);
        c.keymap = keymap;
        c.registry = std::make_shared<const CommandRegistry>(CommandRegistry::merged({&commands}, {}));
        c.undoCapacity = undoCapacity;
        c.mainQueue = &queue;
        c.clock = &clock;
        c.workers = &workers;
        c.waiters = &waiters;
        c.pane.workers = &workers;
        c.pane.waiters = &paneWaiters;
        c.pane.sizeWalkers = &sizeWalkers;
        c.pane.archiveWorkers = &archiveWorkers;
        c.pane.resolvers = &resolvers;
        return c;
    }
    void build(FSPath left, FSPath right, std::ptrdiff_t undoCapacity = 10) {
        statusWatch.cancel();
        store.reset();
        store = WorkspaceStore::make(config(std::move(left), std::move(right), undoCapacity));
        statusWatch = store->observe([this](WorkspaceStore::Change change) {
            if (change == WorkspaceStore::Change::transientStatus && store->transientStatus()) {
                shown.push_back(*store->transientStatus());
            }
        });
        settle();
    }
    // Two folders with three files each.
    void buildDefault() {
        for (auto name : {"left", "right"}) {
            for (auto file : {"a", "b", "c"}) touch(dir(name) / file);
        }
        build(folder("left"), folder("right"));
    }

    bool pumpUntil(const std::function<bool()>& done) { return pumpQueueUntil(queue, done); }
    void settle() {
        ASSERT_TRUE(pumpUntil([&] {
            return !store->left().pane().listing.isLoading() && !store->right().pane().listing.isLoading();
        }));
    }

    WorkspaceStore::ChordResult press(const char* chord) {
        std::optional<WorkspaceStore::ChordResult> result;
        store->perform(*KeyChord::parse(chord), [&](WorkspaceStore::ChordResult r) { result = std::move(r); });
        EXPECT_TRUE(pumpUntil([&] { return result.has_value(); }));
        return result.value_or(std::unexpected(AnyError(CancellationError())));
    }
    CommandResult run(const CommandID& id, std::optional<std::vector<FileItem>> on = std::nullopt) {
        std::optional<CommandResult> result;
        store->perform(id, std::move(on), [&](CommandResult r) { result = std::move(r); });
        EXPECT_TRUE(pumpUntil([&] { return result.has_value(); }));
        return result.value_or(std::unexpected(AnyError(CancellationError())));
    }

    std::optional<FileItem> entry(PaneStore& pane, const std::string& name) {
        for (const auto& e : pane.pane().entries) {
            if (e.name == name) return e;
        }
        return std::nullopt;
    }
    // Runs one of the store's own file operations to its end.
    WorkspaceStore::FileWorkResult fileWork(
        const std::function<void(WorkspaceStore::FileWorkCompletion)>& start) {
        std::optional<WorkspaceStore::FileWorkResult> result;
        start([&](WorkspaceStore::FileWorkResult r) { result = std::move(r); });
        EXPECT_TRUE(pumpUntil([&] { return result.has_value(); }));
        return result.value_or(std::unexpected(PresentedError{"no answer", std::nullopt, std::nullopt, std::nullopt}));
    }
    void undoLast() {
        bool done = false;
        store->undoLast([&] { done = true; });
        ASSERT_TRUE(pumpUntil([&] { return done; }));
    }
    std::vector<std::string> undoTitles() {
        std::vector<std::string> titles;
        for (const auto& record : store->undo().records()) titles.push_back(record.title);
        return titles;
    }

    std::optional<std::string> cursorName(PaneStore& pane) {
        auto item = pane.cursorItem();
        return item ? std::optional(item->name) : std::nullopt;
    }
};

}  // namespace zorvik::testsupport
