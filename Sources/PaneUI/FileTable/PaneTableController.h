#pragma once
// The data side of one pane's file table. It owns the table view and its model, shows the pane
// store's rows and brings the table from the rows it showed last to the store's current rows
// with as little work as possible: unchanged identities redraw only changed rows, small
// insertions and removals become one batch, everything else a full reload. It keeps the table's
// selection on the store's cursor, answers the view's questions (cells, icons, anchors, menus,
// drops) from the rows it rendered last, and fits the column widths. Main thread only.

#include "Commands/ContextMenuTarget.h"
#include "Commands/Pane/PaneStoreTypes.h"
#include "Commands/Pane/Rows/RowSnapshot.h"
#include "Commands/Pane/SortSpec.h"
#include "FileKitCore/Concurrency/Observable.h"
#include "PaneUI/FileTable/PaneColumn.h"
#include "PaneUI/FileTable/PaneDragDrop.h"
#include "PaneUI/FileTable/RenameEditSession.h"
#include "PaneUI/FileTable/RowDifference.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QDropEvent;
class QLineEdit;
class QMenu;
class QMimeData;

namespace zorvik::commands {
class PaneStore;
}
namespace zorvik::localfs {
class VolumeNotifications;
}

namespace zorvik::paneui {

class IconCache;
class PaneCellDelegate;
class PaneTableHeaderView;
class PaneTableModel;
class PaneTableView;

class PaneTableController : public QObject {
public:
    using FSPath = filekitcore::FSPath;
    using CursorRow = commands::CursorRow;
    using RowSnapshot = commands::RowSnapshot;
    using DropHandler = std::function<void(std::vector<FSPath> sources, FSPath target, bool move, DropSourceKind kind)>;

    PaneTableController(std::shared_ptr<commands::PaneStore> store, std::function<void(const CursorRow&)> onActivateRow,
                        std::function<void(commands::SortKey)> onHeaderClick, std::shared_ptr<IconCache> icons,
                        localfs::VolumeNotifications* volumeNotifications = nullptr);
    ~PaneTableController() override;

    PaneTableView& tableView() const { return *tableView_; }
    PaneTableHeaderView& headerView() const { return *header_; }
    PaneTableModel& model() const { return *model_; }
    commands::PaneStore& store() const { return *store_; }
    IconCache& icons() const { return *icons_; }

    std::function<void(const CursorRow&)> onActivateRow;
    std::function<void(commands::SortKey)> onHeaderClick;
    std::function<void()> onMouseInteraction;
    DropHandler onDrop;
    std::function<void()> onToggleExtensionColumn;
    std::function<void()> onDropRefusedByWriteProtection;
    std::function<std::unique_ptr<QMenu>(const commands::ContextMenuTarget&)> contextMenuBuilder;
    std::optional<QString> identifierPrefix;
    std::vector<FSPath> volumeRoots;

    // --- Rows ---------------------------------------------------------------------------
    void reload();
    bool rowIdentitiesChanged() const;
    std::optional<filekitcore::FileID> topVisibleFileID() const;
    std::optional<int> rowIndex(const CursorRow& row) const;
    std::optional<QRect> visibleRowRect(const CursorRow& row) const;
    int visibleRowCount() const;
    void setPaneActive(bool active);
    bool isPaneActive() const { return isPaneActive_; }
    void reapplyContrast();
    void syncSelection(bool scrolling);
    void applyTopRowWish();
    void forgetIconsAfterVolumeChange();

    const std::vector<RowSnapshot>& renderedRows() const { return *renderedRows_; }
    const std::optional<FSPath>& renderedLocation() const { return renderedLocation_; }
    bool renderedIsVirtual() const { return renderedIsVirtual_; }
    std::int64_t renderGeneration() const { return renderGeneration_; }

    // Diagnostics of the reload paths; nothing branches on them.
    bool lastReloadWasPartial = false;
    bool lastReloadUsedBatchUpdates = false;
    std::int64_t batchUpdateCount = 0;
    std::int64_t diffComputationCount = 0;
    std::optional<StructuralDecision> lastStructuralDecision;
    std::int64_t iconRefreshCount = 0;
    std::optional<int> lastIconRefreshedRow;
    std::int64_t volumeChangeCount = 0;
    std::int64_t volumeRedrawCount = 0;
    bool redrawPending = false;

    // --- Columns ------------------------------------------------------------------------
    bool extensionColumnVisible() const { return extensionColumnVisible_; }
    void setExtensionColumnVisible(bool visible);
    void syncColumns();
    void fitColumnsToClip(bool resettingFixedColumns);
    void followClipWidth();
    void applySortIndicator();
    std::unique_ptr<QMenu> headerMenu();
    bool hasColumn(PaneColumn column) const;
    double columnWidth(PaneColumn column) const;
    void setColumnWidth(PaneColumn column, double width);
    bool columnsSizedByHand() const { return columnsSizedByHand_; }
    std::optional<double> ruleClipWidth() const { return ruleClipWidth_; }

    // --- Cells and row actions ----------------------------------------------------------
    QPixmap icon(const RowSnapshot& row);
    // The icon of the entry, or for a link of what it leads to, without the link's emblem.
    QPixmap targetIcon(const RowSnapshot& row);
    std::optional<FSPath> path(const RowSnapshot& row) const;
    void activateRow(int row);
    void applyMouseMark(commands::MouseMarkGesture gesture, int row);
    std::unique_ptr<QMenu> contextMenu(int row);
    std::optional<PaneDragAnchor> dragAnchor(int row) const;
    std::optional<int> resolvedRow(const PaneDragAnchor& anchor) const;
    void restoreCursor(const PaneDragAnchor& anchor);

    // --- In-place rename ------------------------------------------------------------------
    // Opens the name editor on a row with the session's draft, selecting its base name.
    bool beginRename(int row, RenameEditSession& session);
    // Closes the editor; the text it held (the text from before the edit when aborting).
    std::optional<std::string> endRename(bool aborting);
    bool isRenaming() const;
    // The edit ended through the editor: Escape (aborting), Return/Tab (focus back), or focus lost.
    std::function<void(bool aborting, bool restoreFocus)> onRenameEditEnded;

    // --- Drag and drop --------------------------------------------------------------------
    struct DraggedEntry {
        FSPath path;
        bool isDirectory = false;
        commands::FileSymbol symbol = commands::FileSymbol::system;
    };
    bool rowIsDraggable(int row) const;
    std::vector<DraggedEntry> draggedEntries(int row) const;
    std::vector<PaneDragItem> dragItems(int row);
    std::optional<DropOrigin> dropOrigin(const QDropEvent& event, std::int64_t dragSequence);
    static std::vector<FSPath> externalDropPaths(const QMimeData& data);
    PaneDropDecision dropDecision(const DropOrigin& origin, const QPoint& viewportPoint) const;
    std::optional<FSPath> dropTarget(const PaneDropDecision& decision) const;
    static bool shownFolderIsVolumeRoot(const FSPath& path, const std::vector<FSPath>& volumeRoots);
    // Whether a drop copies or moves, from the decision and the held keys (Shift moves into a
    // folder; Ctrl copies onto the parent row).
    static bool dropIsMove(const PaneDropDecision& decision, bool moveAllowed, bool sourceProtected,
                           Qt::KeyboardModifiers modifiers);
    Qt::DropAction validateDrop(const QDropEvent& event, std::int64_t dragSequence);
    bool acceptDrop(const QDropEvent& event, std::int64_t dragSequence);

private:
    void configureTable();
    void applyStructuralChange(const std::vector<RowSnapshot>& old, const std::vector<RowSnapshot>& fresh,
                               const std::optional<FSPath>& location, bool sameView, bool previousWasVirtual,
                               bool sameArrangement);
    void reloadCells(const std::vector<int>& rows);
    void volumeRedraw();
    void applyColumnVisibility();
    double clipWidth() const;
    void selectionDidChange();
    bool activeTabWriteProtected() const;

    std::shared_ptr<commands::PaneStore> store_;
    std::shared_ptr<IconCache> icons_;
    localfs::VolumeNotifications* volumeNotifications_ = nullptr;
    // The store's rows as last rendered: shared, not copied; in-place patches of the same vector
    // are picked up through the store's row revision.
    std::shared_ptr<const std::vector<RowSnapshot>> renderedRows_ = std::make_shared<const std::vector<RowSnapshot>>();
    std::uint64_t renderedRowRevision_ = 0;
    std::optional<FSPath> renderedLocation_;
    bool renderedIsVirtual_ = false;
    std::optional<commands::SortSpec> renderedSort_;
    std::int64_t renderGeneration_ = 0;
    bool isSyncingSelection_ = false;
    bool isPaneActive_ = false;
    bool extensionColumnVisible_ = false;
    std::optional<double> ruleClipWidth_;
    bool columnsSizedByHand_ = false;
    bool isFittingColumns_ = false;
    // The widths fixed columns had before a narrow table made them give way; they get them back
    // when there is room again (a hand resize forgets them).
    std::array<std::optional<double>, allPaneColumns.size()> yieldedWidths_{};
    // Whether the visibility rule shows the column (a column may still have given way to a fit).
    bool shownByRule(PaneColumn column) const;
    // The date column's least width: its text in the row font with the cell's margins.
    double dateColumnMinimum() const;
    std::optional<std::int64_t> refusedDragSequence_;
    std::optional<bool> shownDropIsMove_;
    std::optional<std::pair<std::int64_t, std::vector<FSPath>>> externalPathsCache_;
    std::optional<RenameEditSession> renameSession_;
    std::optional<int> renameRow_;
    filekitcore::Subscription volumeSubscription_;
    std::shared_ptr<PaneTableController*> self_;

    PaneTableModel* model_ = nullptr;
    PaneTableHeaderView* header_ = nullptr;
    PaneCellDelegate* delegate_ = nullptr;
    QPointer<PaneTableView> tableView_;
};

}  // namespace zorvik::paneui
