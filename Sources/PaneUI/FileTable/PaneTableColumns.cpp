// The columns of the file table: visibility, widths and the sort indicator.

#include "Commands/Pane/PaneStore.h"
#include "PaneUI/FileTable/PaneTableController.h"
#include "PaneUI/FileTable/PaneTableHeaderView.h"
#include "PaneUI/FileTable/PaneTableModel.h"
#include "PaneUI/FileTable/PaneTableView.h"
#include "PaneUI/Themes/ThemeFonts.h"

#include <QAction>
#include <QFontMetricsF>
#include <QMenu>

#include <algorithm>
#include <chrono>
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

bool PaneTableController::shownByRule(PaneColumn column) const {
    const bool isVirtual = store_->pane().isVirtual();
    switch (column) {
        case PaneColumn::kind: return !isVirtual;
        case PaneColumn::ext: return extensionColumnVisible_;
        case PaneColumn::path: return isVirtual;
        default: return true;
    }
}

void PaneTableController::applyColumnVisibility() {
    for (PaneColumn column : allPaneColumns) {
        header_->setSectionHidden(PaneTableModel::columnIndex(column), !shownByRule(column));
    }
}

double PaneTableController::dateColumnMinimum() const {
    // The widest date the formatter writes (two-digit day, month and hour), as the cell draws it:
    // 2 in front, 6 behind the right-aligned text.
    using namespace std::chrono;
    const auto time = sys_days{year{2026} / December / 28} + hours{22} + minutes{58};
    const QString sample = QString::fromStdString(store_->formatter().date(time_point_cast<system_clock::duration>(time)));
    const double text = std::ceil(QFontMetricsF(ZorvikTheme::numericFont()).horizontalAdvance(sample));
    return std::max(PaneColumns::minimumWidth(PaneColumn::date), text + 8);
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
    // Every column the rule shows takes part, also one that gave way to an earlier, narrower fit.
    std::vector<ColumnRoom> columns;
    for (PaneColumn column : PaneColumns::order()) {
        if (!shownByRule(column)) continue;
        ColumnRoom room{column, PaneColumns::defaultWidth(column), PaneColumns::minimumWidth(column),
                        PaneColumns::resizesAutomatically(column, false)};
        if (column == PaneColumn::date) {
            room.minimum = dateColumnMinimum();
            room.wish = std::max(room.wish, room.minimum);
        }
        if (!room.flexible) {
            auto& yielded = yieldedWidths_[static_cast<std::size_t>(column)];
            room.wish = yielded.value_or(columnWidth(column));
            room.minimum = std::min(room.minimum, room.wish);
        }
        columns.push_back(room);
    }
    const FittedColumns fitted = fitColumnsToRoom(columns, clip - spacing);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const PaneColumn column = columns[i].column;
        header_->setSectionHidden(PaneTableModel::columnIndex(column), !fitted.shown[i]);
        if (!columns[i].flexible) {
            auto& yielded = yieldedWidths_[static_cast<std::size_t>(column)];
            if (fitted.shown[i] && fitted.widths[i] < columns[i].wish) {
                yielded = columns[i].wish;
            } else if (fitted.shown[i]) {
                yielded.reset();
            }
        }
    }
    std::vector<std::size_t> orderOfChange;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (fitted.shown[i]) orderOfChange.push_back(i);
    }
    // Shrinking columns first, so the growing ones find their room.
    std::ranges::stable_sort(orderOfChange, [&](std::size_t a, std::size_t b) {
        return fitted.widths[a] - columnWidth(columns[a].column) < fitted.widths[b] - columnWidth(columns[b].column);
    });
    for (std::size_t i : orderOfChange) {
        if (fitted.widths[i] != columnWidth(columns[i].column)) setColumnWidth(columns[i].column, fitted.widths[i]);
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
    QAction* item = menu->addAction(QStringLiteral("Spalte Erweiterung"));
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
