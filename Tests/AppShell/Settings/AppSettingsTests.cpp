#include "AppShell/Settings/AppSettings.h"
#include "Platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace ZORVIK_UNITY_ID {

namespace fs = std::filesystem;
using zorvik::appshell::AppSettings;
using zorvik::filekitcore::ConflictKind;
using zorvik::filekitcore::Verdict;
using zorvik::paneui::ThemeAccentSource;
using zorvik::paneui::ThemeID;
using zorvik::platform::DefaultsDictionary;
using zorvik::platform::UserDefaults;

class AppSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zorvik-settings-XXXXXX";
        folder = ::mkdtemp(pattern);
        defaults.emplace(UserDefaults::open(folder / "defaults.json").value());
    }
    void TearDown() override { fs::remove_all(folder); }

    fs::path folder;
    std::optional<UserDefaults> defaults;
};

TEST_F(AppSettingsTest, DefaultsOfAnEmptyStore) {
    AppSettings settings(*defaults);
    EXPECT_TRUE(settings.functionBarVisible());
    EXPECT_FALSE(settings.onboardingShown());
    EXPECT_TRUE(settings.showsTooltips());
    EXPECT_TRUE(settings.remembersVisitedFolders());
    EXPECT_FALSE(settings.ejectsZorvikMountsOnQuit());
    EXPECT_EQ(settings.theme(), ThemeID::system);
    EXPECT_EQ(settings.themeAccent(), ThemeAccentSource::theme);
    EXPECT_TRUE(settings.conflictPresets().empty());
    EXPECT_EQ(settings.operationDefaults(), zorvik::commands::OperationDefaults());
}

TEST_F(AppSettingsTest, StoredValuesAreReadLeniently) {
    ASSERT_TRUE(defaults->set("functionBarVisible", "NO"));
    ASSERT_TRUE(defaults->set("undoCaptures", false));
    ASSERT_TRUE(defaults->set("onboardingShown", "YES"));
    ASSERT_TRUE(defaults->set("ejectsZorvikMountsOnQuit", 1));
    ASSERT_TRUE(defaults->set("theme", "Nord"));
    ASSERT_TRUE(defaults->set("themeAccent", "System"));
    ASSERT_TRUE(defaults->set("conflictPresets", DefaultsDictionary{{"fileCollision", "skip"},
                                                                    {"noSuchKind", "skip"},
                                                                    {"sameFile", "retry"},
                                                                    {"identicalFile", "merge"}}));
    AppSettings settings(*defaults);
    EXPECT_TRUE(settings.functionBarVisible());
    EXPECT_TRUE(settings.onboardingShown());
    EXPECT_TRUE(settings.ejectsZorvikMountsOnQuit());
    EXPECT_EQ(settings.theme(), ThemeID::system);
    EXPECT_EQ(settings.themeAccent(), ThemeAccentSource::theme);
    EXPECT_EQ(settings.conflictPresets(), (AppSettings::Presets{{ConflictKind::fileCollision, Verdict::skip()}}));
    const auto operation = settings.operationDefaults();
    EXPECT_FALSE(operation.undoPolicy.captures);
    EXPECT_EQ(operation.presets, settings.conflictPresets());
    EXPECT_EQ(operation.unattendedPresets, zorvik::commands::OperationDefaults().unattendedPresets);
    // Read leniently, left as stored.
    EXPECT_EQ(defaults->string("functionBarVisible"), "NO");

    ASSERT_TRUE(defaults->set("conflictPresets", DefaultsDictionary{{"fileCollision", "skip"}, {"directoryCollision", 3}}));
    EXPECT_TRUE(AppSettings(*defaults).conflictPresets().empty());
}

TEST_F(AppSettingsTest, EveryAssignmentWritesAndOnlyChangesNotify) {
    AppSettings settings(*defaults);
    std::vector<std::string> changed;
    auto subscription = settings.changed().subscribe([&](std::string_view key) { changed.emplace_back(key); });

    settings.setFunctionBarVisible(true);  // unchanged: written, not announced
    settings.setShowsTooltips(false);
    settings.setTheme(ThemeID::nord);
    settings.setConflictPresets({{ConflictKind::directoryCollision, Verdict::merge()},
                                 {ConflictKind::fileCollision, Verdict::merge()},
                                 {ConflictKind::sameFile, Verdict::retry()}});
    EXPECT_EQ(changed, (std::vector<std::string>{"showsTooltips", "theme", "conflictPresets"}));
    EXPECT_EQ(defaults->boolValue("functionBarVisible"), true);
    EXPECT_EQ(defaults->string("theme"), "nord");
    EXPECT_EQ(defaults->dictionary("conflictPresets"), (DefaultsDictionary{{"directoryCollision", "merge"}}));

    UserDefaults reread = UserDefaults::open(folder / "defaults.json").value();
    AppSettings again(reread);
    EXPECT_FALSE(again.showsTooltips());
    EXPECT_EQ(again.theme(), ThemeID::nord);
    EXPECT_EQ(again.conflictPresets(), (AppSettings::Presets{{ConflictKind::directoryCollision, Verdict::merge()}}));
}

}  // namespace ZORVIK_UNITY_ID

namespace ZORVIK_UNITY_ID {

TEST_F(AppSettingsTest, ToolbarSettingsReadStrictlyAndNotifyOnChangeOnly) {
    using zorvik::platform::DefaultsArray;
    {
        // A list with anything but texts counts as empty; a non-boolean shown state as the default.
        ASSERT_TRUE(defaults->set("toolbarHiddenItems", DefaultsArray{"copy", std::int64_t{3}}));
        ASSERT_TRUE(defaults->set("toolbarVisible", "NO"));
        AppSettings settings(*defaults);
        EXPECT_TRUE(settings.toolbarHiddenItems().empty());
        EXPECT_TRUE(settings.toolbarVisible());
    }
    ASSERT_TRUE(defaults->set("toolbarHiddenItems", DefaultsArray{"copy", "tape"}));
    AppSettings settings(*defaults);
    EXPECT_EQ(settings.toolbarHiddenItems(), (std::vector<std::string>{"copy", "tape"}));
    std::vector<std::string> heard;
    auto watch = settings.changed().subscribe([&](std::string_view key) { heard.emplace_back(key); });
    ASSERT_TRUE(defaults->remove("toolbarHiddenItems"));
    settings.setToolbarHiddenItems({"copy", "tape"});  // equal: written, nobody told
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(defaults->array("toolbarHiddenItems")->size(), 2U);
    settings.setToolbarHiddenItems({"tape"});
    settings.setToolbarVisible(false);
    EXPECT_EQ(heard, (std::vector<std::string>{"toolbarHiddenItems", "toolbarVisible"}));
    EXPECT_EQ(defaults->boolValue("toolbarVisible"), false);
}

}  // namespace ZORVIK_UNITY_ID
