#include "AppShell/Help/AuxiliaryWindows.h"
#include "Support/BuildPaths.h"

#include "AppShell/About/AboutWindowController.h"
#include "AppShell/About/LicensesWindowController.h"
#include "AppShell/Help/HelpWindowController.h"
#include "AppShell/Menu/MainMenu.h"
#include "AppShell/Onboarding/OnboardingWindowController.h"
#include "AppShell/Settings/AppSettings.h"
#include "AppShell/Windows/TopicWindow.h"
#include "Platform/Log.h"
#include "Platform/UserDefaults.h"

#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include <filesystem>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

class AuxiliaryWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        defaults.emplace(platform::UserDefaults::inMemory());
        settings.emplace(*defaults);
    }

    std::unique_ptr<AuxiliaryWindows> make(std::string resources) {
        return std::make_unique<AuxiliaryWindows>(
            AuxiliaryWindows::Config{std::move(resources), &*settings, &*defaults, [](const QUrl&) {}});
    }

    std::optional<platform::UserDefaults> defaults;
    std::optional<AppSettings> settings;
};

TEST_F(AuxiliaryWindowsTest, AnIndexThatCannotLoadIsLoggedAndTriedAgainOnTheNextRequest) {
    QTemporaryDir resources;
    std::vector<std::string> lines;
    const platform::LogCapture capture([&](const platform::LogLine& line) { lines.push_back(line.message); });
    auto windows = make(resources.path().toStdString());
    MainMenu::Actions actions;
    windows->wire(actions);

    actions.openHelp(HelpTopic::keys, std::nullopt);
    EXPECT_EQ(windows->help(), nullptr);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Hilfe-Index nicht ladbar: Ressource fehlt: help/index.json");

    std::filesystem::copy(std::string(ZORVIK_STAGED_RESOURCES) + "/help", resources.path().toStdString() + "/help",
                          std::filesystem::copy_options::recursive);
    actions.openHelp(HelpTopic::batchRename, std::nullopt);
    ASSERT_NE(windows->help(), nullptr);
    EXPECT_EQ(windows->help()->selectedChapterID(), "batch-rename");
    EXPECT_EQ(windows->help()->loadedURL().fragment(), "platzhalter");
    HelpWindowController* first = windows->help();
    actions.openHelp(HelpTopic::keys, std::nullopt);
    EXPECT_EQ(windows->help(), first);
    EXPECT_EQ(windows->help()->selectedChapterID(), "keys");
    first->window()->close();
}

TEST_F(AuxiliaryWindowsTest, AboutAndLicencesAreBuiltOnceAndShownAgain) {
    auto windows = make(ZORVIK_STAGED_RESOURCES);
    MainMenu::Actions actions;
    windows->wire(actions);
    actions.openAbout();
    actions.openAbout();
    ASSERT_NE(windows->about(), nullptr);
    EXPECT_TRUE(windows->about()->window()->isVisible());
    QTest::mouseClick(windows->about()->licensesButton(), Qt::LeftButton);
    LicensesWindowController* licences = windows->licenses();
    ASSERT_NE(licences, nullptr);
    licences->window()->close();
    QTest::mouseClick(windows->about()->licensesButton(), Qt::LeftButton);
    EXPECT_EQ(windows->licenses(), licences);
    EXPECT_TRUE(licences->window()->isVisible());
    licences->window()->close();
    windows->about()->window()->close();
}

TEST_F(AuxiliaryWindowsTest, FirstRunWindowOpensAtStartOnlyUntilClosedAndFromTheMenuAlways) {
    auto windows = make(ZORVIK_STAGED_RESOURCES);
    MainMenu::Actions actions;
    windows->wire(actions);
    windows->showOnboardingIfNeeded();
    ASSERT_NE(windows->onboarding(), nullptr);
    ASSERT_TRUE(windows->onboarding()->window()->isVisible());
    QTest::mouseClick(windows->onboarding()->laterButton(), Qt::LeftButton);
    EXPECT_TRUE(settings->onboardingShown());

    auto nextRun = make(ZORVIK_STAGED_RESOURCES);
    nextRun->showOnboardingIfNeeded();
    EXPECT_TRUE(nextRun->onboarding() == nullptr || !nextRun->onboarding()->window()->isVisible());
    MainMenu::Actions menu;
    nextRun->wire(menu);
    menu.openOnboarding();
    ASSERT_NE(nextRun->onboarding(), nullptr);
    EXPECT_TRUE(nextRun->onboarding()->window()->isVisible());
    nextRun->onboarding()->window()->close();
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
