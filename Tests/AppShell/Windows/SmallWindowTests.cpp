// Where the small windows open: over the main window the first time, where they were last placed
// afterwards.

#include "AppShell/About/AboutWindowController.h"
#include "AppShell/About/LicensesWindowController.h"
#include "AppShell/Windows/MainWindow.h"
#include "AppShell/Windows/SmallWindow.h"
#include "AppShell/Windows/TopicWindow.h"
#include "AppShell/Windows/WindowFrameAutosave.h"
#include "PaneUI/Support/Screenshots.h"
#include "PaneUI/Themes/ThemeAppearance.h"
#include "Platform/UserDefaults.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

TEST(SmallWindowPlacement, CentredFramesStayOnTheFreeArea) {
    const QRect area(0, 0, 1000, 800);
    struct Case {
        const char* what;
        QSize size;
        QRect over;
        QRect expected;
    };
    const Case cases[] = {
        {"over the middle", {400, 300}, {100, 100, 800, 600}, {300, 250, 400, 300}},
        {"over a window near the right edge", {400, 300}, {700, 100, 300, 200}, {600, 50, 400, 300}},
        {"over a window above the top", {400, 300}, {100, -300, 400, 300}, {100, 0, 400, 300}},
        {"larger than the area", {1200, 900}, {0, 0, 1000, 800}, {0, 0, 1200, 900}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SmallWindow::centredFrame(c.size, c.over, area), c.expected);
    }
    EXPECT_EQ(SmallWindow::centredFrame({100, 100}, {0, 0, 300, 300}, QRect()), QRect(100, 100, 100, 100));
}

class SmallWindowOverMain : public ::testing::Test {
protected:
    MainWindow main;
    QRect screen = QGuiApplication::primaryScreen()->availableGeometry();

    void SetUp() override {
        // Off the screen's centre, so that centring on the screen would not pass for centring on it.
        main.setGeometry(screen.x() + 10, screen.y() + 10, screen.width() * 3 / 4, screen.height() * 3 / 4);
        main.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    }
    // The main window with the other window drawn where it stands, for a person to look at.
    QImage picture(QWidget& window) {
        const QRect both = main.frameGeometry().united(window.frameGeometry());
        QImage sheet(both.size(), QImage::Format_ARGB32);
        sheet.fill(QColor(90, 90, 96));
        QPainter painter(&sheet);
        painter.drawImage(main.geometry().topLeft() - both.topLeft(), main.grab().toImage());
        painter.drawImage(window.geometry().topLeft() - both.topLeft(), window.grab().toImage());
        painter.setPen(QColor(40, 40, 40));
        painter.drawRect(QRect(window.geometry().topLeft() - both.topLeft(), window.size()).adjusted(0, 0, -1, -1));
        return sheet;
    }
};

TEST_F(SmallWindowOverMain, AboutAndLicencesOpenCentredOverTheMainWindow) {
    for (const bool dark : {false, true}) {
        paneui::setDesktopPrefersDark(dark);
        AboutWindowController about([] {}, "About", [](const QUrl&) {}, {});
        about.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(about.window()));
        const QPoint offset = about.window()->frameGeometry().center() - main.frameGeometry().center();
        EXPECT_LE(offset.manhattanLength(), 6) << offset.x() << "," << offset.y();  // the frame's edges
        paneui::testing::saveScreenshot(picture(*about.window()),
                                        QStringLiteral("about-over-main-") + (dark ? "dark" : "light"));
        about.window()->close();
    }
    paneui::setDesktopPrefersDark(std::nullopt);

    LicensesWindowController licences({}, "Licenses", {});
    licences.window()->setMinimumSize(0, 0);
    licences.window()->resize(400, 300);  // smaller than the main window, whatever the screen
    licences.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(licences.window()));
    const QPoint offset = licences.window()->frameGeometry().center() - main.frameGeometry().center();
    EXPECT_LE(offset.manhattanLength(), 6) << offset.x() << "," << offset.y();
    licences.window()->close();
}

TEST_F(SmallWindowOverMain, AWindowOpensWhereItWasLastPlaced) {
    auto defaults = platform::UserDefaults::inMemory();
    const QRect saved(screen.x() + 30, screen.y() + 40, 420, 400);
    ASSERT_TRUE(defaults.set(WindowFrameAutosave::key("About"), WindowFrameAutosave::encode(saved)));
    AboutWindowController::Options options;
    options.frames = &defaults;
    AboutWindowController about([] {}, "About", [](const QUrl&) {}, std::move(options));
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(about.window()));
    EXPECT_EQ(about.window()->geometry().topLeft(), saved.topLeft());

    // Moved by the user, closed and shown again: it stays where the user put it.
    about.window()->move(screen.x() + 200, screen.y() + 100);
    about.window()->close();
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(about.window()));
    EXPECT_EQ(about.window()->pos(), QPoint(screen.x() + 200, screen.y() + 100));
    about.window()->close();
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
