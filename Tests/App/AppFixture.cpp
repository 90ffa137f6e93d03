#include "App/AppFixture.h"

#include "AppShell/Lifecycle/SingleInstance.h"
#include "AppShell/Lifecycle/TerminationCoordinator.h"
#include "AppShell/Windows/MainWindow.h"
#include "PaneUI/Window/DualPaneViewController.h"
#include "Platform/UserDefaults.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTest>

#include <fstream>
#include <variant>

namespace zorvik::apptests {

namespace fs = std::filesystem;

AppFixture::AppFixture(std::string prefix, const std::string& workerName)
    : prefix_(std::move(prefix)), workers(workerName, 4) {}

void AppFixture::SetUp() {
    auto made = makeTemporaryHome(prefix_);
    root = made.root;
    home = made.home;
    variables = std::move(made.variables);
    env = environmentOf(variables);
}

void AppFixture::TearDown() {
    if (lifecycle && delegate) quitAndWait();
    endApp();
    QCoreApplication::processEvents();
    fs::remove_all(root);
}

void AppFixture::markOnboardingShown() {
    auto defaults = platform::UserDefaults::openStandard(env);
    ASSERT_TRUE(defaults.has_value());
    ASSERT_TRUE(defaults->set("onboardingShown", true));
}

void AppFixture::launch(app::AppDelegate::Options options) {
    auto decided = appshell::SingleInstance::decide({}, env);
    ASSERT_TRUE(std::holds_alternative<appshell::SingleInstance::Holder>(decided));
    lifecycle = std::make_unique<app::AppLifecycle>(std::move(std::get<appshell::SingleInstance::Holder>(decided)),
                                                    queue, workers, env);
    options.env = env;
    options.mainQueue = &queue;
    options.workers = &workers;
    if (!options.quit) options.quit = [this] { lifecycle->requestQuit(); };
    delegate = std::make_unique<app::AppDelegate>(std::move(options));
    delegate->applicationDidFinishLaunching();
    lifecycle->launched(*delegate);
    ASSERT_TRUE(delegate->mainWindow() && delegate->windowContent());
}

void AppFixture::showActive(int width, int height) {
    auto* window = delegate->mainWindow();
    window->resize(width, height);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

bool AppFixture::quitAndWait(std::chrono::seconds limit) {
    lifecycle->requestQuit();
    return eventsUntil(
        [&] {
            const auto& steps = lifecycle->coordinator()->lastQuitSteps();
            return !steps.empty() && steps.back() == "total";
        },
        limit);
}

void AppFixture::endApp(std::chrono::seconds settle) {
    if (delegate) settleResolutions(*delegate, settle);
    lifecycle.reset();
    endApplication(delegate);
}

void ShownAppFixture::press(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    if (QApplication::activeModalWidget() == nullptr && !QApplication::focusWidget()) {
        delegate->mainWindow()->activateWindow();
        (void)QTest::qWaitForWindowActive(delegate->mainWindow());
        delegate->windowContent()->focusActivePane();
    }
    QWidget* target = QApplication::focusWidget();
    if (!target) target = delegate->mainWindow();
    QTest::keyClick(target, key, modifiers);
    QCoreApplication::processEvents();
}

void AppFixture::write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace zorvik::apptests
