#include "AppShell/Sheets/ProtocolTableModel.h"

#include "AppShell/Theme/TooltipSwitch.h"
#include "PaneUI/Themes/PaneUIText.h"
#include "PaneUI/Themes/SystemLook.h"

namespace zorvik::appshell {

using Row = commands::SummarySheetModel::ProtocolRow;

ProtocolTableModel::ProtocolTableModel(const std::vector<Row>& rows, QObject* parent)
    : QAbstractTableModel(parent), rows_(rows), sync_(!rows.empty() && rows.front().sourceIsSecondary) {
    if (sync_) {
        columns_ = {Column::target, Column::source, Column::state, Column::detail, Column::bytes};
    } else {
        columns_ = {Column::source, Column::target, Column::state, Column::detail, Column::bytes};
    }
}

int ProtocolTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ProtocolTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QString ProtocolTableModel::text(const Row& row, Column column) const {
    switch (column) {
    case Column::source: return QString::fromStdString(row.source);
    case Column::target: return QString::fromStdString(sync_ && !row.changed.empty() ? row.changed : row.target);
    case Column::state: return QString::fromStdString(row.state);
    case Column::detail: return QString::fromStdString(row.detail);
    case Column::bytes: return QString::fromStdString(row.bytes);
    }
    return {};
}

QVariant ProtocolTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    const Column column = columns_[static_cast<std::size_t>(index.column())];
    switch (role) {
    case Qt::DisplayRole: return text(row, column);
    case Qt::ToolTipRole:
        if (column == Column::state || column == Column::bytes) return {};
        return zorvikHelpText(text(row, column));
    case Qt::TextAlignmentRole:
        if (column == Column::bytes) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ForegroundRole:
        if (sync_ && column == Column::source) return paneui::ZorvikTheme::SystemLook::color(paneui::ThemeRole::hidden);
        return {};
    default: return {};
    }
}

QVariant ProtocolTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    if (section < 0 || section >= static_cast<int>(columns_.size())) return {};
    switch (columns_[static_cast<std::size_t>(section)]) {
    case Column::source: return paneui::paneUIString("Quelle");
    case Column::target: return paneui::paneUIString("Ziel");
    case Column::state: return paneui::paneUIString("Zustand");
    case Column::detail: return paneui::paneUIString("Details");
    case Column::bytes: return paneui::paneUIString("Bytes");
    }
    return {};
}

}  // namespace zorvik::appshell
