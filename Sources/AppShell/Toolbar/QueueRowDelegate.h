#pragma once
// Paints the rows of the job queue popover and makes their buttons work: the title on one line,
// shortened in the middle, with the remove button ("xmark") at its end; the progress bar; the
// caption; the buttons line. The buttons are painted and hit-tested, not widgets. Every text is
// drawn as plain text.

#include "AppShell/Toolbar/QueueListModel.h"

#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>
#include <vector>

namespace zorvik::appshell {

class QueueRowDelegate final : public QStyledItemDelegate {
public:
    // Where the parts of one row lie, for a row content and the row's rectangle.
    struct Layout {
        QRectF title;
        QRectF dismiss;  // empty without the remove button
        QRectF bar;      // empty without a bar
        QRectF caption;
        struct Button {
            QueueRowAction action;
            QRectF rect;
        };
        std::vector<Button> buttons;
        double height = 0;

        // The action whose button lies under the point, if any.
        std::optional<QueueRowAction> hit(const QPointF& point) const;
    };
    static Layout layout(const QueueRowContent& row, const QRectF& rect);

    using ActionHandler = std::function<void(QueueRowAction, const commands::QueueOrder::EntryID&)>;

    QueueRowDelegate(const QueueListModel& model, ActionHandler onAction, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    const QueueListModel& model_;
    ActionHandler onAction_;
    // The button under a pressed mouse button; it acts when the button is released over it.
    QPersistentModelIndex pressedRow_;
    std::optional<QueueRowAction> pressed_;
};

}  // namespace zorvik::appshell
