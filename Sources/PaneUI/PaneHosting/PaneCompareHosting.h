#pragma once
// What a pane needs of a running folder comparison, of one side's compare list and of the
// window's compare detail. The comparison and its views come with their own subsystem; the window
// hands the pane a way to reach the running comparison and a factory for the list, makes the
// detail through a factory of its own, and the pane hosts what they give.

#include "Commands/CommandID.h"
#include "Commands/CompareSide.h"
#include "Commands/Compare/CompareDetailKind.h"
#include "Commands/Compare/SyncPreview.h"
#include "Commands/Keymap/Keymap.h"
#include "Commands/Pane/Rows/RowFormatter.h"
#include "Commands/Workspace/WorkspaceNeighbours.h"
#include "FileKitCore/Paths/FSPath.h"
#include "PaneUI/Compare/CompareViewConfig.h"
#include "PaneUI/Keys/KeyChordQueue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QWidget;

namespace zorvik::commands {
class CompareDetailFiles;
class WorkspaceStore;
struct CompareMergeRequest;
}  // namespace zorvik::commands

namespace zorvik::paneui {

// The running comparison as a pane's keys and path bar see it. Main thread only.
class PaneComparison {
public:
    struct Row {
        bool isFolder = false;
        // Classified as different or as probably the same.
        bool differs = false;
        // Present on both sides, and a plain file on each.
        bool plainFilesOnBothSides = false;
    };
    enum class Outcome : std::uint8_t { incomplete, failed, complete };

    virtual ~PaneComparison() = default;
    // Whether a row's detail (text diff or previews) is open.
    virtual bool isDetailOpen() const = 0;
    // Closes the open detail without choosing a side.
    virtual void resolveDetail() = 0;
    virtual bool hasMarks() const = 0;
    virtual void clearMarks() = 0;
    virtual void toggleMark(const commands::CompareRowID& row) = 0;
    virtual std::optional<commands::CompareRowID> cursorID() const = 0;
    virtual void setCursorID(std::optional<commands::CompareRowID> row) = 0;
    virtual std::optional<Row> row(const commands::CompareRowID& id) const = 0;
    // Opens the detail of the cursor row.
    virtual void openDetail() = 0;
    // The rows on show, in display order.
    virtual std::int64_t displayCount() const = 0;
    virtual std::optional<std::int64_t> displayIndex(const commands::CompareRowID& id) const = 0;
    virtual commands::CompareRowID displayRow(std::int64_t index) const = 0;
    virtual filekitcore::FSPath leftRoot() const = 0;
    virtual filekitcore::FSPath rightRoot() const = 0;
    // None while the comparison runs.
    virtual std::optional<Outcome> outcome() const = 0;
    // Ends the comparison.
    virtual void end() = 0;
};

// One side's compare list. Main thread only.
class PaneCompareList {
public:
    virtual ~PaneCompareList() = default;
    // The list's view; the pane puts it into its content area, which owns it from then on.
    virtual QWidget* view() = 0;
    // Whether the list is bound to a running comparison.
    virtual bool isBound() const = 0;
    virtual bool hasOpenSearch() const = 0;
    // Closes the search on both sides.
    virtual void closeSearchEverywhere() = 0;
    virtual void toggleSearch() = 0;
    // Rows per visible page.
    virtual std::int64_t pageRows() const = 0;
    // A change redraws the visible rows.
    virtual void setPaneActive(bool active) = 0;
    // Set by the window before it binds the list: the row texts of the pane's store, and the other
    // side's list (not owned; both lists live as long as the window).
    virtual void setFormatter(const commands::RowFormatter& formatter) = 0;
    virtual void setPeer(PaneCompareList* peer) = 0;
    // Binds the list to a comparison, or to none, and to the window's workspace (held weakly).
    // The same comparison again only reloads; another one (or none) forgets the cursor last shown,
    // closes the search, ignores the callbacks of the old binding and reloads, observing the new
    // comparison when there is one.
    virtual void bind(std::shared_ptr<commands::WorkspaceCompare> compare,
                      std::weak_ptr<commands::WorkspaceStore> workspace) = 0;

    // Set by the pane: the list table's key chords, whether a chord is bound, its focus, and
    // a new set of shown rows (so that the status line counts them).
    KeyChordHandler onKeyChord;
    std::function<bool(const commands::KeyChord&)> isChordBound;
    std::function<void()> onBecomeFirstResponder;
    std::function<void()> onShownRowsChange;
};

// What the detail of one compared row shows.
using CompareDetailKind = commands::CompareDetailKind;

// What the detail needs to load one row.
struct CompareDetailLoad {
    commands::CompareRow row;
    filekitcore::FSPath leftRoot;
    filekitcore::FSPath rightRoot;
    commands::RowFormatter formatter;
    // Whether the comparison compared contents.
    bool checkedContent = false;
    // The full path of relative path components on a side.
    std::function<filekitcore::FSPath(commands::CompareSide, const std::vector<std::string>&)> sidePath;
};

class CompareQuickLookHosting;

// The detail of one compared row: a text comparison with merge, a preview pair or the metadata
// of both entries, each with its decision bar. The window makes one and keeps it for its life.
// Main thread only.
class CompareDetailController {
public:
    using MakeHost = std::function<std::unique_ptr<CompareQuickLookHosting>()>;
    using ArchiveSides = std::set<commands::CompareSide>;

    // Reads through `files`; each preview is drawn by a host from `makeHost` (the standard one
    // when none is given).
    explicit CompareDetailController(std::shared_ptr<commands::CompareDetailFiles> files, MakeHost makeHost = {});
    virtual ~CompareDetailController();

    // The whole detail, and its text comparison view.
    virtual QWidget* view();
    virtual QWidget* compareView();
    // None while nothing is loaded.
    virtual std::optional<CompareDetailKind> kind() const;
    // Loads both sides of the row and shows them; runs `onReady` once shown. The detail shows
    // nothing of a load once `stillWanted` turns false (a newer load began, or it was cleared).
    virtual void show(const CompareDetailLoad& load, std::function<bool()> stillWanted);
    // Passed on to the text comparison view: the command a chord stands for, and the key map.
    virtual void setChordCommand(std::function<std::optional<commands::CommandID>(const commands::KeyChord&)> lookUp);
    virtual void setKeymap(std::function<commands::Keymap()> keymap);
    // From the start of a load until a decision, a merge or a clear.
    virtual bool isOpen() const;

    // The side whose version wins, or none.
    std::function<void(std::optional<commands::CompareSide>)> onDecision;
    std::function<void()> onReady;
    std::function<void(const commands::CompareMergeRequest&)> onMerge;

    // Cancels the load under way and starts loading `load` on the main thread's next turn, as
    // long as this detail still exists.
    void begin(CompareDetailLoad load);
    // Unless keeping the generation, advances it and cancels the load under way; then empties the
    // detail.
    void clear(bool keepingGeneration);
    std::uint64_t generation() const { return generation_; }

    // The button sets and the note of the decision bars.
    static std::vector<CompareButton> buttons(bool decisionsEnabled, const ArchiveSides& archiveSides);
    static std::vector<CompareButton> textButtons(bool decisionsEnabled, const std::optional<std::string>& mergeRefusal,
                                                  const ArchiveSides& archiveSides);
    static std::vector<CompareButton> mergeButtons();
    static std::string reasonText(const commands::CompareRow& row, const ArchiveSides& archiveSides);

    struct Parts;
    // The views, for tests and the window's screenshots; null in a detail made without services.
    Parts* parts() const { return d_.get(); }

protected:
    // A detail without files or views (for stand-ins that override everything).
    CompareDetailController();
    // Marks the detail closed, forgets its kind and resets its views.
    virtual void reset();

private:
    struct LoadTask {
        bool cancelled = false;
    };
    void cancelLoad();

    std::shared_ptr<LoadTask> loadTask_;
    std::uint64_t generation_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<Parts> d_;
};

}  // namespace zorvik::paneui
