#include "PaneUI/Widgets/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVariant>
#include <QWidget>

namespace zorvik::paneui::WindowPlacement {

namespace {

// Set on a window once it has its place; a later show leaves it where the user put it.
constexpr const char* placedProperty = "zorvikPlaced";

}  // namespace

QRect centredFrame(const QSize& size, const QRect& over, const QRect& area) {
    QRect frame(QPoint(0, 0), size);
    frame.moveCenter(over.center());
    if (area.isEmpty()) return frame;
    // Inside the area where it fits; a window larger than the area keeps its top-left corner on it.
    if (frame.right() > area.right()) frame.moveRight(area.right());
    if (frame.bottom() > area.bottom()) frame.moveBottom(area.bottom());
    if (frame.left() < area.left()) frame.moveLeft(area.left());
    if (frame.top() < area.top()) frame.moveTop(area.top());
    return frame;
}

void centre(QWidget& window, const QWidget* over) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    QRect frame = screen ? screen->availableGeometry() : QRect();
    if (over != nullptr) over = over->window();
    if (over != nullptr && over != &window && over->isVisible() && !over->isMinimized()) {
        frame = over->frameGeometry();
        if (const QScreen* overScreen = over->screen()) screen = overScreen;
    }
    if (frame.isEmpty()) return;
    const QRect area = screen ? screen->availableGeometry() : QRect();
    // The size of the whole frame where the window system has told it (title bar and borders).
    const QSize decoration = window.frameGeometry().size() - window.geometry().size();
    window.move(centredFrame(window.size() + decoration, frame, area).topLeft());
}

void placeOnce(QWidget& window, const QWidget* over) {
    if (window.property(placedProperty).toBool()) return;
    centre(window, over);
    markPlaced(window);
}

void markPlaced(QWidget& window) { window.setProperty(placedProperty, true); }

}  // namespace zorvik::paneui::WindowPlacement
