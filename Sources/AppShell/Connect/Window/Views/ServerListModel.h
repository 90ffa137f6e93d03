#pragma once
// The server list of the connection window as an item model: four sections with a header row
// each, filtered by the window model's address field, and a painting delegate. The rows are
// rebuilt from the window model whenever a property they read changes. Main thread only.

#include "AppShell/Connect/Window/ConnectionWindowModel.h"

#include <QAbstractItemModel>
#include <QStyledItemDelegate>

#include <optional>
#include <vector>

namespace zorvik::appshell {

class ServerListModel final : public QAbstractItemModel {
public:
    enum class ItemKind : std::uint8_t { header, row, truncated, note, searchButton };
    enum class Section : std::uint8_t { saved, recent, ssh, network };
    struct Item {
        ItemKind kind = ItemKind::row;
        Section section = Section::saved;
        QString text;
        std::optional<ConnectionWindowModel::Row> row;
        const char* symbol = "";
        bool indented = false;
        bool warning = false;  // a note in the warning colour rather than `hidden`
        const char* identifier = "";  // the accessibility identifier; empty for none
        bool operator==(const Item&) const = default;
    };
    // Data roles beyond Qt's own. `identifierRole` answers an item's accessibility identifier
    // ("zorv.connect.…"), or nothing for an item without one.
    enum Role { kindRole = Qt::UserRole + 1, indentRole, identifierRole };

    explicit ServerListModel(ConnectionWindowModel& model, QObject* parent = nullptr);

    const std::vector<Item>& items() const { return items_; }
    // The position of a row; none when the row is not listed.
    std::optional<int> indexOf(const ConnectionWindowModel::Row& row) const;
    void rebuild();

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex&) const override { return {}; }
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& = {}) const override { return 1; }
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    ConnectionWindowModel& model_;
    std::vector<Item> items_;
};

// Draws a list item: headers in bold, places indented under their profile, notes in the colour
// of their role.
class ServerRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace zorvik::appshell
