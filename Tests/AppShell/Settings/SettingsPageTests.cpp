#include "AppShell/Settings/AppSettings.h"
#include "AppShell/Settings/AppearancePageModel.h"
#include "AppShell/Settings/SettingsPage.h"
#include "AppShell/Theme/ThemeRevision.h"
#include "Platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace ZORVIK_UNITY_ID {

namespace fs = std::filesystem;
using zorvik::appshell::AppearancePageModel;
using zorvik::appshell::AppSettings;
using zorvik::appshell::SettingsPage;
using zorvik::appshell::ThemeRevision;
using zorvik::paneui::ThemeAccentSource;
using zorvik::paneui::ThemeContext;
using zorvik::paneui::ThemeID;
using zorvik::platform::UserDefaults;
namespace Pages = zorvik::appshell::SettingsPages;

TEST(SettingsPages, VisibilityResolutionAndNames) {
    using enum SettingsPage;
    EXPECT_EQ(Pages::visible(false), (std::vector{general, appearance, files, keyboard, terminal, preview}));
    EXPECT_EQ(Pages::visible(true), (std::vector{general, appearance, files, keyboard, terminal, preview, updates}));
    EXPECT_EQ(Pages::resolved(updates, false), general);
    EXPECT_EQ(Pages::resolved(updates, true), updates);
    EXPECT_EQ(Pages::resolved(files, false), files);
    for (const auto page : Pages::allPages) {
        EXPECT_EQ(Pages::page(Pages::rawName(page)), page);
        EXPECT_EQ(Pages::paneIdentifier(page), "zorv.settings.pane." + std::string(Pages::rawName(page)));
        EXPECT_FALSE(Pages::controlKeys(page).empty());
    }
    EXPECT_EQ(Pages::accessibilityIdentifier(keyboard), "zorv.settings.page.keyboard");
    EXPECT_EQ(Pages::title(updates), "Aktualisierungen");
    EXPECT_EQ(Pages::controlKeys(terminal).back(), "Alt-Taste als Meta-Taste");
    EXPECT_FALSE(Pages::page("Files"));
    EXPECT_FALSE(Pages::page(""));
}

class AppearancePageModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zorvik-appearance-XXXXXX";
        folder = ::mkdtemp(pattern);
        defaults.emplace(UserDefaults::open(folder / "defaults.json").value());
        settings.emplace(*defaults);
    }
    void TearDown() override {
        settings.reset();
        fs::remove_all(folder);
    }

    fs::path folder;
    std::optional<UserDefaults> defaults;
    std::optional<AppSettings> settings;
    ThemeRevision revision;
    bool contrast = false;
};

TEST_F(AppearancePageModelTest, TheSystemThemeShowsTheSystemAccentAndKeepsTheStoredOne) {
    AppearancePageModel model(*settings, revision, [this] { return contrast; });
    EXPECT_EQ(model.shownAccentSource(), ThemeAccentSource::system);
    model.chooseAccent(ThemeAccentSource::system);
    model.chooseAccent(ThemeAccentSource::theme);
    EXPECT_FALSE(defaults->get("themeAccent"));
    settings->setTheme(ThemeID::nord);
    EXPECT_EQ(model.shownAccentSource(), ThemeAccentSource::theme);
}

TEST_F(AppearancePageModelTest, AnOtherThemeTakesAPickedAccentOnlyWhenItDiffers) {
    settings->setTheme(ThemeID::nord);
    settings->setThemeAccent(ThemeAccentSource::system);
    ASSERT_TRUE(defaults->remove("themeAccent"));
    AppearancePageModel model(*settings, revision, [this] { return contrast; });
    int heard = 0;
    auto watch = settings->changed().subscribe([&](std::string_view) { ++heard; });
    model.chooseAccent(ThemeAccentSource::system);
    EXPECT_FALSE(defaults->get("themeAccent"));
    model.chooseAccent(ThemeAccentSource::theme);
    EXPECT_EQ(settings->themeAccent(), ThemeAccentSource::theme);
    EXPECT_EQ(defaults->string("themeAccent"), "theme");
    EXPECT_EQ(heard, 1);
}

TEST_F(AppearancePageModelTest, TilesUseTheirOwnThemeAndReadContrastAtEveryCall) {
    settings->setThemeAccent(ThemeAccentSource::system);
    contrast = true;
    AppearancePageModel model(*settings, revision, [this] { return contrast; });
    EXPECT_EQ(model.tileContexts(ThemeID::warm),
              (AppearancePageModel::TileContexts{ThemeContext{ThemeID::warm, false, true, ThemeAccentSource::system},
                                                 ThemeContext{ThemeID::warm, true, true, ThemeAccentSource::system}}));
    settings->setThemeAccent(ThemeAccentSource::theme);
    EXPECT_EQ(model.tileContexts(ThemeID::system).light.accentSource, ThemeAccentSource::system);
    // The system theme chosen: the other tiles still show the stored accent.
    EXPECT_EQ(model.tileContexts(ThemeID::graphit).dark.accentSource, ThemeAccentSource::theme);
    contrast = false;
    EXPECT_FALSE(model.tileContexts(ThemeID::graphit).light.increaseContrast);
}

}  // namespace ZORVIK_UNITY_ID
