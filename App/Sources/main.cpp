// The application's entry: the Qt application, the start-up sequence and the event loop.

#include "App/Lifecycle/AppDelegate.h"
#include "PaneUI/Concurrency/QtMainQueue.h"
#include "PaneUI/Themes/SymbolImages.h"
#include "Platform/HeapPolicy.h"

#include <QApplication>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <utility>

int main(int argc, char** argv) {
    zorvik::platform::applyHeapPolicy();

    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
        std::fputs("zorvik: no display (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                   "Run it on a desktop, or without one under a virtual display: xvfb-run -a zorvik\n",
                   stderr);
        return 1;
    }
    QApplication application(argc, argv);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Zorvik"));
    QGuiApplication::setDesktopFileName(QStringLiteral("zorvik"));
    zorvik::paneui::SymbolImages::installIconThemeFallback();

    zorvik::paneui::QtMainQueue mainQueue;
    zorvik::app::AppDelegate::Options options;
    options.mainQueue = &mainQueue;
    zorvik::app::AppDelegate delegate(std::move(options));
    delegate.applicationDidFinishLaunching();
    return QApplication::exec();
}
