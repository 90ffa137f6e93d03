// The application's entry: the single-instance election, the Qt application, the start-up
// sequence and the event loop.

#include "App/Lifecycle/AppDelegate.h"
#include "App/Lifecycle/StartWarmup.h"
#include "App/Lifecycle/AppLifecycle.h"
#include "App/UITest/UITestLaunch.h"
#include "AppShell/Lifecycle/SingleInstance.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "PaneUI/Concurrency/QtMainQueue.h"
#include "PaneUI/Themes/ApplicationLocale.h"
#include "PaneUI/Themes/SymbolImages.h"
#include "PaneUI/Widgets/ItemViewAccessible.h"
#include "Platform/HeapPolicy.h"
#include "Platform/LocalTimeZone.h"
#include "Platform/ResourceFolder.h"

#include <QApplication>
#include <QGuiApplication>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace {

std::string workingDirectory() {
    char* cwd = ::getcwd(nullptr, 0);
    if (cwd == nullptr) return "/";
    std::string result(cwd);
    std::free(cwd);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    zorvik::platform::applyHeapPolicy();
    zorvik::platform::pinLocalTimeZone();

    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (std::ranges::find(arguments, "--version") != arguments.end()) {
        std::printf("zorvik %s\n", ZORVIK_VERSION);
        return 0;
    }
    // The preview's player plays through GStreamer unless the user chose another media backend;
    // set while the process has one thread, long before the application object reads it.
    ::setenv("QT_MEDIA_BACKEND", "gstreamer", 0);
    // The UI-test host mode comes only from our own arguments, while the process has one thread:
    // the home is admitted (78 when refused) and every user location moves into it, so the instance
    // socket below is the test home's and a test instance never meets the user's one.
    std::shared_ptr<const zorvik::app::UITestLaunch> testLaunch;
    if (zorvik::app::UITestLaunch::requested(arguments)) {
        auto launch = std::make_shared<zorvik::app::UITestLaunch>(zorvik::app::UITestLaunch::admit(arguments));
        launch->enterEnvironment();
        testLaunch = std::move(launch);
    }
    // Decided before any GUI exists: a later start hands its paths to the running instance and ends.
    // The test switches and their values are never paths to open.
    auto decided = zorvik::appshell::SingleInstance::decide(zorvik::appshell::SingleInstance::urlsFromArguments(
        zorvik::app::UITestLaunch::withoutSwitches(arguments), workingDirectory()));
    if (const int* status = std::get_if<int>(&decided)) return *status;

    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
        // Named by its own path: the staged program is not on the PATH.
        const std::string self =
            zorvik::platform::ResourceFolder::liveExecutablePath()().value_or(argc > 0 ? argv[0] : "zorvik");
        std::fprintf(stderr,
                     "zorvik: no display (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                     "Run it on a desktop, or without one under a virtual display: xvfb-run -a %s\n",
                     self.c_str());
        return 1;
    }
    // The desktop's contrast is read on a thread of its own from here, while the toolkit starts.
    auto warmup = std::make_shared<zorvik::app::StartWarmup>(testLaunch == nullptr);
    QApplication application(argc, argv);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Zorvik"));
    QGuiApplication::setDesktopFileName(QStringLiteral("zorvik"));
    // German dates, numbers and Qt dialogs whatever LANG says; without Qt's German texts the
    // dialogs stay English, which is survivable.
    zorvik::paneui::installApplicationLocale();
    zorvik::paneui::SymbolImages::installIconThemeFallback();
    // Before the first window: every item view answers screen readers through our own interfaces.
    zorvik::paneui::installItemViewAccessibility();

    zorvik::paneui::QtMainQueue mainQueue;
    zorvik::app::AppLifecycle lifecycle(std::move(std::get<zorvik::appshell::SingleInstance::Holder>(decided)),
                                        mainQueue, zorvik::filekitcore::WorkerPool::general());
    zorvik::app::AppDelegate::Options options;
    options.mainQueue = &mainQueue;
    options.quit = [&lifecycle] { lifecycle.requestQuit(); };
    options.testLaunch = testLaunch;
    options.warmup = warmup;
    zorvik::app::AppDelegate delegate(std::move(options));
    lifecycle.sweepListInbox();
    delegate.applicationDidFinishLaunching();
    lifecycle.launched(delegate);
    return QApplication::exec();
}
