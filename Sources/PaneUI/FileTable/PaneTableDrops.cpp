// Dragging rows out of the file table and dropping entries onto it.

#include "Commands/Pane/PaneStore.h"
#include "FileKitCore/Text/EntryNameRules.h"
#include "PaneUI/FileTable/FileSymbolImages.h"
#include "PaneUI/FileTable/IconCache.h"
#include "PaneUI/FileTable/PaneTableController.h"
#include "PaneUI/FileTable/PaneTableModel.h"
#include "PaneUI/FileTable/PaneTableView.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <unordered_set>

namespace zorvik::paneui {

using commands::RowSnapshot;
using filekitcore::EntryNameRules;
using filekitcore::FSPath;

bool PaneTableController::rowIsDraggable(int row) const {
    if (row < 0 || row >= static_cast<int>(renderedRows_->size())) return false;
    const RowSnapshot& snapshot = (*renderedRows_)[static_cast<std::size_t>(row)];
    return !snapshot.isParent && !EntryNameRules::isInternalName(snapshot.fullName);
}

std::vector<PaneTableController::DraggedEntry> PaneTableController::draggedEntries(int row) const {
    if (!rowIsDraggable(row)) return {};
    const RowSnapshot& pressed = (*renderedRows_)[static_cast<std::size_t>(row)];
    std::vector<DraggedEntry> entries;
    if (pressed.isMarked) {
        for (const RowSnapshot& snapshot : *renderedRows_) {
            if (!snapshot.isMarked || snapshot.isParent || EntryNameRules::isInternalName(snapshot.fullName)) continue;
            if (auto rowPath = path(snapshot)) entries.push_back({*rowPath, snapshot.isDirectory, snapshot.symbol()});
        }
        if (!entries.empty()) return entries;
    }
    if (auto rowPath = path(pressed)) entries.push_back({*rowPath, pressed.isDirectory, pressed.symbol()});
    return entries;
}

std::vector<PaneDragItem> PaneTableController::dragItems(int row) {
    std::vector<PaneDragItem> items;
    for (const DraggedEntry& entry : draggedEntries(row)) {
        PaneDragItem item{entry.path, std::nullopt};
        if (items.size() < 5) {
            if (auto image = FileSymbolImages::image(entry.symbol)) {
                item.image = *image;
            } else if (auto cached = icons_->cached(entry.path)) {
                item.image = *cached;
            } else {
                item.image = entry.isDirectory ? IconCache::directoryPlaceholder() : IconCache::filePlaceholder();
            }
        }
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<FSPath> PaneTableController::externalDropPaths(const QMimeData& data) {
    std::vector<FSPath> paths;
    if (!data.hasUrls()) return paths;
    std::unordered_set<std::string> seen;
    for (const QUrl& url : data.urls()) {
        if (!url.isLocalFile()) continue;
        // The path's bytes as they were encoded, whatever their encoding.
        const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
        std::string text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        if (text.empty() || !seen.insert(text).second) continue;
        paths.push_back(FSPath::local(text));
    }
    return paths;
}

std::optional<DropOrigin> PaneTableController::dropOrigin(const QDropEvent& event, std::int64_t dragSequence) {
    auto* source = dynamic_cast<PaneTableView*>(event.source());
    if (!source) {
        DropOrigin origin;
        origin.kind = DropSourceKind::external;
        if (externalPathsCache_ && externalPathsCache_->first == dragSequence) {
            origin.paths = externalPathsCache_->second;
        } else {
            origin.paths = event.mimeData() ? externalDropPaths(*event.mimeData()) : std::vector<FSPath>{};
            externalPathsCache_ = std::pair{dragSequence, origin.paths};
        }
        origin.allowsMove = event.possibleActions().testFlag(Qt::MoveAction);
        return origin;
    }
    DropOrigin origin;
    origin.paths = source->activeDragPaths.value_or(std::vector<FSPath>{});
    if (source == tableView_.data()) {
        origin.kind = DropSourceKind::samePane;
        return origin;
    }
    if (!tableView_->window() || source->window() != tableView_->window()) return std::nullopt;
    origin.kind = DropSourceKind::otherPane;
    return origin;
}

bool PaneTableController::shownFolderIsVolumeRoot(const FSPath& path, const std::vector<FSPath>& volumeRoots) {
    if (!path.isLocal() || !path.isAbsolute() || path.components().empty()) return false;
    for (const FSPath& root : volumeRoots) {
        if (root.isLocal() && root.sameSpelling(path)) return true;
    }
    // The folders volumes are mounted in, and every mount folder directly inside them.
    for (const FSPath& root : FSPath::standardVolumeRoots()) {
        if (root.sameSpelling(path)) return true;
    }
    return path.isVolumeMountPoint();
}

PaneDropDecision PaneTableController::dropDecision(const DropOrigin& origin, const QPoint& point) const {
    const int r = tableView_->rowAtPoint(point);
    const bool validRow = r >= 0 && r < static_cast<int>(renderedRows_->size());
    bool onFolderRow = false;
    bool onParentRow = false;
    std::optional<FSPath> target;
    const RowSnapshot* row = validRow ? &(*renderedRows_)[static_cast<std::size_t>(r)] : nullptr;
    if (!row) {
        target = renderedIsVirtual_ ? std::nullopt : renderedLocation_;
    } else if (row->isParent && origin.kind == DropSourceKind::samePane) {
        if (!renderedIsVirtual_ && renderedLocation_) target = renderedLocation_->parent();
        onParentRow = true;
    } else if (row->isDirectory && !row->isParent) {
        target = path(*row);
        onFolderRow = true;
    } else {
        target = renderedIsVirtual_ ? std::nullopt : renderedLocation_;
    }
    if (!target) return PaneDropDecision::refused();
    if (store_->pane().listing.isFailed() || renderedIsVirtual_ || !tableView_->isVisible()) {
        return PaneDropDecision::refused();
    }
    const bool writeProtected = activeTabWriteProtected();
    auto descends = [&] {
        return std::ranges::any_of(origin.paths, [&](const FSPath& p) { return target->isDescendant(p, true); });
    };
    switch (origin.kind) {
        case DropSourceKind::samePane:
            if (!target->isLocal() || origin.paths.empty()) return PaneDropDecision::refused();
            if (onParentRow) {
                if (!renderedLocation_ || shownFolderIsVolumeRoot(*renderedLocation_, volumeRoots)) {
                    return PaneDropDecision::refused();
                }
                for (const FSPath& p : origin.paths) {
                    if (p.parent() != renderedLocation_) return PaneDropDecision::refused();
                }
            } else if (!onFolderRow) {
                return PaneDropDecision::refused();
            }
            if (descends()) return PaneDropDecision::refused();
            if (writeProtected) return PaneDropDecision::refusedWriteProtected();
            return onParentRow ? PaneDropDecision::parentRow(r) : PaneDropDecision::folderRow(r);
        case DropSourceKind::otherPane:
            if (descends()) return PaneDropDecision::refused();
            if (writeProtected) return PaneDropDecision::refusedWriteProtected();
            return onFolderRow ? PaneDropDecision::folderRow(r) : PaneDropDecision::shownFolder();
        case DropSourceKind::external:
            if (origin.paths.empty() || descends()) return PaneDropDecision::refused();
            if (std::ranges::all_of(origin.paths, [&](const FSPath& p) { return p.parent() == target; })) {
                return PaneDropDecision::refused();
            }
            if (writeProtected) return PaneDropDecision::refusedWriteProtected();
            return onFolderRow ? PaneDropDecision::folderRow(r) : PaneDropDecision::shownFolder();
    }
    return PaneDropDecision::refused();
}

std::optional<FSPath> PaneTableController::dropTarget(const PaneDropDecision& decision) const {
    using Kind = PaneDropDecision::Kind;
    switch (decision.kind) {
        case Kind::folderRow:
            if (decision.row < 0 || decision.row >= static_cast<int>(renderedRows_->size())) return std::nullopt;
            return path((*renderedRows_)[static_cast<std::size_t>(decision.row)]);
        case Kind::parentRow: {
            if (decision.row < 0 || decision.row >= static_cast<int>(renderedRows_->size())) return std::nullopt;
            if (!(*renderedRows_)[static_cast<std::size_t>(decision.row)].isParent || renderedIsVirtual_) return std::nullopt;
            if (!renderedLocation_ || !renderedLocation_->isLocal() ||
                shownFolderIsVolumeRoot(*renderedLocation_, volumeRoots)) {
                return std::nullopt;
            }
            return renderedLocation_->parent();
        }
        case Kind::shownFolder:
            if (renderedIsVirtual_) return std::nullopt;
            return renderedLocation_;
        case Kind::refused:
        case Kind::refusedWriteProtected: return std::nullopt;
    }
    return std::nullopt;
}

bool PaneTableController::dropIsMove(const PaneDropDecision& decision, bool moveAllowed, bool sourceProtected,
                                     Qt::KeyboardModifiers modifiers) {
    if (sourceProtected || !moveAllowed) return false;
    if (decision.kind == PaneDropDecision::Kind::parentRow) return !modifiers.testFlag(Qt::ControlModifier);
    return modifiers.testFlag(Qt::ShiftModifier);
}

Qt::DropAction PaneTableController::validateDrop(const QDropEvent& event, std::int64_t dragSequence) {
    const auto origin = dropOrigin(event, dragSequence);
    const QPoint point = event.position().toPoint();
    const PaneDropDecision decision = origin ? dropDecision(*origin, point) : PaneDropDecision::refused();
    const bool moveAllowed = origin && (origin->kind != DropSourceKind::external || origin->allowsMove);
    auto* source = dynamic_cast<PaneTableView*>(event.source());
    const bool sourceProtected = source && source->dragSourceIsWriteProtected && source->dragSourceIsWriteProtected();
    const bool isMove = dropIsMove(decision, moveAllowed, sourceProtected, event.modifiers());
    shownDropIsMove_ = isMove;
    using Kind = PaneDropDecision::Kind;
    switch (decision.kind) {
        case Kind::refused: tableView_->setDropHighlight(std::nullopt); return Qt::IgnoreAction;
        case Kind::refusedWriteProtected:
            tableView_->setDropHighlight(std::nullopt);
            if (refusedDragSequence_ != dragSequence) {
                refusedDragSequence_ = dragSequence;
                if (onDropRefusedByWriteProtection) onDropRefusedByWriteProtection();
            }
            return Qt::IgnoreAction;
        case Kind::shownFolder: tableView_->setDropHighlight(-1); break;
        case Kind::folderRow:
        case Kind::parentRow: tableView_->setDropHighlight(decision.row); break;
    }
    return isMove ? Qt::MoveAction : Qt::CopyAction;
}

bool PaneTableController::acceptDrop(const QDropEvent& event, std::int64_t dragSequence) {
    const auto origin = dropOrigin(event, dragSequence);
    bool accepted = false;
    if (onDrop && origin && !origin->paths.empty()) {
        const PaneDropDecision decision = dropDecision(*origin, event.position().toPoint());
        if (const auto target = dropTarget(decision)) {
            const bool moveAllowed = origin->kind != DropSourceKind::external || origin->allowsMove;
            auto* source = dynamic_cast<PaneTableView*>(event.source());
            const bool sourceProtected =
                source && source->dragSourceIsWriteProtected && source->dragSourceIsWriteProtected();
            bool isMove = dropIsMove(decision, moveAllowed, sourceProtected, event.modifiers());
            if (shownDropIsMove_) isMove = *std::exchange(shownDropIsMove_, std::nullopt);
            onDrop(origin->paths, *target, isMove, origin->kind);
            accepted = true;
        }
    }
    externalPathsCache_.reset();
    return accepted;
}

}  // namespace zorvik::paneui
