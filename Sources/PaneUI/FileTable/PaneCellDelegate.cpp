#include "PaneUI/FileTable/PaneCellDelegate.h"

#include "PaneUI/FileTable/IconCache.h"
#include "PaneUI/FileTable/PaneTableModel.h"
#include "PaneUI/FileTable/PaneTableView.h"
#include "PaneUI/FileTable/RenameEditSession.h"
#include "PaneUI/Keys/KeyTranslator.h"
#include "PaneUI/Themes/SymbolImages.h"
#include "PaneUI/Themes/ThemeAppearance.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/ZorvikTheme.h"
#include "PaneUI/Widgets/ElidingLabel.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QTextLayout>

namespace zorvik::paneui {

namespace {

constexpr int iconSide = 20;
constexpr int lockSide = 16;

QFont fontFor(CellFont font) {
    switch (font) {
        case CellFont::bold: return ZorvikTheme::bodyBoldFont();
        case CellFont::numeric: return ZorvikTheme::numericFont();
        case CellFont::regular: break;
    }
    return ZorvikTheme::bodyFont();
}

// Whether QPainter::drawText would show the text as it is on one line: no characters it replaces
// or treats specially, no spaces at the ends (the elision measures them, the line does not).
bool drawsAsItIs(const QString& text) {
    if (text.isEmpty() || text.front() == QLatin1Char(' ') || text.back() == QLatin1Char(' ')) return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == u'&' || u == 0x9c || u == 0x2028 || u == 0x2029) return false;
    }
    return true;
}

}  // namespace

void PaneCellDelegate::prepare() {
    IconCache::directoryPlaceholder();
    IconCache::filePlaceholder();
    for (CellFont font : {CellFont::regular, CellFont::bold, CellFont::numeric}) (void)QFontMetrics(fontFor(font)).height();
}

void PaneCellDelegate::drawCellText(QPainter& painter, const QRect& rect, const QString& text, Qt::TextElideMode elide,
                                    bool alignRight, const QList<int>& symbols) {
    const int flags = (alignRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter | Qt::TextSingleLine;
    if (painter.layoutDirection() == Qt::LeftToRight && drawsAsItIs(text)) {
        // Laid out once, as drawText lays out a single line, and drawn from that layout when it fits.
        QTextLayout layout(text, painter.font(), painter.device());
        QTextOption option;
        option.setWrapMode(QTextOption::ManualWrap);
        option.setTextDirection(Qt::LeftToRight);
        layout.setTextOption(option);
        layout.setCacheEnabled(true);
        if (!symbols.isEmpty()) {
            QTextCharFormat dimmed;
            dimmed.setForeground(ZorvikTheme::hidden());
            QList<QTextLayout::FormatRange> ranges;
            for (int at : symbols) ranges.push_back({at, 1, dimmed});
            layout.setFormats(ranges);
        }
        layout.beginLayout();
        QTextLine line = layout.createLine();
        if (line.isValid()) {
            line.setLineWidth(0x01000000);
            line.setPosition(QPointF(0, 0));
        }
        layout.endLayout();
        if (line.isValid() && layout.lineCount() == 1 && line.naturalTextWidth() <= rect.width()) {
            const qreal height = line.ascent() + line.descent();
            const qreal y = rect.y() + (rect.height() - height) / 2;
            const qreal x = alignRight ? rect.x() + rect.width() - line.horizontalAdvance() : rect.x();
            line.draw(&painter, QPointF(x, y));
            return;
        }
    }
    // Plain text always: a name that looks like markup shows as it is.
    painter.drawText(rect, flags, painter.fontMetrics().elidedText(text, elide, rect.width()));
}

PaneCellDelegate::PaneCellDelegate(const PaneTableModel& model, QObject* parent)
    : QStyledItemDelegate(parent), model_(model) {}

void PaneCellDelegate::paintContent(QPainter& painter, const QRect& rect, const CellContent& cell, const QPixmap& icon) {
    painter.save();
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    int left = rect.left() + 2;
    // Right-aligned figures keep clear of the row's rounded edge in the last column.
    int right = rect.right() - (cell.alignRight ? 6 : 2);
    if (cell.showsCheck) {
        const QPixmap check = SymbolImages::tinted("checkmark", QSize(10, 10), ZorvikTheme::color(cell.color), ratio);
        if (!check.isNull()) painter.drawPixmap(QPoint(rect.left() + 3, rect.center().y() - 4), check);
    }
    if (cell.showsIcon) {
        if (!icon.isNull()) {
            const QRect frame(left, rect.top() + (rect.height() - iconSide) / 2, iconSide, iconSide);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawPixmap(frame, icon);
        }
        left += iconSide + 4;
    }
    if (cell.showsLock) {
        const QPixmap lock = SymbolImages::tinted("lock.fill", QSize(lockSide, lockSide), ZorvikTheme::text(), ratio);
        const int lockLeft = right - 20 + (20 - lockSide) / 2;
        if (!lock.isNull()) painter.drawPixmap(QPoint(lockLeft, rect.top() + (rect.height() - lockSide) / 2), lock);
        right -= 20;
    }
    if (!cell.text.isEmpty() && right > left) {
        const QFont font = fontFor(cell.font);
        painter.setFont(font);
        painter.setPen(ZorvikTheme::color(cell.color));
        const QRect textRect(left, rect.top(), right - left + 1, rect.height());
        // Only kinds give way by whole words; they carry no shown symbols.
        const QString text = cell.wholeWords ? ElidingLabel::elidedAtWords(cell.text, QFontMetricsF(font), textRect.width())
                                             : cell.text;
        drawCellText(painter, textRect, text, cell.showsIcon ? Qt::ElideMiddle : Qt::ElideRight, cell.alignRight,
                     cell.symbols);
    }
    painter.restore();
}

void PaneCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const commands::RowSnapshot* row = model_.row(index.row());
    if (!row) return;
    const PaneColumn column = PaneTableModel::columnAt(index.column());
    const CellContent cell = RowCells::content(*row, column);
    QPixmap icon;
    if (cell.showsIcon && iconForRow) icon = iconForRow(index.row());
    paintContent(*painter, option.rect, cell, icon);
}

QSize PaneCellDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return QSize(16, PaneTableView::rowHeight());
}

QWidget* PaneCellDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
    if (PaneTableModel::columnAt(index.column()) != PaneColumn::name || !editorStart || !editorStart()) return nullptr;
    auto* editor = new QLineEdit(parent);
    editor->setFont(ZorvikTheme::bodyFont());
    editor->setFrame(true);
    // The field draws in the desktop's text colours; the table's own palette hides the style's
    // selection highlight, which the field must not inherit: its selected text shows in the
    // theme's selection colours.
    QPalette palette = currentAppearance().palette;
    ZorvikTheme::applyTextSelection(palette);
    editor->setPalette(palette);
    editor->installEventFilter(const_cast<PaneCellDelegate*>(this));
    return editor;
}

void PaneCellDelegate::setEditorData(QWidget* editor, const QModelIndex&) const {
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (!line || !editorStart) return;
    const auto start = editorStart();
    if (!start) return;
    if (line->text() == start->first && line->property("zorvikStarted").toBool()) return;
    line->setProperty("zorvikStarted", true);
    line->setText(start->first);
    const auto [lower, upper] = start->second;
    line->setSelection(lower, upper - lower);
}

void PaneCellDelegate::setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const {
    // The owner reads the typed name when the edit ends; the model holds no names of its own.
}

void PaneCellDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const {
    const QRect rect = option.rect;
    const int left = rect.left() + 2 + iconSide + 4;
    const int height = std::min(rect.height() - 2, editor->sizeHint().height());
    editor->setGeometry(left, rect.top() + (rect.height() - height) / 2, std::max(20, rect.right() - 2 - left), height);
}

bool PaneCellDelegate::eventFilter(QObject* object, QEvent* event) {
    auto* editor = qobject_cast<QLineEdit*>(object);
    if (!editor) return QStyledItemDelegate::eventFilter(object, event);
    switch (event->type()) {
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            switch (key->key()) {
                case Qt::Key_Escape:
                    if (onEditorEnded) onEditorEnded(true, true);
                    return true;
                case Qt::Key_Return:
                case Qt::Key_Enter:
                case Qt::Key_Tab:
                case Qt::Key_Backtab:
                    if (onEditorEnded) onEditorEnded(false, true);
                    return true;
                default: return false;
            }
        }
        case QEvent::ShortcutOverride: {
            // Select all, copy, paste, cut and undo edit the name, whatever the window binds.
            auto* key = static_cast<QKeyEvent*>(event);
            const auto chord = KeyTranslator::chord(*key);
            if (chord && RenameKeyRouting::action(*chord)) {
                event->accept();
                return true;
            }
            return false;
        }
        case QEvent::FocusOut: {
            // A popup of the editor itself (its context menu) keeps the edit open.
            if (QApplication::activePopupWidget() || editor->property("zorvikEnding").toBool()) return false;
            if (onEditorEnded) onEditorEnded(false, false);
            return false;
        }
        default: return false;
    }
}

}  // namespace zorvik::paneui
