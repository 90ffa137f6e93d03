#include "AppShell/Windows/SmallWindow.h"

#include "AppShell/Windows/MainWindow.h"
#include "AppShell/Windows/TopicWindow.h"
#include "AppShell/Windows/WindowFrameAutosave.h"
#include "PaneUI/Widgets/WindowPlacement.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>

namespace zorvik::appshell::SmallWindow {

namespace {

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
    if (restored) paneui::WindowPlacement::markPlaced(window);
    return restored;
}

void repairCollapsedFrame(QWidget& window, int minimumWidth, int minimumHeight) {
    if (window.height() >= 100) return;
    const QSize fitting = window.layout() ? window.sizeHint() : QSize(0, 0);
    window.resize(std::max(minimumWidth, fitting.width()), std::max(minimumHeight, fitting.height()));
}

QRect centredFrame(const QSize& size, const QRect& over, const QRect& area) {
    return paneui::WindowPlacement::centredFrame(size, over, area);
}

void centre(QWidget& window) { paneui::WindowPlacement::centre(window, shownMainWindow(window)); }

void placeOnce(QWidget& window) { paneui::WindowPlacement::placeOnce(window, shownMainWindow(window)); }

void bringToFront(QWidget& window) {
    if (auto* topic = qobject_cast<TopicWindow*>(&window)) topic->rememberOpener(QApplication::activeWindow());
    placeOnce(window);
    window.show();
    window.raise();
    window.activateWindow();
}

}  // namespace zorvik::appshell::SmallWindow
