#include "AppShell/Windows/SmallWindow.h"

#include "AppShell/Windows/WindowFrameAutosave.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace zorvik::appshell::SmallWindow {

void keepFrame(QWidget& window, platform::UserDefaults* defaults, const std::string& name) {
    if (!defaults) return;
    WindowFrameAutosave::restore(window, *defaults, name);
    WindowFrameAutosave::install(window, *defaults, name);
}

void repairCollapsedFrame(QWidget& window, int minimumWidth, int minimumHeight) {
    if (window.height() >= 100) return;
    const QSize fitting = window.layout() ? window.sizeHint() : QSize(0, 0);
    window.resize(std::max(minimumWidth, fitting.width()), std::max(minimumHeight, fitting.height()));
}

void centre(QWidget& window) {
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window.move(screen->availableGeometry().center() - window.rect().center());
}

void bringToFront(QWidget& window) {
    window.show();
    window.raise();
    window.activateWindow();
}

}  // namespace zorvik::appshell::SmallWindow
