#include "AppShell/Sheets/SheetFocusRing.h"

#include "PaneUI/Themes/SystemLook.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace zorvik::appshell {

namespace SystemLook = paneui::ZorvikTheme::SystemLook;

SheetFocusRing::SheetFocusRing(QWidget& sheet) : QWidget(&sheet), sheet_(sheet) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focusChanged(now); });
}

void SheetFocusRing::focusChanged(QWidget* now) {
    for (const QPointer<QWidget>& widget : watched_) {
        if (widget) widget->removeEventFilter(this);
    }
    watched_.clear();
    target_ = nullptr;
    if (now && now != &sheet_ && sheet_.isAncestorOf(now) && now->window() == sheet_.window()) {
        target_ = now;
        // The control and every widget between it and the sheet: a move of any of them moves it.
        for (QWidget* widget = now; widget && widget != &sheet_; widget = widget->parentWidget()) watch(widget);
    }
    follow();
}

void SheetFocusRing::watch(QWidget* widget) {
    widget->installEventFilter(this);
    watched_.emplace_back(widget);
}

void SheetFocusRing::follow() {
    if (!target_ || !target_->isVisible()) {
        hide();
        return;
    }
    const int grow = ringWidth + ringGap;
    QRect control(target_->mapTo(&sheet_, QPoint(0, 0)), target_->size());
    QRect area = control.adjusted(-grow, -grow, grow, grow);
    // Inside a scrolled list only what the list shows of the control gets a ring.
    QRect visible = sheet_.rect();
    for (QWidget* widget = target_->parentWidget(); widget && widget != &sheet_; widget = widget->parentWidget()) {
        if (auto* scroll = qobject_cast<QAbstractScrollArea*>(widget)) {
            QWidget* port = scroll->viewport();
            visible &= QRect(port->mapTo(&sheet_, QPoint(0, 0)), port->size());
        }
    }
    area &= visible;
    if (area.isEmpty()) {
        hide();
        return;
    }
    shape_ = control.adjusted(-grow, -grow, grow, grow).translated(-area.topLeft());
    setGeometry(area);
    raise();
    show();
    update();
}

bool SheetFocusRing::eventFilter(QObject* object, QEvent* event) {
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide: follow(); break;
    default: break;
    }
    return QWidget::eventFilter(object, event);
}

void SheetFocusRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor color = SystemLook::color(paneui::ThemeRole::accent);
    QPen pen(color, ringWidth);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const qreal half = ringWidth / 2.0;
    painter.drawRoundedRect(QRectF(shape_).adjusted(half, half, -half, -half), 5, 5);
}

}  // namespace zorvik::appshell
