#include "AppShell/Onboarding/OnboardingWindowController.h"

#include "AppShell/Settings/AppSettings.h"
#include "AppShell/Windows/TopicWindow.h"
#include "PaneUI/Support/Screenshots.h"
#include "Platform/UserDefaults.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

class OnboardingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        auto opened = platform::UserDefaults::open(folder.path().toStdString() + "/defaults.json");
        ASSERT_TRUE(opened.has_value());
        defaults.emplace(std::move(*opened));
        settings.emplace(*defaults);
    }

    QTemporaryDir folder;
    std::optional<platform::UserDefaults> defaults;
    std::optional<AppSettings> settings;
};

TEST_F(OnboardingTest, EveryWayOfClosingMarksTheWindowShown) {
    const std::vector<std::pair<const char*, std::function<void(OnboardingWindowController&)>>> ways{
        {"Später", [](OnboardingWindowController& c) { QTest::mouseClick(c.laterButton(), Qt::LeftButton); }},
        {"Los geht's", [](OnboardingWindowController& c) { QTest::mouseClick(c.startButton(), Qt::LeftButton); }},
        {"Return", [](OnboardingWindowController& c) { QTest::keyClick(c.window(), Qt::Key_Return); }},
        {"close button", [](OnboardingWindowController& c) { c.window()->close(); }},
        {"Ctrl+W", [](OnboardingWindowController& c) { QTest::keyClick(c.window(), Qt::Key_W, Qt::ControlModifier); }},
    };
    for (const auto& [name, close] : ways) {
        settings->setOnboardingShown(false);
        OnboardingWindowController controller(*settings, "Onboarding", &*defaults);
        controller.showIfNeeded();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window())) << name;
        close(controller);
        EXPECT_FALSE(controller.window()->isVisible()) << name;
        EXPECT_TRUE(settings->onboardingShown()) << name;
        EXPECT_EQ(defaults->boolValue("onboardingShown"), true) << name;
    }
}

TEST_F(OnboardingTest, ShowsItselfOnlyUntilClosedButTheMenuShowsItAgain) {
    OnboardingWindowController controller(*settings, "Onboarding", &*defaults);
    EXPECT_EQ(controller.window()->windowTitle(), "Berechtigungen & Zugriff");
    EXPECT_EQ(controller.window()->helpTopic(), HelpTopic::permissions);
    controller.showIfNeeded();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
    paneui::testing::saveScreenshot(controller.window()->grab().toImage(), "onboarding-window");
    controller.window()->close();

    controller.showIfNeeded();
    EXPECT_FALSE(controller.window()->isVisible());
    controller.show();
    EXPECT_TRUE(controller.window()->isVisible());
    controller.window()->close();
}

TEST_F(OnboardingTest, CollapsedFrameComesBackUsableAndFramesAreKept) {
    {
        OnboardingWindowController controller(*settings, "Onboarding", &*defaults);
        controller.window()->setGeometry(40, 50, 530, 60);
        controller.show();
        EXPECT_GE(controller.window()->width(), 520);
        EXPECT_GE(controller.window()->height(), 480);
        controller.window()->setGeometry(40, 50, 600, 500);
        controller.window()->close();
    }
    OnboardingWindowController again(*settings, "Onboarding", &*defaults);
    EXPECT_EQ(again.window()->size(), QSize(600, 500));
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
