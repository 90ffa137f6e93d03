#include "PaneUI/FileTable/PaneTableView.h"

#include "PaneUI/Keys/KeyPressRouting.h"
#include "PaneUI/Keys/KeyTranslator.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/ThemeSelection.h"
#include "PaneUI/Themes/Tooltips.h"
#include "PaneUI/Themes/ZorvikTheme.h"
#include "PaneUI/Widgets/ItemViewAccessible.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QUrl>

#include <algorithm>

namespace zorvik::paneui {

using commands::MouseMarkGesture;

namespace {

constexpr Qt::KeyboardModifiers markModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// The URL of a local path, its bytes kept exactly.
QUrl fileURL(const filekitcore::FSPath& path) {
    const std::string text = path.posix();
    const QByteArray encoded = QByteArray(text.data(), static_cast<qsizetype>(text.size())).toPercentEncoding("/");
    return QUrl::fromEncoded(QByteArrayLiteral("file://") + encoded, QUrl::StrictMode);
}

QPixmap fannedImage(const std::vector<PaneDragItem>& items) {
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    const int count = static_cast<int>(std::min<std::size_t>(items.size(), 5));
    const int side = 16 + 2 * std::max(0, count - 1);
    QPixmap canvas(static_cast<int>(side * ratio), static_cast<int>(side * ratio));
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int i = 0; i < count; ++i) {
        const auto& image = items[static_cast<std::size_t>(i)].image;
        if (!image || image->isNull()) continue;
        const QSizeF size = image->deviceIndependentSize();
        if (size.width() <= 0 || size.height() <= 0) continue;
        const double scale = std::min(16.0 / size.height(), 16.0 / size.width());
        const QSizeF fitted = size * scale;
        const QRectF frame(2.0 * i + (16 - fitted.width()) / 2, 2.0 * i + (16 - fitted.height()) / 2, fitted.width(),
                           fitted.height());
        painter.drawPixmap(frame, *image, QRectF(QPointF(0, 0), image->size()));
    }
    return canvas;
}

}  // namespace

PaneTableView::PaneTableView(QWidget* parent) : QTreeView(parent) {
    installItemViewAccessibility();
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setIndentation(0);
    setUniformRowHeights(true);
    // The row drawing shows the cursor: no focus frame around rows or cells.
    setAllColumnsShowFocus(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(false);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setTextElideMode(Qt::ElideMiddle);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    viewport()->setAutoFillBackground(false);
    // The row drawing shows the cursor; the style's selection highlight stays invisible.
    QPalette palette = this->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Highlight, Qt::transparent);
        palette.setColor(group, QPalette::HighlightedText, palette.color(group, QPalette::Text));
    }
    setPalette(palette);
    increaseContrastReader = [] { return paneui::increaseContrast(); };
    runDrag = [](QDrag& drag, Qt::DropActions actions) { return drag.exec(actions, Qt::CopyAction); };
}

PaneTableView::~PaneTableView() = default;

int PaneTableView::rowHeight() { return ZorvikTheme::listRowHeight(); }

bool PaneTableView::increaseContrast() const { return increaseContrastReader ? increaseContrastReader() : false; }

void PaneTableView::setPaneActive(bool active) {
    if (paneActive_ == active) return;
    paneActive_ = active;
    viewport()->update();
}

void PaneTableView::setDropHighlight(std::optional<int> row) {
    if (dropHighlight_ == row) return;
    dropHighlight_ = row;
    viewport()->update();
}

QRect PaneTableView::rowRect(int row) const {
    if (!model() || row < 0 || row >= model()->rowCount()) return {};
    QRect cell = visualRect(model()->index(row, 0));
    if (!cell.isValid()) {
        // The first column may be hidden; any shown one gives the row's top and height.
        for (int c = 0; c < model()->columnCount() && !cell.isValid(); ++c) cell = visualRect(model()->index(row, c));
    }
    if (!cell.isValid()) return {};
    return QRect(0, cell.y(), viewport()->width(), cell.height());
}

int PaneTableView::rowAtPoint(const QPoint& point) const {
    const QModelIndex index = indexAt(point);
    return index.isValid() ? index.row() : -1;
}

QRectF PaneTableView::stripeRect(const QRect& row) { return QRectF(row).adjusted(4, 1, -4, -1); }

QRectF PaneTableView::cursorOutlineRect(const QRect& row, double lineWidth) {
    const double half = lineWidth / 2;
    return stripeRect(row).adjusted(half, half, -half, -half);
}

double PaneTableView::cursorCornerRadius(double lineWidth) { return std::max(0.0, 5 - lineWidth / 2); }

QString PaneTableView::accessibleNameFor(bool leftSide, const std::string& place, bool comparing) {
    QString name = leftSide ? QStringLiteral("Linke Seite") : QStringLiteral("Rechte Seite");
    if (comparing) name += QStringLiteral(", Vergleich");
    if (!place.empty()) name += QStringLiteral(": ") + QString::fromStdString(place);
    return name;
}

void PaneTableView::nameForAccessibility(const QString& name) {
    if (accessibleName() != name) setAccessibleName(name);
}

// --- Keys ---------------------------------------------------------------------------------

bool PaneTableView::event(QEvent* event) {
    if (KeyPressRouting::routeKeyEvent(*event, keyEquivalent_, *keyChords, onKeyChord, isChordBound, hasFocus(),
                                       [this](QKeyEvent* key) { keyPressEvent(key); }))
        return true;
    return QTreeView::event(event);
}

void PaneTableView::keyPressEvent(QKeyEvent* event) {
    if (!onKeyChord) {
        QTreeView::keyPressEvent(event);
        return;
    }
    KeyPressRouting::enqueuePress(*keyChords, onKeyChord, *event, this, [this](QKeyEvent& key, bool) { passOn(key); });
}

void PaneTableView::passOn(QKeyEvent& event) {
    if (onPassOnForTesting) onPassOnForTesting(event);
    event.accept();
    // Tab and Backtab the table does not use move the focus, as they would have without a handler;
    // the tree view would take their tab character as a search for a row.
    const bool tab = event.key() == Qt::Key_Tab || event.key() == Qt::Key_Backtab;
    if (tab && !tabKeyNavigation() &&
        !(event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        focusNextPrevChild(event.key() == Qt::Key_Tab && !event.modifiers().testFlag(Qt::ShiftModifier));
        return;
    }
    QTreeView::keyPressEvent(&event);
    if (!event.isAccepted() && tab) {
        focusNextPrevChild(event.key() == Qt::Key_Tab && !event.modifiers().testFlag(Qt::ShiftModifier));
    }
}

void PaneTableView::focusInEvent(QFocusEvent* event) {
    QTreeView::focusInEvent(event);
    if (onBecomeFirstResponder) onBecomeFirstResponder();
}

// --- Mouse --------------------------------------------------------------------------------

void PaneTableView::mousePressEvent(QMouseEvent* event) {
    press_.reset();
    if (event->button() == Qt::RightButton) {
        // The context menu event follows; the press itself neither selects nor marks.
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QTreeView::mousePressEvent(event);
        return;
    }
    const QPoint at = event->position().toPoint();
    const int row = rowAtPoint(at);
    const bool renaming = !renameFieldEditor.isNull();
    const Qt::KeyboardModifiers mods = event->modifiers() & markModifiers;
    if (!renaming && onMouseMark && row >= 0 && (mods == Qt::ControlModifier || mods == Qt::ShiftModifier)) {
        Press mark;
        mark.kind = Press::Kind::mark;
        mark.gesture = mods == Qt::ControlModifier ? MouseMarkGesture::command : MouseMarkGesture::shift;
        mark.row = row;
        mark.start = at;
        if (dragAnchorForRow) mark.anchor = dragAnchorForRow(row);
        press_ = mark;
        event->accept();
        return;
    }
    if (!renaming && row >= 0 && dragAnchorForRow) {
        if (auto anchor = dragAnchorForRow(row)) {
            Press plain;
            plain.row = row;
            plain.start = at;
            plain.anchor = anchor;
            press_ = plain;
            isHandlingPress_ = true;
            QTreeView::mousePressEvent(event);
            return;
        }
    }
    QTreeView::mousePressEvent(event);
}

void PaneTableView::mouseMoveEvent(QMouseEvent* event) {
    if (!press_) {
        QTreeView::mouseMoveEvent(event);
        return;
    }
    event->accept();
    if (!(event->buttons() & Qt::LeftButton) || !press_->anchor) return;
    const QPoint delta = event->position().toPoint() - press_->start;
    if (std::abs(delta.x()) < dragThreshold && std::abs(delta.y()) < dragThreshold) return;
    const PaneDragAnchor anchor = *press_->anchor;
    if (beginRowDrag(anchor, event->position().toPoint())) {
        // The drag ended the press: nothing is marked and the click is not finished.
        press_.reset();
        isHandlingPress_ = false;
        return;
    }
    // No drag: the press goes on as a click, without further watching.
    if (press_->kind == Press::Kind::mark) {
        press_->anchor.reset();
    } else {
        press_->row = -2;
    }
}

void PaneTableView::mouseReleaseEvent(QMouseEvent* event) {
    if (!press_ || event->button() != Qt::LeftButton) {
        QTreeView::mouseReleaseEvent(event);
        return;
    }
    Press done = *press_;
    press_.reset();
    if (done.kind == Press::Kind::mark) {
        event->accept();
        int row = done.row;
        if (done.anchor && resolveRowForAnchor) {
            const auto resolved = resolveRowForAnchor(*done.anchor);
            if (!resolved) return;  // the row is gone
            row = *resolved;
        }
        if (!hasFocus()) setFocus(Qt::MouseFocusReason);
        if (onMouseMark) onMouseMark(done.gesture, row);
        return;
    }
    QTreeView::mouseReleaseEvent(event);
    if (done.anchor && restoreCursorForAnchor) restoreCursorForAnchor(*done.anchor);
    isHandlingPress_ = false;
}

void PaneTableView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!renameFieldEditor.isNull() || event->button() != Qt::LeftButton) {
        QTreeView::mouseDoubleClickEvent(event);
        return;
    }
    event->accept();
    const int row = rowAtPoint(event->position().toPoint());
    if (row >= 0 && onActivate) onActivate(row);
}

void PaneTableView::contextMenuEvent(QContextMenuEvent* event) {
    if (!rowMenuProvider) {
        QTreeView::contextMenuEvent(event);
        return;
    }
    event->accept();
    if (event->reason() == QContextMenuEvent::Keyboard) {
        const int row = currentIndex().isValid() ? currentIndex().row() : -1;
        const QRect rect = rowRect(row);
        const QPoint at = rect.isValid() ? rect.center() : QPoint(8, 8);
        showMenu(row, viewport()->mapToGlobal(at));
        return;
    }
    // The event may come to the viewport or to the view itself: the global position tells.
    const QPoint at = viewport()->mapFromGlobal(event->globalPos());
    showMenu(rowAtPoint(at), event->globalPos());
}

void PaneTableView::showMenu(int row, const QPoint& globalPos) {
    std::unique_ptr<QMenu> menu = rowMenuProvider(row);
    if (!menu) return;
    QMenu* shown = menu.release();
    shown->setAttribute(Qt::WA_DeleteOnClose);
    openMenu_ = shown;
    shown->popup(globalPos);
}

// --- Dragging out ---------------------------------------------------------------------------

bool PaneTableView::beginRowDrag(const PaneDragAnchor& anchor, const QPoint&) {
    if (!window() || !dragPayloadForAnchor || !runDrag) return false;
    const auto payload = dragPayloadForAnchor(anchor);
    if (!payload || payload->empty()) return false;
    auto data = std::make_unique<QMimeData>();
    std::vector<filekitcore::FSPath> paths;
    QList<QUrl> urls;
    bool allLocal = true;
    for (const PaneDragItem& item : *payload) {
        paths.push_back(item.path);
        if (item.path.isLocal()) {
            urls << fileURL(item.path);
        } else {
            allLocal = false;
        }
    }
    if (allLocal) {
        data->setUrls(urls);
    } else {
        // Entries of servers and archives travel only inside the application.
        data->setData(QString::fromLatin1(remoteRowMimeType), QByteArray());
    }
    const bool writeProtected = dragSourceIsWriteProtected && dragSourceIsWriteProtected();
    Qt::DropActions actions = writeProtected ? Qt::CopyAction : (Qt::CopyAction | Qt::MoveAction);
    QDrag drag(this);
    drag.setMimeData(data.release());
    QPixmap image = fannedImage(*payload);
    drag.setPixmap(image);
    drag.setHotSpot(QPoint(8, 8));
    activeDragPaths = paths;
    const Qt::DropAction action = runDrag(drag, actions);
    const auto firstRemote = std::ranges::find_if(paths, [](const auto& p) { return !p.isLocal(); });
    if (firstRemote != paths.end() && action == Qt::IgnoreAction) {
        const QPoint end = viewport()->mapFromGlobal(QCursor::pos());
        if (!viewport()->rect().contains(end) && onRemoteDragEndedOutside) onRemoteDragEndedOutside();
    }
    activeDragPaths.reset();
    return true;
}

// --- Dropping in ---------------------------------------------------------------------------

void PaneTableView::dragEnterEvent(QDragEnterEvent* event) {
    ++dragSequence_;
    if (!validateDrop) {
        event->ignore();
        return;
    }
    // Accepted whatever the position: the verdict changes as the pointer moves.
    event->accept();
    const Qt::DropAction action = validateDrop(*event, dragSequence_);
    event->setDropAction(action);
}

void PaneTableView::dragMoveEvent(QDragMoveEvent* event) {
    if (!validateDrop) {
        event->ignore();
        return;
    }
    const Qt::DropAction action = validateDrop(*event, dragSequence_);
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

void PaneTableView::dragLeaveEvent(QDragLeaveEvent* event) {
    setDropHighlight(std::nullopt);
    event->accept();
}

void PaneTableView::dropEvent(QDropEvent* event) {
    setDropHighlight(std::nullopt);
    if (acceptDrop && acceptDrop(*event, dragSequence_)) {
        event->accept();
    } else {
        event->ignore();
    }
}

// --- Drawing ---------------------------------------------------------------------------------

bool PaneTableView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip && toolTipAt) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        const QString text = index.isValid() ? toolTipAt(index.row(), index.column()) : QString();
        if (text.isEmpty() || !Tooltips::isEnabled()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), Tooltips::toolTipMarkup(text), viewport(), visualRect(index));
        }
        return true;
    }
    return QTreeView::viewportEvent(event);
}

void PaneTableView::paintEvent(QPaintEvent* event) {
    {
        QPainter painter(viewport());
        painter.fillRect(event->rect(), ZorvikTheme::cardBackground());
    }
    QTreeView::paintEvent(event);
    if (!dropHighlight_) return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(ZorvikTheme::accent(), 2);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    if (*dropHighlight_ < 0) {
        painter.drawRoundedRect(QRectF(viewport()->rect()).adjusted(1, 1, -1, -1), 5, 5);
    } else if (QRect rect = rowRect(*dropHighlight_); rect.isValid()) {
        painter.drawRoundedRect(cursorOutlineRect(rect, 2), cursorCornerRadius(2), cursorCornerRadius(2));
    }
}

void PaneTableView::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int row = index.row();
    const QRect rect(0, option.rect.y(), viewport()->width(), option.rect.height());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    if (row % 2 == 1) {
        painter->setBrush(ZorvikTheme::rowAlternate());
        painter->drawRoundedRect(stripeRect(rect), 5, 5);
    }
    const RowLook look = rowLook ? rowLook(row) : RowLook{};
    const bool isCursor = selectionModel() && selectionModel()->isRowSelected(row, index.parent());
    auto drawTint = [&] {
        if (look.tint == commands::CommandRowTint::none) return;
        painter->setBrush(ZorvikTheme::rowTintChanged());
        painter->drawRoundedRect(stripeRect(rect), 5, 5);
    };
    if (isCursor) {
        const double width = increaseContrast() ? 2 : 1;
        const QRectF outline = cursorOutlineRect(rect, width);
        const double radius = cursorCornerRadius(width);
        painter->setBrush(ZorvikTheme::cardBackground());
        painter->drawRoundedRect(stripeRect(rect), 5, 5);
        painter->setBrush(ZorvikTheme::color(paneActive_ ? ThemeRole::rowCursorFill : ThemeRole::rowCursorFillInactive));
        painter->drawRoundedRect(outline, radius, radius);
        drawTint();
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(ZorvikTheme::color(paneActive_ ? ThemeRole::accentEdge : ThemeRole::boundaryEdge), width));
        painter->drawRoundedRect(outline, radius, radius);
    } else {
        drawTint();
    }
    painter->restore();
    QStyleOptionViewItem plain = option;
    plain.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    QTreeView::drawRow(painter, plain, index);
}

void PaneTableView::resizeEvent(QResizeEvent* event) {
    QTreeView::resizeEvent(event);
    if (onTile) onTile();
}

void PaneTableView::updateGeometries() {
    QTreeView::updateGeometries();
    if (onTile) onTile();
}

}  // namespace zorvik::paneui
