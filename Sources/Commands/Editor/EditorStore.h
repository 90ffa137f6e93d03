#pragma once
// The model behind a window's text editor. It shows the file under the cursor of the pane that
// drives the editor and follows that cursor from entry to entry: it shows a card instead of a
// file where the editor cannot open the entry, reads files off the main thread, decides why a
// text may not be edited, and keeps the last four loads so that the view's dirty flag always
// belongs to the text the view shows. It saves one save at a time and answers every outcome
// through the prompter, and asks once before unsaved text is left.
//
// Main thread only: every field is read and written there, and every wait is a continuation
// posted to the main queue that holds the store weakly and checks again what may have moved.
// File work runs on the worker pool; the login cache is the only state shared with it.

#include "Commands/Editor/EditorBinding.h"
#include "Commands/Editor/EditorPrompting.h"
#include "Commands/Editor/EditorRecoveryStore.h"
#include "Commands/Editor/EditorSaver.h"
#include "Commands/Editor/EditorTextCodec.h"
#include "Commands/Editor/EditorTextFormat.h"
#include "Commands/Workspace/WorkspaceNeighbours.h"
#include "FileKitCore/Concurrency/Observable.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Paths/FileItem.h"
#include "FileKitCore/Uuid.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace zorvik::filekitcore {
class FileSystem;
class MainQueue;
class WorkerPool;
}  // namespace zorvik::filekitcore

namespace zorvik::commands {

class PaneStore;
class SaveLeftovers;

// What the editor area shows.
struct EditorLoadState {
    enum class Kind : std::uint8_t { empty, refused, loading, ready };
    Kind kind = Kind::empty;
    std::string message;                       // empty
    std::optional<EditorLoadRefusal> refusal;  // refused

    static EditorLoadState empty(std::string text) { return {Kind::empty, std::move(text), std::nullopt}; }
    static EditorLoadState refused(EditorLoadRefusal r) { return {Kind::refused, {}, std::move(r)}; }
    static EditorLoadState loading() { return {Kind::loading, {}, std::nullopt}; }
    static EditorLoadState ready() { return {Kind::ready, {}, std::nullopt}; }
    bool operator==(const EditorLoadState&) const = default;
};

class EditorStore final : public WorkspaceEditor, public std::enable_shared_from_this<EditorStore> {
public:
    using FSPath = filekitcore::FSPath;
    using FSEndpoint = filekitcore::FSEndpoint;
    using FileItem = filekitcore::FileItem;
    using FileSystem = filekitcore::FileSystem;
    using Uuid = filekitcore::Uuid;

    // The observed properties; observers are told which one changed.
    enum class Field : std::uint8_t {
        path, cardEntry, fs, format, baseText, isDirty, readOnly, state, loadID, identity, recoveredText, recoveryID
    };

    // The user ids of the logins on server endpoints. Shared with the read tasks; every access
    // holds the lock.
    class LoginCache {
    public:
        std::optional<std::uint32_t> known(const FSEndpoint& endpoint) const;
        void store(const FSEndpoint& endpoint, std::uint32_t uid);
        void forget(const FSEndpoint& endpoint);

    private:
        mutable std::mutex mutex_;
        std::vector<std::pair<FSEndpoint, std::uint32_t>> uids_;
    };

    // What to read for an entry, or the card to show instead.
    struct ReadTarget {
        std::variant<FSPath, std::string> value;
        const FSPath* path() const { return std::get_if<FSPath>(&value); }
        const std::string* message() const { return std::get_if<std::string>(&value); }
    };

    // One loaded document, so that the store can return to it while the view still shows it.
    struct Binding {
        FSPath path;
        std::shared_ptr<FileSystem> fs;
        EditorTextFormat format;
        std::optional<FileIdentity> identity;
        std::string baseText;
        std::optional<EditorReadOnlyReason> readOnly;
        std::optional<EditorReadOnlyReason> fileLock;
        Uuid recoveryID;
    };

    // The result of the file work of one load.
    struct LoadOutcome {
        enum class Kind : std::uint8_t { loaded, refused, unreadable, cancelled, message };
        Kind kind = Kind::unreadable;
        std::string text;  // loaded: the decoded text; message: the card's text
        EditorTextFormat format;
        std::optional<FileIdentity> identity;
        bool noAtomicRename = false;
        std::optional<std::uint32_t> login;
        std::optional<EditorLoadRefusal> refusal;
    };

    static constexpr std::int64_t sizeLimit = 20'000'000;

    // `workers` runs the file work of loads and saves; both must outlive the store.
    static std::shared_ptr<EditorStore> make(std::shared_ptr<SaveLeftovers> leftovers, filekitcore::MainQueue& mainQueue,
                                             filekitcore::WorkerPool& workers);
    EditorStore(const EditorStore&) = delete;
    EditorStore& operator=(const EditorStore&) = delete;
    ~EditorStore() override;

    [[nodiscard]] filekitcore::Subscription observe(std::function<void(Field)> changed);

    // Observed properties.
    const std::optional<FSPath>& path() const { return path_; }
    std::optional<FSPath> cardEntry() const override { return cardEntry_; }
    const std::shared_ptr<FileSystem>& fs() const { return fs_; }
    const std::optional<EditorTextFormat>& format() const { return format_; }
    const std::string& baseText() const { return baseText_; }
    bool isDirty() const override { return isDirty_; }
    const std::optional<EditorReadOnlyReason>& readOnly() const { return readOnly_; }
    const EditorLoadState& state() const { return state_; }
    std::int64_t loadID() const { return loadID_; }
    const std::optional<FileIdentity>& identity() const { return identity_; }
    const std::optional<std::string>& recoveredText() const { return recoveredText_; }
    Uuid recoveryID() const override { return recoveryID_; }

    // Other state, for the window and the views.
    bool awaitingDecision() const { return awaitingDecision_; }
    bool isAskingToLeave() const { return askingToLeave_; }
    bool isLoading() const { return loadTask_ != nullptr; }
    const std::optional<FSPath>& loadingPath() const { return loadingPath_; }
    std::vector<std::int64_t> bindingIDs() const;
    const LoginCache& logins() const { return *logins_; }

    // Hooks of the view.
    std::function<std::string()> liveText;
    std::function<void()> markSaved;
    std::function<void(const std::string&)> replaceText;
    std::function<void(std::function<void()> undo, std::function<void()> redo)> registerMergeUndo;
    std::function<std::int64_t()> shownLoadID;
    // Hooks of the window. Without a prompter every question takes its negative answer.
    std::weak_ptr<EditorPrompting> prompter;
    std::function<void(const std::string&)> onNotice;
    // Asks the window to connect the endpoint again; answers true once it is connected.
    std::function<void(const FSEndpoint&, std::function<void(bool)>)> reconnect;
    // The local folder offered for a copy of a file that is not on this machine.
    std::function<FSPath()> localCopyFolder;
    // Whether the user may make files in a local folder (asked on a worker), and the folder a copy
    // is offered in when the edited file's own folder is closed to the user: the home folder.
    std::function<bool(const FSPath&)> mayWriteIn;
    std::function<FSPath()> writableCopyFolder;
    // Where crash copies of unsaved text go; none keeps none.
    std::optional<EditorRecoveryStore> recovery;
    // The display name and the account of a server connection, for crash copies.
    std::function<std::optional<std::string>(const FSEndpoint&)> connectionNameProvider;
    std::function<std::optional<std::string>(const FSEndpoint&)> connectionAccountProvider;

    // Writes the crash copy of the unsaved text, replacing the document's earlier one. The view
    // calls it after edits; writes and removals run one at a time off the main thread.
    void writeRecoverySnapshot();
    // Applies the tab's protection to a restored document.
    void adoptTabProtection(bool isProtected);

    // Follows the cursor of `pane` onto `item` (none: no entry under the cursor). `done` runs on
    // the main thread once the store has settled: the card is shown, the cursor was put back, or
    // the load it started ended or was given up.
    void follow(const std::optional<FileItem>& item, PaneStore& pane, std::function<void()> done = {});

    void holdFollowing() { followHold_ = FollowHold::always(); }
    void holdFollowing(std::optional<FSPath> untilCursorLeaves) {
        followHold_ = FollowHold::untilCursorLeaves(std::move(untilCursorLeaves));
    }
    void releaseFollowing() { followHold_ = FollowHold::none(); }
    bool holdsFollow() const { return followHold_.kind != FollowHold::Kind::none; }
    void adoptAnchorTab(std::optional<Uuid> tab) { anchorTabID_ = std::move(tab); }

    // Told by the view whenever its dirty state changes.
    void setDirty(bool dirty);
    void clearRecoveredText();
    // The state of the connection of `endpoint` may have changed.
    void connectionChanged(const FSEndpoint& endpoint, bool connected);

    // Saves the document; `done(true)` when the file holds the editor's text or nothing needed
    // saving, false when nothing was saved.
    void save(std::function<void(bool)> done);
    // Asks, when the text is unsaved, whether to save, discard or stay; true when leaving may go on.
    void decideLeaving(EditorExitWay way, std::function<void(bool)> answer) override;
    // The same, and a way that ends the editor for good marks it closing.
    void confirmLeaving(EditorExitWay way, std::function<void(bool)> answer);
    void discardChanges();

    // What to read for an entry at its path in the pane.
    static ReadTarget readTarget(const FileItem& item, const FSPath& entry);
    // The refusal a save reports for a read-only reason instead of writing.
    static SaveRefusal refusal(EditorReadOnlyReason reason);
    // The German sentence for a save outcome; none for a saved file.
    static std::optional<std::string> message(const SaveOutcome& outcome, const std::string& name, bool isLocal);
    // At most `cap` bytes of the file; fails with the stream's failure or a cancellation.
    static std::expected<std::vector<std::uint8_t>, filekitcore::AnyError> readCapped(FileSystem& fs, const FSPath& path, std::int64_t cap,
                                                                       const filekitcore::TaskContext& context);
    // The user id of the login on the path's server endpoint, none elsewhere or when unknown.
    static std::optional<std::uint32_t> serverLogin(FileSystem& fs, const FSPath& path, LoginCache& cache);
    // The read-only reason of a file itself: no safe replacement, or no write permission for the
    // user (on a server for the login `login`, any group write bit counting).
    static std::optional<EditorReadOnlyReason> fileLockOf(const FSPath& entry, bool noAtomicRename,
                                                          const std::optional<FileIdentity>& identity,
                                                          std::optional<std::uint32_t> login);
    // The file work of one load: link resolution, the look at the target, reading and decoding,
    // and the capability and login queries. Blocking; runs on a worker.
    static LoadOutcome readForEditor(const std::shared_ptr<FileSystem>& fs, const FSPath& entry, const FSPath& target,
                                     filekitcore::FileKind itemKind, LoginCache& cache,
                                     const filekitcore::TaskContext& context);

    // WorkspaceEditor.
    std::optional<Uuid> anchorTabID() const override { return anchorTabID_; }
    std::optional<FSPath> file() const override { return path_; }
    void save(std::function<void()> done) override;
    void setAnchorTabID(std::optional<Uuid> tab) override { adoptAnchorTab(std::move(tab)); }
    FollowHold followHold() const override { return followHold_; }
    void setFollowHold(FollowHold hold) override { followHold_ = std::move(hold); }
    bool isTearingDown() const override { return isTearingDown_; }
    void setTearingDown(bool tearingDown) override { isTearingDown_ = tearingDown; }
    std::optional<EditorReadOnlyReason> readOnlyIfConnected() const override { return readOnlyIfConnected_; }
    std::optional<EditorReadOnlyReason> fileLock() const override { return fileLock_; }
    void applyReadOnly(std::optional<EditorReadOnlyReason> reason) override;
    void remember() override;
    void restoreRecovered(const EditorRecoverySnapshot& snapshot, const FSPath& path, std::shared_ptr<FileSystem> fs,
                          std::function<void(bool)> done) override;
    void openPrefilled(const std::string& text, const FSPath& path, std::shared_ptr<FileSystem> fs,
                       const FileIdentity& expecting, const EditorTextFormat& format,
                       std::optional<EditorReadOnlyReason> readOnly, std::function<void(bool)> done) override;
    void setOnServerFileSaved(ServerFileSaved saved) override { onServerFileSaved_ = std::move(saved); }
    void awaitRecoverySettled(std::function<void()> done) override;

private:
    struct LoadTask;
    struct SaveRun;
    using Step = std::function<void(std::function<void()> next)>;

    EditorStore(std::shared_ptr<SaveLeftovers> leftovers, filekitcore::MainQueue& mainQueue,
                filekitcore::WorkerPool& workers);

    void tell(Field field) const { observers_.notify(field); }
    template <class T>
    void write(T& field, T value, Field which) {
        if (field == value) return;
        field = std::move(value);
        tell(which);
    }
    // Runs `body` on the main thread later when the store still exists.
    void onMain(std::function<void(EditorStore&)> body);

    void settle(EditorLoadState state, std::optional<FSPath> entry);
    void restore(const Binding& binding, std::int64_t loadID);
    void cancelLoad();
    void putSourceBack(PaneStore& pane, std::function<void()> done);
    void followOn(const std::optional<FileItem>& item, PaneStore& pane, std::optional<EditorReadOnlyReason> protection,
                  std::function<void()> done);
    void followTarget(const FileItem& item, const FSPath& entry, PaneStore& pane,
                      std::optional<EditorReadOnlyReason> protection, std::int64_t run, std::function<void()> done);
    void load(const FSPath& entry, const FSPath& target, const FileItem& item, std::shared_ptr<FileSystem> fs,
              std::optional<EditorReadOnlyReason> protection, std::int64_t run, std::shared_ptr<LoadTask> task);
    void finishLoad(const FSPath& entry, std::shared_ptr<FileSystem> fs, std::optional<EditorReadOnlyReason> protection,
                    std::int64_t run, const std::shared_ptr<LoadTask>& task, LoadOutcome outcome);
    void abandon(std::int64_t run);

    // Saving.
    void enqueueSave(Step step);
    void performSave(std::function<void(bool)> done);
    void attempt(std::shared_ptr<SaveRun> run);
    void onSaved(std::shared_ptr<SaveRun> run, FileIdentity identity);
    void conflictDialogue(std::shared_ptr<SaveRun> run, std::optional<LoadedFile> current);
    void report(const SaveRefusal& refusal, const std::string& name, std::set<SaveRefusalAction> offering,
                std::function<void(SaveRefusalAction)> answer);
    void saveCopyOnce(std::vector<std::uint8_t> data, FSPath path, std::shared_ptr<FileSystem> fs,
                      std::function<void(bool)> done);
    void askCopyDestination(std::shared_ptr<std::vector<std::uint8_t>> data, FSPath path, std::shared_ptr<FileSystem> fs,
                            FSPath suggested, std::function<void(bool)> done);
    void discardViewCopies(const FSPath& path, std::shared_ptr<FileSystem> fs, std::function<void()> done);
    // Taking over the version on disk, and a merged text over it.
    void adopt(LoadedFile file, const std::string& name, std::function<void()> done);
    bool adoptMerge(const std::string& merged, const std::string& mine, const std::optional<LoadedFile>& current,
                    const std::string& name);
    std::string shownName() const;

    // Crash copies. A job is a write or a removal of one document's crash copy; a write takes the
    // text when it starts, so that requests waiting behind a running write hold no copy of it.
    struct RecoveryJob {
        filekitcore::Uuid id;
        bool isWrite = false;
        std::int64_t loadID = 0;  // write: the document asked for
    };
    struct CurrentFile;
    bool hasRecoverySnapshot() const;
    void removeRecoverySnapshot();
    void enqueueRecovery(RecoveryJob job);
    void runRecovery();
    void readCurrentFile(const FSPath& path, std::shared_ptr<FileSystem> fs,
                         std::function<void(EditorStore&, CurrentFile, bool stale)> then);
    // Shows `text` as the unsaved edit of `path` over `baseText`, ready.
    struct Draft {
        EditorTextFormat format;
        std::optional<FileIdentity> identity;
        std::string baseText;
        Uuid recoveryID;
        std::string text;
        std::optional<EditorReadOnlyReason> fileLock;
        std::optional<EditorReadOnlyReason> readOnly;
    };
    void showDraft(const FSPath& path, std::shared_ptr<FileSystem> fs, Draft draft);

    filekitcore::MainQueue& mainQueue_;
    filekitcore::WorkerPool& workers_;
    std::shared_ptr<SaveLeftovers> leftovers_;
    std::shared_ptr<LoginCache> logins_ = std::make_shared<LoginCache>();
    filekitcore::Observable<Field> observers_;

    std::optional<FSPath> path_;
    std::optional<FSPath> cardEntry_;
    std::shared_ptr<FileSystem> fs_;
    std::optional<EditorTextFormat> format_;
    std::string baseText_;
    bool isDirty_ = false;
    std::optional<EditorReadOnlyReason> readOnly_;
    EditorLoadState state_ = EditorLoadState::empty("");
    std::int64_t loadID_ = 0;
    std::optional<FileIdentity> identity_;
    std::optional<std::string> recoveredText_;
    Uuid recoveryID_ = Uuid::random();

    ServerFileSaved onServerFileSaved_;
    bool awaitingDecision_ = false;
    std::map<std::int64_t, Binding> bindings_;
    std::optional<EditorReadOnlyReason> fileLock_;
    std::optional<EditorReadOnlyReason> readOnlyIfConnected_;
    bool connectionLost_ = false;
    EditorLoadState settled_ = EditorLoadState::empty("");
    std::int64_t generation_ = 0;
    std::shared_ptr<LoadTask> loadTask_;
    std::optional<FSPath> loadingPath_;
    FollowHold followHold_;
    bool askingToLeave_ = false;
    std::optional<Uuid> anchorTabID_;
    std::optional<Uuid> loadAnchorTab_;
    bool isTearingDown_ = false;

    // The crash copies waiting to be written or removed, the one under way and who waits for all.
    std::deque<RecoveryJob> recoveryQueue_;
    bool recoveryRunning_ = false;
    std::vector<std::function<void()>> recoveryWaiters_;

    // The save chain: steps that run one after another.
    std::deque<Step> saveSteps_;
    bool saveRunning_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zorvik::commands
