// The columns of the file table: visibility, widths and the sort indicator.

#include "Commands/Pane/PaneStore.h"
#include "PaneUI/FileTable/PaneTableController.h"
#include "PaneUI/FileTable/PaneTableHeaderView.h"
#include "PaneUI/FileTable/PaneTableModel.h"
#include "PaneUI/FileTable/PaneTableView.h"

#include <QAction>
#include <QMenu>

#include <algorithm>
#include <cmath>

namespace zorvik::paneui {

bool PaneTableController::hasColumn(PaneColumn column) const {
    return !header_->isSectionHidden(PaneTableModel::columnIndex(column));
}

double PaneTableController::columnWidth(PaneColumn column) const {
    return header_->sectionSize(PaneTableModel::columnIndex(column));
}

void PaneTableController::setColumnWidth(PaneColumn column, double width) {
    header_->resizeSection(PaneTableModel::columnIndex(column), static_cast<int>(std::lround(width)));
}

double PaneTableController::clipWidth() const { return tableView_->viewport()->width(); }

void PaneTableController::applyColumnVisibility() {
    const bool isVirtual = store_->pane().isVirtual();
    for (PaneColumn column : allPaneColumns) {
        bool hidden = false;
        if (column == PaneColumn::kind) hidden = isVirtual;
        if (column == PaneColumn::ext) hidden = !extensionColumnVisible_;
        if (column == PaneColumn::path) hidden = !isVirtual;
        header_->setSectionHidden(PaneTableModel::columnIndex(column), hidden);
    }
}

void PaneTableController::setExtensionColumnVisible(bool visible) {
    if (extensionColumnVisible_ == visible) return;
    extensionColumnVisible_ = visible;
    applyColumnVisibility();
    fitColumnsToClip(false);
    applySortIndicator();
}

void PaneTableController::syncColumns() {
    const bool isVirtual = store_->pane().isVirtual();
    if (isVirtual == hasColumn(PaneColumn::path)) return;
    applyColumnVisibility();
    fitColumnsToClip(false);
    applySortIndicator();
}

void PaneTableController::fitColumnsToClip(bool resettingFixedColumns) {
    if (!hasColumn(PaneColumn::name)) return;
    const bool virtualLayout = hasColumn(PaneColumn::path);
    for (PaneColumn column : allPaneColumns) {
        header_->setSectionResizeMode(PaneTableModel::columnIndex(column),
                                      column == PaneColumn::mark ? QHeaderView::Fixed : QHeaderView::Interactive);
    }
    const double clip = clipWidth();
    if (clip <= 0) return;
    isFittingColumns_ = true;
    ruleClipWidth_ = clip;
    columnsSizedByHand_ = false;
    if (resettingFixedColumns) {
        for (PaneColumn column : allPaneColumns) {
            if (!PaneColumns::resizesAutomatically(column, virtualLayout) &&
                columnWidth(column) != PaneColumns::defaultWidth(column)) {
                setColumnWidth(column, PaneColumns::defaultWidth(column));
            }
        }
    }
    std::vector<PaneColumn> visible;
    for (PaneColumn column : PaneColumns::order()) {
        if (hasColumn(column)) visible.push_back(column);
    }
    // The table draws no spacing between cells: each cell keeps its own 2-point margins.
    const double spacing = 0;
    if (virtualLayout) {
        double others = 0;
        for (PaneColumn column : visible) {
            if (column == PaneColumn::name || column == PaneColumn::path) continue;
            if (column == PaneColumn::kind || column == PaneColumn::date) {
                setColumnWidth(column, PaneColumns::defaultWidth(column));
            }
            others += columnWidth(column);
        }
        const double room = clip - spacing - others;
        const double name = std::max(PaneColumns::minimumWidth(PaneColumn::name),
                                     std::min(200.0, room - PaneColumns::minimumWidth(PaneColumn::path)));
        setColumnWidth(PaneColumn::name, name);
        setColumnWidth(PaneColumn::path, std::max(PaneColumns::minimumWidth(PaneColumn::path), room - name));
        isFittingColumns_ = false;
        return;
    }
    std::vector<PaneColumn> flexible;
    double fixed = 0;
    for (PaneColumn column : visible) {
        if (PaneColumns::resizesAutomatically(column, false)) {
            flexible.push_back(column);
        } else {
            fixed += columnWidth(column);
        }
    }
    std::vector<double> wishes;
    std::vector<double> minimums;
    for (PaneColumn column : flexible) {
        wishes.push_back(PaneColumns::defaultWidth(column));
        minimums.push_back(PaneColumns::minimumWidth(column));
    }
    const std::vector<double> widths = sharedWidths(wishes, minimums, clip - spacing - fixed);
    std::vector<std::size_t> orderOfChange(flexible.size());
    for (std::size_t i = 0; i < orderOfChange.size(); ++i) orderOfChange[i] = i;
    // Shrinking columns first, so the growing ones find their room.
    std::ranges::stable_sort(orderOfChange, [&](std::size_t a, std::size_t b) {
        return widths[a] - columnWidth(flexible[a]) < widths[b] - columnWidth(flexible[b]);
    });
    for (std::size_t i : orderOfChange) {
        if (widths[i] != columnWidth(flexible[i])) setColumnWidth(flexible[i], widths[i]);
    }
    isFittingColumns_ = false;
}

void PaneTableController::followClipWidth() {
    if (isFittingColumns_ || hasColumn(PaneColumn::path)) return;
    const double clip = clipWidth();
    if (clip <= 0 || (ruleClipWidth_ && *ruleClipWidth_ == clip)) return;
    if (columnsSizedByHand_) {
        for (PaneColumn column : allPaneColumns) {
            if (hasColumn(column) && PaneColumns::resizesAutomatically(column, false) &&
                columnWidth(column) > PaneColumns::minimumWidth(column) + 0.5) {
                return;
            }
        }
    }
    fitColumnsToClip(false);
}

void PaneTableController::applySortIndicator() {
    const commands::SortSpec sort = store_->pane().sort;
    std::optional<int> section;
    for (PaneColumn column : allPaneColumns) {
        if (hasColumn(column) && PaneColumns::sortKey(column) == sort.key) section = PaneTableModel::columnIndex(column);
    }
    header_->setSortIndicatorSection(section, sort.ascending);
}

std::unique_ptr<QMenu> PaneTableController::headerMenu() {
    auto menu = std::make_unique<QMenu>();
    QAction* item = menu->addAction(QStringLiteral("Erw"));
    item->setCheckable(true);
    item->setChecked(extensionColumnVisible_);
    if (identifierPrefix) item->setObjectName(*identifierPrefix + QStringLiteral(".header.ext"));
    std::weak_ptr<PaneTableController*> weak = self_;
    QObject::connect(item, &QAction::triggered, menu.get(), [weak] {
        auto self = weak.lock();
        if (self && *self && (*self)->onToggleExtensionColumn) (*self)->onToggleExtensionColumn();
    });
    return menu;
}

}  // namespace zorvik::paneui
