#pragma once
// What the workspace store uses of the text editor and of an open folder comparison. Both live in
// modules of their own; the store holds them through these interfaces, which the real editor and
// comparison implement. Main thread only.

#include "Commands/Compare/CompareCommandState.h"
#include "Commands/Compare/CompareModel.h"
#include "Commands/Compare/CompareOptions.h"
#include "Commands/Compare/SyncPreview.h"
#include "Commands/Editor/EditorBinding.h"
#include "FileKitCore/Concurrency/Observable.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Uuid.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zorvik::filekitcore {
class FileSystem;
}

namespace zorvik::commands {

struct EditorRecoverySnapshot;
struct EditorTextFormat;

// Why the editor is being left; the editor records it and its prompter may word the question by it.
// There is no updater here, so `updaterRestart` is never passed.
enum class EditorExitWay : std::uint8_t {
    cursorMove,
    tabSwitch,
    quickView,
    escape,
    closeEditor,
    closeTab,
    closeWindow,
    disconnect,
    quit,
    workspaceSwitch,
    updaterRestart
};

class WorkspaceEditor {
public:
    virtual ~WorkspaceEditor() = default;
    // Unsaved changes.
    virtual bool isDirty() const = 0;
    // The pane tab the editor belongs to.
    virtual std::optional<filekitcore::Uuid> anchorTabID() const = 0;
    // Whether the editor may be left: at once when nothing is unsaved, else after asking the user.
    // `answer` runs once on the main thread.
    virtual void decideLeaving(EditorExitWay way, std::function<void(bool)> answer) = 0;
    // The file on show; none for a new, unsaved document.
    virtual std::optional<filekitcore::FSPath> file() const = 0;
    // Writes the document; `done` runs once on the main thread when the write has ended.
    virtual void save(std::function<void()> done) = 0;

    // The entry the editor shows a card for instead of text.
    virtual std::optional<filekitcore::FSPath> cardEntry() const = 0;
    virtual void setAnchorTabID(std::optional<filekitcore::Uuid> tab) = 0;
    virtual FollowHold followHold() const = 0;
    virtual void setFollowHold(FollowHold hold) = 0;
    // Set once the window is ending; the editor then refuses further writes of its own accord.
    virtual bool isTearingDown() const = 0;
    virtual void setTearingDown(bool tearingDown) = 0;
    // The read-only reason the editor would have now from its connection and its teardown.
    virtual std::optional<EditorReadOnlyReason> readOnlyIfConnected() const = 0;
    // The read-only reason of the file's own lock, none when it may be written.
    virtual std::optional<EditorReadOnlyReason> fileLock() const = 0;
    virtual void applyReadOnly(std::optional<EditorReadOnlyReason> reason) = 0;
    // Records the current file binding among the editor's bindings; nothing without a file.
    virtual void remember() = 0;
    // Reads the file through `fs` and shows the crash copy's text as unsaved changes over it.
    // `done` runs once on the main thread: true when the editor shows the recovered text.
    virtual void restoreRecovered(const EditorRecoverySnapshot& snapshot, const filekitcore::FSPath& path,
                                  std::shared_ptr<filekitcore::FileSystem> fs, std::function<void(bool)> done) = 0;
    // Shows the text as unsaved changes over the file, which a save expects to still have the
    // identity `expecting`. `done` runs once on the main thread: true when the editor shows it.
    virtual void openPrefilled(const std::string& text, const filekitcore::FSPath& path,
                               std::shared_ptr<filekitcore::FileSystem> fs, const FileIdentity& expecting,
                               const EditorTextFormat& format, std::optional<EditorReadOnlyReason> readOnly,
                               std::function<void(bool)> done) = 0;
    // The identity of the document's crash copies: the same for every snapshot of one document.
    virtual filekitcore::Uuid recoveryID() const = 0;
    // Told after a file on a server was saved; the save goes on once `done` ran on the main thread.
    using ServerFileSaved = std::function<void(const filekitcore::FSPath&, std::function<void()> done)>;
    virtual void setOnServerFileSaved(ServerFileSaved saved) = 0;
    // `done` runs once on the main thread when no crash copy is being written or removed.
    virtual void awaitRecoverySettled(std::function<void()> done) = 0;
};

class WorkspaceCompare {
public:
    virtual ~WorkspaceCompare() = default;
    // What commands need to know of the comparison; `isParked` while another tab is selected.
    virtual CompareCommandState commandState() const = 0;
    virtual CompareOptions options() const = 0;
    virtual filekitcore::FSPath leftRoot() const = 0;
    virtual filekitcore::FSPath rightRoot() const = 0;
    // The row whose detail is open, if any.
    virtual std::optional<CompareRowID> detailRowID() const = 0;
    // The row with that id; none once it no longer exists.
    virtual std::optional<CompareRow> row(const CompareRowID& id) const = 0;
    // Clears the detail row.
    virtual void closeDetail() = 0;
    // The detail's decision: closes the detail; with a side, records the row's direction from that
    // side (where the row may have one) and moves the cursor to the next difference after the row,
    // or to the row when there is none; without a side the cursor goes to the row.
    virtual void resolveDetail(std::optional<CompareSide> side) = 0;
    // That side's root with the relative path components appended.
    virtual filekitcore::FSPath sidePath(CompareSide side, const std::vector<std::string>& components) const = 0;
    // `changed` runs on the main thread after the detail row, the outcome or the parking changed.
    [[nodiscard]] virtual filekitcore::Subscription observe(std::function<void()> changed) = 0;
    // The sides whose files must not be changed.
    virtual std::set<CompareSide> protectedSides() const = 0;
    // Compares the rows again, with `freshDirections` computing their directions anew; nothing
    // for no rows. `done` runs once on the main thread.
    virtual void reevaluate(std::vector<CompareRowID> rows, bool freshDirections, std::function<void()> done) = 0;
};

}  // namespace zorvik::commands
