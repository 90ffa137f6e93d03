#include "PaneUI/FileTable/PaneTableController.h"

#include "Commands/Pane/PaneStore.h"
#include "FileKitCore/Text/EntryNameRules.h"
#include "LocalFS/Watching/VolumeNotifications.h"
#include "PaneUI/FileTable/FileSymbolImages.h"
#include "PaneUI/FileTable/IconCache.h"
#include "PaneUI/FileTable/PaneCellDelegate.h"
#include "PaneUI/FileTable/PaneTableHeaderView.h"
#include "PaneUI/FileTable/PaneTableModel.h"
#include "PaneUI/FileTable/PaneTableView.h"
#include "PaneUI/FileTable/RowCellContent.h"
#include "PaneUI/Themes/Tooltips.h"
#include "PaneUI/Themes/ZorvikTheme.h"

#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace zorvik::paneui {

using commands::CursorRow;
using commands::PaneStore;
using commands::RowSnapshot;
using filekitcore::EntryNameRules;

namespace {

bool sizeOrTimeDiffers(const RowSnapshot& a, const RowSnapshot& b) {
    return a.logicalSize != b.logicalSize || !(a.modified == b.modified);
}

}  // namespace

PaneTableController::PaneTableController(std::shared_ptr<PaneStore> store, std::function<void(const CursorRow&)> activate,
                                         std::function<void(commands::SortKey)> headerClick,
                                         std::shared_ptr<IconCache> icons,
                                         localfs::VolumeNotifications* volumeNotifications)
    : onActivateRow(std::move(activate)),
      onHeaderClick(std::move(headerClick)),
      store_(std::move(store)),
      icons_(std::move(icons)),
      volumeNotifications_(volumeNotifications),
      self_(std::make_shared<PaneTableController*>(this)) {
    model_ = new PaneTableModel(renderedRows_, this);
    tableView_ = new PaneTableView();
    header_ = new PaneTableHeaderView(tableView_);
    delegate_ = new PaneCellDelegate(*model_, this);
    configureTable();
    // Icons and fonts are read while the folder is still being listed, not in the first paint.
    PaneCellDelegate::prepare();
    if (volumeNotifications_) {
        std::weak_ptr<PaneTableController*> weak = self_;
        volumeSubscription_ = volumeNotifications_->observe([weak](const std::vector<std::string>&) {
            if (auto self = weak.lock(); self && *self) (*self)->forgetIconsAfterVolumeChange();
        });
    }
    std::weak_ptr<PaneTableController*> weak = self_;
    store_->visibleTopRowProvider = [weak]() -> std::optional<filekitcore::FileID> {
        auto self = weak.lock();
        if (!self || !*self) return std::nullopt;
        return (*self)->topVisibleFileID();
    };
}

PaneTableController::~PaneTableController() {
    *self_ = nullptr;
    volumeSubscription_ = {};
    store_->visibleTopRowProvider = nullptr;
    delete tableView_.data();
}

void PaneTableController::configureTable() {
    PaneTableView& view = *tableView_;
    view.setHeader(header_);
    header_->setSectionsClickable(true);
    view.setModel(model_);
    view.setItemDelegate(delegate_);
    header_->setModel(model_);
    view.setObjectName(identifierPrefix.value_or(QString()) + QStringLiteral(".table"));
    header_->hasNoSeparator = [](int logical) { return PaneTableModel::columnAt(logical) == PaneColumn::mark; };
    const bool isVirtual = store_->pane().isVirtual();
    for (PaneColumn column : allPaneColumns) {
        const int index = PaneTableModel::columnIndex(column);
        header_->resizeSection(index, static_cast<int>(PaneColumns::defaultWidth(column)));
        header_->setSectionResizeMode(index, column == PaneColumn::mark ? QHeaderView::Fixed : QHeaderView::Interactive);
        Tooltips::attach(PaneColumns::headerHint(column), header_, index);
    }
    (void)isVirtual;
    applyColumnVisibility();

    std::weak_ptr<PaneTableController*> weak = self_;
    auto alive = [weak]() -> PaneTableController* {
        auto self = weak.lock();
        return self ? *self : nullptr;
    };
    header_->menuProvider = [alive]() -> std::unique_ptr<QMenu> {
        if (auto* self = alive()) return self->headerMenu();
        return nullptr;
    };
    connect(header_, &QHeaderView::sectionClicked, this, [this](int logical) {
        if (onMouseInteraction) onMouseInteraction();
        if (auto key = PaneColumns::sortKey(PaneTableModel::columnAt(logical)); key && onHeaderClick) onHeaderClick(*key);
    });
    connect(header_, &QHeaderView::sectionResized, this, [this](int logical, int, int) {
        if (isFittingColumns_ || !ruleClipWidth_) return;
        // A width the user gives a column replaces the one it had before it gave way.
        yieldedWidths_[static_cast<std::size_t>(PaneTableModel::columnAt(logical))].reset();
        if (clipWidth() == *ruleClipWidth_) columnsSizedByHand_ = true;
    });
    connect(view.selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { selectionDidChange(); });

    delegate_->iconForRow = [this](int row) -> QPixmap {
        const RowSnapshot* snapshot = model_->row(row);
        return snapshot ? icon(*snapshot) : QPixmap();
    };
    delegate_->editorStart = [this]() -> std::optional<std::pair<QString, std::pair<int, int>>> {
        if (!renameSession_) return std::nullopt;
        const Utf16Range range = renameSession_->selection.value_or(RenameEditSession::baseNameRange(renameSession_->original));
        return std::pair{RowCells::displayText(renameSession_->draft), std::pair{range.lower, range.upper}};
    };
    delegate_->onEditorEnded = [this](bool aborting, bool restoreFocus) {
        if (onRenameEditEnded) onRenameEditEnded(aborting, restoreFocus);
    };

    view.rowLook = [this](int row) {
        PaneTableView::RowLook look;
        if (const RowSnapshot* snapshot = model_->row(row)) look.tint = snapshot->commandTint;
        return look;
    };
    view.toolTipAt = [this](int row, int column) -> QString {
        const RowSnapshot* snapshot = model_->row(row);
        if (!snapshot) return {};
        const PaneColumn shown = PaneTableModel::columnAt(column);
        if (shown == PaneColumn::name || shown == PaneColumn::size) {
            const QString cell = RowCells::content(*snapshot, shown).toolTip;
            if (!cell.isEmpty()) return cell;
        }
        return RowCells::tintTooltip(snapshot->commandTint, snapshot->commandName()).value_or(QString());
    };
    view.onActivate = [alive](int row) {
        if (auto* self = alive()) self->activateRow(row);
    };
    view.dragAnchorForRow = [alive](int row) -> std::optional<PaneDragAnchor> {
        if (auto* self = alive()) return self->dragAnchor(row);
        return std::nullopt;
    };
    view.dragPayloadForAnchor = [alive](const PaneDragAnchor& anchor) -> std::optional<std::vector<PaneDragItem>> {
        auto* self = alive();
        if (!self) return std::nullopt;
        const auto row = self->resolvedRow(anchor);
        if (!row) return std::nullopt;
        auto items = self->dragItems(*row);
        if (items.empty()) return std::nullopt;
        return items;
    };
    view.restoreCursorForAnchor = [alive](const PaneDragAnchor& anchor) {
        if (auto* self = alive()) self->restoreCursor(anchor);
    };
    view.onMouseMark = [alive](commands::MouseMarkGesture gesture, int row) {
        if (auto* self = alive()) self->applyMouseMark(gesture, row);
    };
    view.resolveRowForAnchor = [alive](const PaneDragAnchor& anchor) -> std::optional<int> {
        if (auto* self = alive()) return self->resolvedRow(anchor);
        return std::nullopt;
    };
    view.rowMenuProvider = [alive](int row) -> std::unique_ptr<QMenu> {
        if (auto* self = alive()) return self->contextMenu(row);
        return nullptr;
    };
    view.dragSourceIsWriteProtected = [alive] {
        auto* self = alive();
        return self && self->activeTabWriteProtected();
    };
    view.onTile = [alive] {
        if (auto* self = alive()) self->followClipWidth();
    };
    view.validateDrop = [alive](const QDropEvent& event, std::int64_t sequence) {
        auto* self = alive();
        return self ? self->validateDrop(event, sequence) : Qt::IgnoreAction;
    };
    view.acceptDrop = [alive](const QDropEvent& event, std::int64_t sequence) {
        auto* self = alive();
        return self && self->acceptDrop(event, sequence);
    };
}

bool PaneTableController::activeTabWriteProtected() const {
    const auto& tab = store_->stack().active();
    return tab.userWriteProtected || tab.pane.location.path.isArchive();
}

// --- Reload -----------------------------------------------------------------------------------

void PaneTableController::reload() {
    const bool wasSyncing = std::exchange(isSyncingSelection_, true);
    // Every way through ends the same: sort mark, selection, the wished top row.
    const auto finish = [this, wasSyncing] {
        applySortIndicator();
        syncSelection(true);
        applyTopRowWish();
        isSyncingSelection_ = wasSyncing;
    };
    if (redrawPending && !isRenaming()) {
        redrawPending = false;
        ++volumeRedrawCount;
        volumeRedraw();
    }
    const auto& pane = store_->pane();
    auto freshShared = store_->sharedRows();
    const std::uint64_t freshRevision = store_->rowRevision();
    // The same vector as last time, changed only in place (a cursor move): redraw just those rows.
    if (freshShared == renderedRows_ && renderedLocation_ && *renderedLocation_ == pane.location.path &&
        renderedIsVirtual_ == pane.isVirtual() && renderedSort_ && renderedSort_->key == pane.sort.key &&
        renderedSort_->ascending == pane.sort.ascending) {
        if (auto patched = store_->rowsPatchedSince(renderedRowRevision_)) {
            renderedRowRevision_ = freshRevision;
            ++renderGeneration_;
            lastReloadWasPartial = true;
            lastReloadUsedBatchUpdates = false;
            std::vector<int> changed(patched->begin(), patched->end());
            if (!changed.empty()) reloadCells(changed);
            return finish();
        }
    }
    const std::shared_ptr<const std::vector<RowSnapshot>> oldShared = std::exchange(renderedRows_, std::move(freshShared));
    renderedRowRevision_ = freshRevision;
    const std::vector<RowSnapshot>& old = *oldShared;
    const std::optional<FSPath> oldLocation = renderedLocation_;
    const bool oldVirtual = renderedIsVirtual_;
    const std::optional<commands::SortSpec> oldSort = renderedSort_;

    renderedLocation_ = pane.location.path;
    renderedIsVirtual_ = pane.isVirtual();
    renderedSort_ = pane.sort;
    ++renderGeneration_;
    lastReloadWasPartial = false;
    lastReloadUsedBatchUpdates = false;
    const std::vector<RowSnapshot>& fresh = *renderedRows_;
    if (oldShared == renderedRows_) {
        // Patched in place more often than the store remembers: every row may have changed.
        model_->beginFullReload();
        model_->endFullReload();
        return finish();
    }

    bool sameIdentities = old.size() == fresh.size();
    std::vector<int> changed;
    if (sameIdentities) {
        for (std::size_t i = 0; i < fresh.size(); ++i) {
            if (!(old[i].id == fresh[i].id)) {
                sameIdentities = false;
                break;
            }
            if (!(old[i] == fresh[i])) changed.push_back(static_cast<int>(i));
        }
    }
    const bool sameView = oldLocation && *oldLocation == *renderedLocation_ && !renderedIsVirtual_;
    const bool sameArrangement = oldLocation && *oldLocation == *renderedLocation_ && oldSort &&
                                 oldSort->key == pane.sort.key && oldSort->ascending == pane.sort.ascending;
    if (sameIdentities) {
        lastReloadWasPartial = true;
        if (sameView) {
            for (int i : changed) {
                const RowSnapshot& row = fresh[static_cast<std::size_t>(i)];
                if (!row.isParent && sizeOrTimeDiffers(old[static_cast<std::size_t>(i)], row)) {
                    icons_->invalidate(renderedLocation_->appending(row.fullName));
                }
            }
        }
        if (!changed.empty()) reloadCells(changed);
    } else {
        applyStructuralChange(old, fresh, renderedLocation_, sameView, oldVirtual, sameArrangement);
    }
    finish();
    // The rows shown before are freed once the new ones are drawn: freeing a large listing's rows
    // takes longer than drawing the table.
    if (oldShared.use_count() == 1) QTimer::singleShot(0, this, [rows = oldShared] {});
}

void PaneTableController::applyStructuralChange(const std::vector<RowSnapshot>& old,
                                                const std::vector<RowSnapshot>& fresh,
                                                const std::optional<FSPath>& location, bool sameView,
                                                bool previousWasVirtual, bool sameArrangement) {
    StructuralDecision decision;
    bool computed = false;
    const auto difference = structuralDifference(std::span<const RowSnapshot>(old), std::span<const RowSnapshot>(fresh),
                                                 sameArrangement, decision, computed);
    if (computed) ++diffComputationCount;
    lastStructuralDecision = decision;
    if (!difference) {
        if (sameView && location) icons_->invalidateUnder(*location);
        model_->beginFullReload();
        model_->endFullReload();
        return;
    }
    if (sameView && !previousWasVirtual && location) {
        for (std::size_t i : difference->removals) {
            if (!old[i].isParent) icons_->invalidate(location->appending(old[i].fullName));
        }
    }
    model_->applyBatch(old.size(), difference->removals, difference->insertions);
    tableView_->viewport()->update();
    lastReloadUsedBatchUpdates = true;
    ++batchUpdateCount;

    // The rows both lists keep, in order, compared for redrawing.
    std::vector<int> changed;
    auto removal = difference->removals.begin();
    auto insertion = difference->insertions.begin();
    std::size_t o = 0;
    for (std::size_t n = 0; n < fresh.size(); ++n) {
        if (insertion != difference->insertions.end() && *insertion == n) {
            ++insertion;
            continue;
        }
        while (removal != difference->removals.end() && *removal == o) {
            ++removal;
            ++o;
        }
        if (o >= old.size()) break;
        if (!(old[o] == fresh[n])) {
            changed.push_back(static_cast<int>(n));
            if (sameView && location && !fresh[n].isParent && sizeOrTimeDiffers(old[o], fresh[n])) {
                icons_->invalidate(location->appending(fresh[n].fullName));
            }
        }
        ++o;
    }
    if (!changed.empty()) reloadCells(changed);
}

void PaneTableController::reloadCells(const std::vector<int>& rows) {
    model_->rowsChanged(rows);
    for (int row : rows) {
        const QRect rect = tableView_->rowRect(row);
        if (rect.isValid()) tableView_->viewport()->update(rect);
    }
}

bool PaneTableController::rowIdentitiesChanged() const {
    const auto& rows = store_->rows();
    if (rows.size() != renderedRows_->size()) return true;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!(rows[i].id == (*renderedRows_)[i].id)) return true;
    }
    return false;
}

std::optional<filekitcore::FileID> PaneTableController::topVisibleFileID() const {
    const int row = tableView_->rowAtPoint(QPoint(1, 1));
    if (row < 0 || row >= static_cast<int>(renderedRows_->size())) return std::nullopt;
    const auto* id = (*renderedRows_)[static_cast<std::size_t>(row)].id.itemID();
    if (!id) return std::nullopt;
    return *id;
}

std::optional<int> PaneTableController::rowIndex(const CursorRow& row) const {
    for (std::size_t i = 0; i < renderedRows_->size(); ++i) {
        if ((*renderedRows_)[i].id == row) return static_cast<int>(i);
    }
    return std::nullopt;
}

std::optional<QRect> PaneTableController::visibleRowRect(const CursorRow& row) const {
    const auto index = rowIndex(row);
    if (!index || *index >= model_->rowCount()) return std::nullopt;
    const QRect rect = tableView_->rowRect(*index).intersected(tableView_->viewport()->rect());
    if (rect.isEmpty()) return std::nullopt;
    return rect;
}

int PaneTableController::visibleRowCount() const {
    const int pitch = PaneTableView::rowHeight();
    if (pitch <= 0) return 1;
    int height = tableView_->viewport()->height();
    if (height <= 0) height = tableView_->height() - header_->height();
    return std::max(1, height / pitch);
}

void PaneTableController::setPaneActive(bool active) {
    if (isPaneActive_ == active) return;
    isPaneActive_ = active;
    tableView_->setPaneActive(active);
}

void PaneTableController::reapplyContrast() {
    header_->viewport()->update();
    tableView_->viewport()->update();
}

void PaneTableController::syncSelection(bool scrolling) {
    const bool wasSyncing = std::exchange(isSyncingSelection_, true);
    QItemSelectionModel* selection = tableView_->selectionModel();
    const auto& cursor = store_->pane().cursor;
    std::optional<int> row;
    if (cursor) {
        // Usually the cursor is still on the row selected last: no walk over a long list.
        const int current = selection->currentIndex().row();
        const RowSnapshot* shown = model_->row(current);
        row = shown && shown->id == *cursor ? std::optional<int>(current) : rowIndex(*cursor);
    }
    if (!row) {
        selection->clearSelection();
    } else {
        const QModelIndex index = model_->index(*row, PaneTableModel::columnIndex(PaneColumn::name));
        if (!selection->isRowSelected(*row, {}) || selection->currentIndex().row() != *row) {
            selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            if (scrolling) tableView_->scrollTo(index);
        }
    }
    isSyncingSelection_ = wasSyncing;
}

void PaneTableController::selectionDidChange() {
    if (isSyncingSelection_) return;
    const QModelIndexList rows = tableView_->selectionModel()->selectedRows();
    if (rows.isEmpty()) return;
    const int row = rows.first().row();
    if (row < 0 || row >= static_cast<int>(renderedRows_->size())) return;
    const CursorRow& id = (*renderedRows_)[static_cast<std::size_t>(row)].id;
    if (store_->pane().cursor == id) return;
    store_->setCursor(id);
    if (!tableView_->isHandlingPress() && onMouseInteraction) onMouseInteraction();
}

void PaneTableController::applyTopRowWish() {
    const auto& pane = store_->pane();
    if (!pane.topRowWish || !pane.listing.isComplete()) return;
    const auto wish = store_->takeTopRowWish();
    if (!wish) return;
    for (std::size_t i = 0; i < renderedRows_->size(); ++i) {
        if ((*renderedRows_)[i].id.isItem(*wish)) {
            tableView_->scrollTo(model_->index(static_cast<int>(i), PaneTableModel::columnIndex(PaneColumn::name)),
                                 QAbstractItemView::PositionAtTop);
            return;
        }
    }
}

void PaneTableController::forgetIconsAfterVolumeChange() {
    icons_->removeAll();
    ++volumeChangeCount;
    if (isRenaming()) {
        redrawPending = true;
        return;
    }
    redrawPending = false;
    ++volumeRedrawCount;
    volumeRedraw();
}

void PaneTableController::volumeRedraw() {
    const bool wasSyncing = std::exchange(isSyncingSelection_, true);
    const int scroll = tableView_->verticalScrollBar()->value();
    model_->beginFullReload();
    model_->endFullReload();
    syncSelection(false);
    tableView_->verticalScrollBar()->setValue(scroll);
    isSyncingSelection_ = wasSyncing;
}

// --- Cells and row actions ------------------------------------------------------------------

QPixmap PaneTableController::icon(const RowSnapshot& row) {
    using filekitcore::LinkTarget;
    if (row.isParent) return IconCache::directoryPlaceholder();
    if (row.link == LinkTarget::broken) return FileSymbolImages::brokenLink();
    if (row.link != LinkTarget::unknown) return FileSymbolImages::linked(targetIcon(row));
    return targetIcon(row);
}

QPixmap PaneTableController::targetIcon(const RowSnapshot& row) {
    const bool isDirectory = row.isDirectory || row.link == filekitcore::LinkTarget::directory;
    if (auto image = FileSymbolImages::image(row.symbol())) return *image;
    if (const auto rowPath = path(row)) {
        std::weak_ptr<PaneTableController*> weak = self_;
        return icons_->icon(*rowPath, isDirectory, [weak, id = row.id] {
            auto self = weak.lock();
            if (!self || !*self) return;
            PaneTableController& controller = **self;
            const auto index = controller.rowIndex(id);
            if (!index || *index >= controller.model_->rowCount() || !controller.hasColumn(PaneColumn::name)) return;
            ++controller.iconRefreshCount;
            controller.lastIconRefreshedRow = *index;
            const int column = PaneTableModel::columnIndex(PaneColumn::name);
            controller.model_->rowsChanged({*index}, column, column);
        });
    }
    return isDirectory ? IconCache::directoryPlaceholder() : IconCache::filePlaceholder();
}

std::optional<filekitcore::FSPath> PaneTableController::path(const RowSnapshot& row) const {
    if (renderedIsVirtual_) {
        if (row.isParent) return std::nullopt;
        const auto& results = store_->pane().results;
        const auto* id = row.id.itemID();
        if (!results || !id) return std::nullopt;
        const auto* hit = results->hit(*id);
        if (!hit) return std::nullopt;
        return hit->path;
    }
    if (!renderedLocation_) return std::nullopt;
    return renderedLocation_->appending(row.fullName);
}

void PaneTableController::activateRow(int row) {
    if (row < 0 || row >= static_cast<int>(renderedRows_->size())) return;
    if (onActivateRow) onActivateRow((*renderedRows_)[static_cast<std::size_t>(row)].id);
}

void PaneTableController::applyMouseMark(commands::MouseMarkGesture gesture, int row) {
    if (row < 0 || row >= static_cast<int>(renderedRows_->size())) return;
    store_->applyMouseMark(gesture, (*renderedRows_)[static_cast<std::size_t>(row)].id);
    syncSelection(true);
    if (onMouseInteraction) onMouseInteraction();
}

std::unique_ptr<QMenu> PaneTableController::contextMenu(int row) {
    if (!contextMenuBuilder) return nullptr;
    std::optional<filekitcore::FileItem> clicked;
    if (row >= 0 && row < static_cast<int>(renderedRows_->size())) {
        const CursorRow id = (*renderedRows_)[static_cast<std::size_t>(row)].id;
        store_->setCursor(id);
        syncSelection(true);
        if (const auto* itemID = id.itemID()) {
            const auto& pane = store_->pane();
            for (const auto& item : store_->visibleEntries()) {
                if (pane.key(item) == *itemID) {
                    clicked = item;
                    break;
                }
            }
        }
    }
    if (onMouseInteraction) onMouseInteraction();
    const auto& pane = store_->pane();
    const auto target = commands::ContextMenuTarget::resolve(
        clicked, pane.marked, store_->visibleEntries(),
        [&pane](const filekitcore::FileItem& item) { return pane.key(item); });
    return contextMenuBuilder(target);
}

std::optional<PaneDragAnchor> PaneTableController::dragAnchor(int row) const {
    if (!rowIsDraggable(row)) return std::nullopt;
    const RowSnapshot& snapshot = (*renderedRows_)[static_cast<std::size_t>(row)];
    const auto rowPath = path(snapshot);
    if (!rowPath) return std::nullopt;
    return PaneDragAnchor{snapshot.id, *rowPath, row, renderGeneration_};
}

std::optional<int> PaneTableController::resolvedRow(const PaneDragAnchor& anchor) const {
    if (anchor.generation == renderGeneration_) return anchor.index;
    for (std::size_t i = 0; i < renderedRows_->size(); ++i) {
        if (!((*renderedRows_)[i].id == anchor.row)) continue;
        const auto rowPath = path((*renderedRows_)[i]);
        if (rowPath && *rowPath == anchor.path) return static_cast<int>(i);
        return std::nullopt;
    }
    return std::nullopt;
}

void PaneTableController::restoreCursor(const PaneDragAnchor& anchor) {
    if (const auto row = resolvedRow(anchor); row && *row >= 0 && *row < static_cast<int>(renderedRows_->size())) {
        const CursorRow& id = (*renderedRows_)[static_cast<std::size_t>(*row)].id;
        if (!(store_->pane().cursor == id)) {
            store_->setCursor(id);
            syncSelection(true);
        }
    }
    if (onMouseInteraction) onMouseInteraction();
}

// --- In-place rename --------------------------------------------------------------------------

bool PaneTableController::beginRename(int row, RenameEditSession& session) {
    if (isRenaming() || row < 0 || row >= static_cast<int>(renderedRows_->size()) || !hasColumn(PaneColumn::name)) {
        return false;
    }
    session.selectAllButExtension();
    renameSession_ = session;
    renameRow_ = row;
    const QModelIndex index = model_->index(row, PaneTableModel::columnIndex(PaneColumn::name));
    tableView_->scrollTo(index);
    tableView_->openPersistentEditor(index);
    auto* editor = qobject_cast<QLineEdit*>(tableView_->indexWidget(index));
    if (!editor) {
        tableView_->closePersistentEditor(index);
        renameSession_.reset();
        renameRow_.reset();
        return false;
    }
    tableView_->renameFieldEditor = editor;
    editor->setFocus(Qt::OtherFocusReason);
    // The view selects a new line editor's whole text; the base name is what is meant.
    const Utf16Range range = *renameSession_->selection;
    editor->setSelection(range.lower, range.upper - range.lower);
    return true;
}

std::optional<std::string> PaneTableController::endRename(bool aborting) {
    if (!renameSession_ || !renameRow_) return std::nullopt;
    std::string text = renameSession_->original;
    if (QLineEdit* editor = tableView_->renameFieldEditor.data()) {
        editor->setProperty("zorvikEnding", true);
        if (!aborting) {
            const QByteArray typed = editor->text().toUtf8();
            text.assign(typed.constData(), static_cast<std::size_t>(typed.size()));
        }
    }
    const QModelIndex index = model_->index(*renameRow_, PaneTableModel::columnIndex(PaneColumn::name));
    tableView_->renameFieldEditor = nullptr;
    tableView_->closePersistentEditor(index);
    renameSession_.reset();
    renameRow_.reset();
    return text;
}

bool PaneTableController::isRenaming() const { return renameSession_.has_value(); }

}  // namespace zorvik::paneui
