#pragma once
// Paints the cells of the file table from the rendered rows (no widget per cell) and makes the
// name's in-place editor.

#include "PaneUI/FileTable/RowCellContent.h"

#include <QStyledItemDelegate>

#include <functional>
#include <optional>

class QLineEdit;

namespace zorvik::paneui {

class PaneTableModel;

class PaneCellDelegate : public QStyledItemDelegate {
public:
    explicit PaneCellDelegate(const PaneTableModel& model, QObject* parent = nullptr);

    // The icon of a row's name cell.
    std::function<QPixmap(int row)> iconForRow;
    // The text an editor starts with and the range it selects; none: no editor.
    std::function<std::optional<std::pair<QString, std::pair<int, int>>>()> editorStart;
    // The editor ended: by Escape (aborting), by Return, Tab or Backtab (the focus goes back to
    // the table), or by losing the focus.
    std::function<void(bool aborting, bool restoreFocus)> onEditorEnded;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Reads what the first paint of any table needs (the placeholder icons, the cells' fonts), so
    // that it is ready before a listing ends.
    static void prepare();
    // Draws one cell's content into `rect`.
    static void paintContent(QPainter& painter, const QRect& rect, const CellContent& cell, const QPixmap& icon);
    // One line of a cell's text in the painter's font, vertically centred in `rect`, elided when it
    // is wider: the same pixels as QPainter::drawText of the elided text, with one text layout
    // instead of two for a text that fits. The characters at `symbols` (control characters shown as
    // symbols) are drawn in the dimmed colour of the role `hidden`.
    static void drawCellText(QPainter& painter, const QRect& rect, const QString& text, Qt::TextElideMode elide,
                             bool alignRight, const QList<int>& symbols = {});

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    const PaneTableModel& model_;
};

}  // namespace zorvik::paneui
