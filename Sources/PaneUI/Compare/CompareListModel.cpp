#include "PaneUI/Compare/CompareListModel.h"

#include "Commands/Compare/CompareStore.h"
#include "PaneUI/Compare/CompareStateStyle.h"
#include "PaneUI/FileTable/RowCellContent.h"
#include "PaneUI/Themes/PaneUIText.h"

#include <climits>

namespace zorvik::paneui {

using commands::CompareRow;
using commands::PaneSide;

namespace {

QString joinedPath(const CompareRow& row, QList<int>* symbols) {
    std::string joined;
    for (const std::string& component : row.relativePath) {
        if (!joined.empty()) joined += '/';
        joined += component;
    }
    return RowCells::nameText(joined, symbols);
}

}  // namespace

CompareListModel::CompareListModel(PaneSide side, QObject* parent) : QAbstractTableModel(parent), side_(side) {}

void CompareListModel::reset(std::int64_t renderedCount) {
    beginResetModel();
    renderedCount_ = renderedCount;
    endResetModel();
}

int CompareListModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return static_cast<int>(std::min<std::int64_t>(renderedCount_, INT_MAX));
}

int CompareListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnCount_; }

Qt::ItemFlags CompareListModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}

QVariant CompareListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case direction: return paneUIString("Richtung");
        case state: return QString();
        case path: return paneUIString("Pfad");
        case size: return paneUIString("Größe");
        case modified: return paneUIString("Geändert");
        default: return {};
    }
}

QVariant CompareListModel::data(const QModelIndex& index, int role) const {
    const auto store = store_.lock();
    if (!store || !index.isValid() || index.row() < 0) return {};
    const std::int64_t at = index.row();
    if (at >= renderedCount_ || at >= store->displayCount()) return {};
    const int column = index.column();

    if (role == Qt::TextAlignmentRole) {
        if (column == size) return int(Qt::AlignRight | Qt::AlignVCenter);
        if (column == direction || column == state) return int(Qt::AlignCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    }
    if (role == fontRole) {
        if (column == direction) return 2;
        return column == size || column == modified ? 1 : 0;
    }

    ++rowReads_;
    const CompareRow& row = store->displayRow(at);
    const bool rightSide = side_ == PaneSide::right;
    const std::optional<filekitcore::FileItem>& entry = rightSide ? row.right : row.left;
    const bool marked = store->markedIDs().contains(row.id);

    if (column == direction) {
        if (!rightSide) return {};
        const CompareDirectionCell cell =
            CompareDirectionCell::show(store->displayDirection(at), at, store->mayHaveDirection(row));
        switch (role) {
            case Qt::DisplayRole: return QString::fromStdString(cell.arrow);
            case colorRole: return static_cast<int>(cell.role);
            case Qt::ToolTipRole:
            case Qt::AccessibleTextRole: return QString::fromStdString(cell.tip);
            case identifierRole: return QString::fromStdString(cell.identifier);
            default: return {};
        }
    }

    if (role == identifierRole) {
        static constexpr const char* names[] = {"direction", "state", "path", "size", "modified"};
        return QString("zorv.compare.%1.%2").arg(names[column]).arg(at);
    }
    const int textColor = static_cast<int>(marked ? ThemeRole::markColor : ThemeRole::text);

    switch (column) {
        case state: {
            const CompareStateStyle::Style style = CompareStateStyle::style(row.state);
            switch (role) {
                case Qt::DisplayRole: return QString::fromStdString(style.symbol);
                case colorRole: return static_cast<int>(style.tone);
                case Qt::ToolTipRole:
                case Qt::AccessibleTextRole:
                    return QString::fromStdString(
                        CompareStateStyle::detail(row, store->options().checkContent, store->syncMark(row.id)));
                default: return {};
            }
        }
        case path: {
            switch (role) {
                case Qt::DisplayRole: return joinedPath(row, nullptr);
                case symbolsRole: {
                    QList<int> symbols;
                    joinedPath(row, &symbols);
                    return QVariant::fromValue(symbols);
                }
                case colorRole:
                    return entry || marked ? textColor : static_cast<int>(ThemeRole::hidden);
                case Qt::AccessibleTextRole:
                    if (entry) return {};
                    return joinedPath(row, nullptr) + QString::fromStdString(paneUIResolved(", fehlt"));
                case noteRole: {
                    if (!rightSide || !row.right) return QString();
                    if (auto mark = store->syncMark(row.id)) {
                        return QString::fromStdString(CompareStateStyle::syncMarkText(*mark));
                    }
                    if (row.state.is(commands::CompareState::Kind::notCompared) && row.state.skipReason) {
                        return QString::fromStdString(commands::userText(*row.state.skipReason));
                    }
                    auto hint = CompareStateStyle::contentHint(row, store->options().checkContent);
                    return hint ? QString::fromStdString(*hint) : QString();
                }
                default: return {};
            }
        }
        case size:
        case modified: {
            if (role == colorRole) return textColor;
            if (role != Qt::DisplayRole) return {};
            if (!entry) return QString();
            if (column == size) {
                // With its unit, as the pane's size column shows it.
                return row.isFolder ? QString() : QString::fromStdString(formatter_.listSize(*entry, std::nullopt));
            }
            return QString::fromStdString(formatter_.date(*entry));
        }
        default: return {};
    }
}

}  // namespace zorvik::paneui
