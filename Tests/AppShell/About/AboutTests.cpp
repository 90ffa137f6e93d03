#include "AppShell/About/AboutWindowController.h"
#include "Support/BuildPaths.h"
#include "AppShell/About/LicensesWindowController.h"

#include "AppShell/Windows/TopicWindow.h"
#include "PaneUI/Support/Screenshots.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

AboutView::Info infoOf(std::map<std::string, nlohmann::json> values) {
    return [values = std::move(values)](std::string_view key) -> nlohmann::json {
        const auto found = values.find(std::string(key));
        return found == values.end() ? nlohmann::json() : found->second;
    };
}

TEST(AboutViewTest, VersionLineNeedsBothTexts) {
    EXPECT_EQ(AboutView::versionText(infoOf({{"shortVersion", "1.4.2"}, {"build", "317"}})), "Version 1.4.2 (317)");
    EXPECT_EQ(AboutView::versionText(infoOf({{"shortVersion", "2.0"}})), "");
    EXPECT_EQ(AboutView::versionText(infoOf({{"shortVersion", 2.0}, {"build", "1"}})), "");
    EXPECT_EQ(AboutView::versionText(infoOf({{"shortVersion", "2.0"}, {"build", 1}})), "");
    EXPECT_EQ(AboutView::copyrightText(infoOf({{"copyright", "© 2026"}})), "© 2026");
    EXPECT_EQ(AboutView::copyrightText(infoOf({{"copyright", 2026}})), "");
    // What this build recorded.
    EXPECT_TRUE(AboutView::versionText(AboutView::defaultInfo()).starts_with("Version "));
}

void writeLogo(const QString& path, const char* colour) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"40\"><rect width=\"100\" "
                          "height=\"40\" fill=\"") + colour + "\"/></svg>");
}

TEST(BrandingAssetTest, EachFoundVariantIsReadOnceAndMissingOnesAreLookedForAgain) {
    BrandingAsset::resetForTesting();
    QTemporaryDir resources;
    const std::string folder = resources.path().toStdString();
    EXPECT_FALSE(BrandingAsset::logo(false, folder).has_value());
    EXPECT_FALSE(BrandingAsset::logo(false, folder).has_value());
    EXPECT_EQ(BrandingAsset::diskReads(), 0);

    writeLogo(resources.path() + "/Branding/logo.svg", "black");
    writeLogo(resources.path() + "/Branding/logo-dark.svg", "white");
    for (int round = 0; round < 3; ++round) {
        EXPECT_TRUE(BrandingAsset::logo(false, folder).has_value());
        EXPECT_TRUE(BrandingAsset::logo(true, folder).has_value());
    }
    EXPECT_EQ(BrandingAsset::diskReads(), 2);
    BrandingAsset::resetForTesting();
}

TEST(AboutWindowTest, ShowsVersionRepairsACollapsedFrameAndOpensLicences) {
    BrandingAsset::resetForTesting();
    int licenceRequests = 0;
    AboutWindowController::Options options;
    options.info = infoOf({{"shortVersion", "1.4.2"}, {"build", "317"}, {"copyright", "© 2026 Die Zorvik-Entwickler"}});
    options.resources = std::string(ZORVIK_STAGED_RESOURCES);
    AboutWindowController about([&] { ++licenceRequests; }, "About", [](const QUrl&) {}, std::move(options));
    EXPECT_EQ(about.window()->windowTitle(), "Über Zorvik");
    EXPECT_EQ(about.window()->helpTopic(), HelpTopic::start);
    EXPECT_EQ(about.versionLabel()->text(), "Version 1.4.2 (317)");
    EXPECT_FALSE(about.logoLabel()->isVisibleTo(about.window()));  // no logo ships

    about.window()->resize(400, 50);
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(about.window()));
    EXPECT_GE(about.window()->width(), 400);
    EXPECT_GE(about.window()->height(), 380);
    about.window()->resize(420, 390);
    about.normalizeCollapsedFrame();
    EXPECT_EQ(about.window()->size(), QSize(420, 390));

    QTest::mouseClick(about.licensesButton(), Qt::LeftButton);
    QTest::mouseClick(about.licensesButton(), Qt::LeftButton);
    EXPECT_EQ(licenceRequests, 2);
    paneui::testing::saveScreenshot(about.window()->grab().toImage(), "about-window");
    about.window()->close();
}

TEST(LicensesTest, EveryListedEntryHasAText) {
    const std::optional<std::string> resources = std::string(ZORVIK_STAGED_RESOURCES);
    const auto entries = LicenseEntry::bundled(AppEdition::direct);
    ASSERT_FALSE(entries.empty());
    for (const LicenseEntry& entry : entries) {
        const auto text = entry.text(resources);
        ASSERT_TRUE(text.has_value()) << entry.title << ": no " << entry.resourceName << ".txt";
        EXPECT_GT(text->size(), 100u) << entry.title;
    }
}

TEST(LicensesTest, MissingOrNonUTF8TextsGiveEmptySections) {
    QTemporaryDir resources;
    QDir().mkpath(resources.path() + "/licenses");
    QFile bad(resources.path() + "/licenses/LICENSE-Bad.txt");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("Lizenz \xff\xfe kaputt");
    bad.close();
    QFile good(resources.path() + "/licenses/LICENSE-Good.txt");
    ASSERT_TRUE(good.open(QIODevice::WriteOnly));
    good.write("Erlaubt – alles.");
    good.close();

    const std::optional<std::string> folder = resources.path().toStdString();
    const std::vector<LicenseEntry> entries{{"Bad", "LICENSE-Bad"}, {"Missing", "LICENSE-Missing"}, {"Good", "LICENSE-Good"}};
    LicensesWindowController window(entries, "Licenses", [&](const LicenseEntry& e) { return e.text(folder); });
    EXPECT_EQ(window.titles(), (std::vector<std::string>{"Bad", "Missing", "Good"}));
    EXPECT_EQ(window.sections(), (std::vector<LicenseSection>{{"Bad", ""}, {"Missing", ""}, {"Good", "Erlaubt – alles."}}));
    EXPECT_EQ(window.window()->windowTitle(), "Lizenzen");

    LicensesWindowController empty({}, "Licenses", {});
    EXPECT_TRUE(empty.sections().empty());
}

TEST(LicensesTest, ShippedLicencesWindowPicture) {
    const std::optional<std::string> resources = std::string(ZORVIK_STAGED_RESOURCES);
    LicensesWindowController window(LicenseEntry::bundled(AppEdition::direct), "Licenses",
                                    [&](const LicenseEntry& e) { return e.text(resources); });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.window()));
    paneui::testing::saveScreenshot(window.window()->grab().toImage(), "licenses-window");
    window.window()->close();
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
