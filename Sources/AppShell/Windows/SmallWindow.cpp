#include "AppShell/Windows/SmallWindow.h"

#include "AppShell/Windows/MainWindow.h"
#include "AppShell/Windows/WindowFrameAutosave.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace zorvik::appshell::SmallWindow {

namespace {

// Set on a window once it has its place; a later show leaves it where the user put it.
constexpr const char* placedProperty = "zorvikPlaced";

QWidget* shownMainWindow(const QWidget& except) {
    for (QWidget* candidate : QApplication::topLevelWidgets()) {
        if (candidate == &except || !candidate->isVisible() || candidate->isMinimized()) continue;
        if (qobject_cast<MainWindow*>(candidate)) return candidate;
    }
    return nullptr;
}

}  // namespace

bool keepFrame(QWidget& window, platform::UserDefaults* defaults, const std::string& name) {
    if (!defaults) return false;
    const bool restored = WindowFrameAutosave::restore(window, *defaults, name);
    WindowFrameAutosave::install(window, *defaults, name);
    if (restored) window.setProperty(placedProperty, true);
    return restored;
}

void repairCollapsedFrame(QWidget& window, int minimumWidth, int minimumHeight) {
    if (window.height() >= 100) return;
    const QSize fitting = window.layout() ? window.sizeHint() : QSize(0, 0);
    window.resize(std::max(minimumWidth, fitting.width()), std::max(minimumHeight, fitting.height()));
}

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

void centre(QWidget& window) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    QRect over = screen ? screen->availableGeometry() : QRect();
    if (const QWidget* main = shownMainWindow(window)) {
        over = main->frameGeometry();
        if (const QScreen* mainScreen = main->screen()) screen = mainScreen;
    }
    if (over.isEmpty()) return;
    const QRect area = screen ? screen->availableGeometry() : QRect();
    window.move(centredFrame(window.size(), over, area).topLeft());
}

void placeOnce(QWidget& window) {
    if (window.property(placedProperty).toBool()) return;
    centre(window);
    window.setProperty(placedProperty, true);
}

void bringToFront(QWidget& window) {
    placeOnce(window);
    window.show();
    window.raise();
    window.activateWindow();
}

}  // namespace zorvik::appshell::SmallWindow
