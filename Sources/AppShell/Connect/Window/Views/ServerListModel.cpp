#include "AppShell/Connect/Window/Views/ServerListModel.h"

#include "AppShell/Sheets/SheetParts.h"
#include "PaneUI/Themes/SymbolImages.h"
#include "PaneUI/Themes/SystemLook.h"

#include <QApplication>
#include <QPainter>

namespace zorvik::appshell {

namespace {

using Row = ConnectionWindowModel::Row;
using paneui::ThemeRole;

const char* const terminalSymbol = "terminal.fill";
const char* const driveSymbol = "externaldrive.connected.to.line.below";
const char* const folderSymbol = "folder.fill";

QString listText(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

const char* savedSymbol(const Row& row) {
    if (row.as<Row::Place>()) return folderSymbol;
    if (row.as<Row::SMBProfile>()) return driveSymbol;
    return terminalSymbol;
}

}  // namespace

ServerListModel::ServerListModel(ConnectionWindowModel& model, QObject* parent) : QAbstractItemModel(parent), model_(model) {
    rebuild();
}

void ServerListModel::rebuild() {
    std::vector<Item> items;
    auto header = [&](Section section, const char* text, const char* identifier = "") {
        items.push_back(Item{ItemKind::header, section, QString::fromUtf8(text), std::nullopt, "", false, false, identifier});
    };
    header(Section::saved, "Gespeicherte Server");
    for (auto& row : model_.profileRows()) {
        const bool place = row.as<Row::Place>() != nullptr;
        items.push_back(Item{ItemKind::row, Section::saved, listText(model_.title(row)), row, savedSymbol(row), place});
    }
    if (auto recents = model_.recentRows(); !recents.empty()) {
        header(Section::recent, "Zuletzt verwendet", "zorv.connect.recentSection");
        for (auto& row : recents) {
            const auto* recent = row.as<Row::Recent>();
            const bool smb = recent && recent->address.kind == remotefs::ServerKind::smb;
            items.push_back(Item{ItemKind::row, Section::recent, listText(model_.title(row)), row, smb ? driveSymbol : terminalSymbol});
        }
    }
    if (!model_.sshHosts().empty() || model_.hostListTruncated()) {
        header(Section::ssh, "Aus ~/.ssh/config");
        for (auto& row : model_.aliasRows()) items.push_back(Item{ItemKind::row, Section::ssh, listText(model_.title(row)), row, ""});
        if (model_.hostListTruncated()) {
            items.push_back(Item{ItemKind::truncated, Section::ssh, QStringLiteral("weitere ausgelassen"), std::nullopt, ""});
        }
    }
    header(Section::network, "Im Netzwerk", "zorv.connect.networkSection");
    if (!model_.networkSectionOpen()) {
        items.push_back(Item{ItemKind::searchButton, Section::network, QStringLiteral("Im Netzwerk suchen"), std::nullopt, ""});
    } else {
        if (auto note = model_.networkNote()) {
            const bool denied = model_.browseIssue() && *model_.browseIssue() == netshares::ServiceBrowseIssue::localNetworkDenied;
            items.push_back(Item{ItemKind::note, Section::network, listText(*note), std::nullopt, "", false, denied});
        }
        for (auto& row : model_.networkRows()) {
            const auto* browsed = row.as<Row::Browsed>();
            const bool smb = browsed && browsed->service.type.starts_with("_smb.");
            items.push_back(Item{ItemKind::row, Section::network, listText(model_.title(row)), row, smb ? driveSymbol : terminalSymbol});
        }
    }
    // An unchanged list keeps the view's current row and costs the view nothing.
    if (items == items_) return;
    beginResetModel();
    items_ = std::move(items);
    endResetModel();
}

std::optional<int> ServerListModel::indexOf(const Row& row) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].row && *items_[i].row == row) return static_cast<int>(i);
    }
    return std::nullopt;
}

QModelIndex ServerListModel::index(int row, int column, const QModelIndex& parent) const {
    if (parent.isValid() || column != 0 || row < 0 || row >= rowCount()) return {};
    return createIndex(row, column);
}

int ServerListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

QVariant ServerListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Item& item = items_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return item.text;
        case Qt::DecorationRole:
            if (!*item.symbol) return {};
            return paneui::SymbolImages::icon(item.symbol);
        case kindRole:
            return static_cast<int>(item.kind);
        case indentRole:
            return item.indented;
        case identifierRole:
            if (!*item.identifier) return {};
            return QString::fromLatin1(item.identifier);
        case Qt::ForegroundRole:
            if (item.kind == ItemKind::truncated || (item.kind == ItemKind::note && !item.warning)) {
                return paneui::ZorvikTheme::SystemLook::color(ThemeRole::hidden);
            }
            if (item.kind == ItemKind::note) return paneui::ZorvikTheme::SystemLook::color(ThemeRole::warning);
            if (item.kind == ItemKind::searchButton) return paneui::ZorvikTheme::SystemLook::color(ThemeRole::accent);
            return {};
        case Qt::FontRole:
            if (item.kind == ItemKind::header) return sheetFont(TextStyle::subheadline);
            if (item.kind == ItemKind::note) return sheetFont(TextStyle::caption);
            return {};
        default:
            return {};
    }
}

Qt::ItemFlags ServerListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    const Item& item = items_[static_cast<std::size_t>(index.row())];
    if (item.kind == ItemKind::row || item.kind == ItemKind::searchButton) return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return Qt::NoItemFlags;
}

void ServerRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const auto kind = static_cast<ServerListModel::ItemKind>(index.data(ServerListModel::kindRole).toInt());
    if (index.data(ServerListModel::indentRole).toBool()) opt.rect.adjust(16, 0, 0, 0);
    // Headers and notes are not selectable; they still read in the list's text colours.
    if (kind == ServerListModel::ItemKind::header) {
        opt.state |= QStyle::State_Enabled;
        opt.font.setBold(true);
        opt.palette.setColor(QPalette::Text, paneui::ZorvikTheme::SystemLook::color(ThemeRole::hidden));
    } else if (kind == ServerListModel::ItemKind::truncated || kind == ServerListModel::ItemKind::note) {
        opt.state |= QStyle::State_Enabled;
        opt.palette.setColor(QPalette::Text, index.data(Qt::ForegroundRole).value<QColor>());
    }
    opt.textElideMode = Qt::ElideMiddle;
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
}

QSize ServerRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(std::max(size.height(), option.fontMetrics.height() + 8));
    return size;
}

}  // namespace zorvik::appshell
