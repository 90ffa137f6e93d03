#include "AppShell/Settings/AppSettings.h"
#include "AppShell/Settings/SettingsCodec.h"
#include "PaneUI/Terminal/TerminalOptionKey.h"
#include "Platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>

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

namespace ZORVIK_UNITY_ID {

using zorvik::appshell::SettingsPage;
using zorvik::paneui::TerminalOptionKey;
using zorvik::platform::DefaultsArray;
using zorvik::platform::DefaultsValue;

// One row per setting: what an empty store gives, a stored value of the wrong kind (and what it
// reads as), a valid stored value (and what it reads as), and what an assignment writes.
struct SettingRow {
    std::string key;
    std::function<std::string(const AppSettings&)> read;  // the value, spelled for comparison
    std::string byDefault;
    DefaultsValue wrongKind;
    std::string readsWrongKindAs;
    DefaultsValue valid;
    std::string readsValidAs;
    std::function<void(AppSettings&)> assign;
    DefaultsValue written;
};

std::string text(bool value) { return value ? "true" : "false"; }
std::string text(double value) { return fmt::format("{}", value); }

std::vector<SettingRow> settingRows() {
    using S = AppSettings;
    auto boolean = [](std::string key, bool (S::*get)() const, void (S::*set)(bool), bool byDefault, bool lenient) {
        // A lenient read takes "YES" as true; a strict one ignores the text and keeps the default. The
        // assignment returns the setting to its default, which is written, not removed.
        return SettingRow{key, [get](const S& s) { return text((s.*get)()); }, text(byDefault), DefaultsValue("YES"),
                          text(lenient ? true : byDefault), DefaultsValue(!byDefault), text(!byDefault),
                          [set, byDefault](S& s) { (s.*set)(byDefault); }, DefaultsValue(byDefault)};
    };
    return {
        boolean("functionBarVisible", &S::functionBarVisible, &S::setFunctionBarVisible, true, false),
        boolean("toolbarVisible", &S::toolbarVisible, &S::setToolbarVisible, true, false),
        {"toolbarHiddenItems", [](const S& s) { return fmt::format("{}", fmt::join(s.toolbarHiddenItems(), ",")); }, "",
         DefaultsValue("copy"), "", DefaultsValue(DefaultsArray{"copy", "view"}), "copy,view",
         [](S& s) { s.setToolbarHiddenItems({"jobs"}); }, DefaultsValue(DefaultsArray{"jobs"})},
        boolean("undoCaptures", &S::undoCaptures, &S::setUndoCaptures, true, false),
        boolean("showsHiddenEntries", &S::showsHiddenEntries, &S::setShowsHiddenEntries, false, true),
        boolean("showsExtensionColumn", &S::showsExtensionColumn, &S::setShowsExtensionColumn, false, true),
        boolean("sizeInExactBytes", &S::sizeInExactBytes, &S::setSizeInExactBytes, false, true),
        boolean("remembersVisitedFolders", &S::remembersVisitedFolders, &S::setRemembersVisitedFolders, true, false),
        boolean("ejectsZorvikMountsOnQuit", &S::ejectsZorvikMountsOnQuit, &S::setEjectsZorvikMountsOnQuit, false, true),
        boolean("showsTooltips", &S::showsTooltips, &S::setShowsTooltips, true, false),
        boolean("searchAdvancedExpanded", &S::searchAdvancedExpanded, &S::setSearchAdvancedExpanded, false, true),
        boolean("previewWrapsLines", &S::previewWrapsLines, &S::setPreviewWrapsLines, true, false),
        boolean("previewHighlightsSyntax", &S::previewHighlightsSyntax, &S::setPreviewHighlightsSyntax, true, false),
        boolean("previewShowsDelimitedAsTable", &S::previewShowsDelimitedAsTable, &S::setPreviewShowsDelimitedAsTable,
                true, false),
        boolean("terminalDrawerVisible", &S::terminalDrawerVisible, &S::setTerminalDrawerVisible, false, true),
        {"terminalDrawerHeight", [](const S& s) { return text(s.terminalDrawerHeight()); }, "0", DefaultsValue("240"),
         "0", DefaultsValue(std::int64_t{300}), "300", [](S& s) { s.setTerminalDrawerHeight(-12.5); },
         DefaultsValue(-12.5)},
        {"terminalFontFamily", [](const S& s) { return s.terminalFontFamily(); }, "", DefaultsValue(3.0), "",
         DefaultsValue("DejaVu Sans Mono"), "DejaVu Sans Mono", [](S& s) { s.setTerminalFontFamily(""); },
         DefaultsValue("")},
        {"terminalFontSize", [](const S& s) { return text(s.terminalFontSize()); }, "13", DefaultsValue("14"), "13",
         DefaultsValue(30.0), "24", [](S& s) { s.setTerminalFontSize(8.999); }, DefaultsValue(9.0)},
        boolean("terminalLiveFollow", &S::terminalLiveFollow, &S::setTerminalLiveFollow, true, false),
        boolean("terminalServerFollow", &S::terminalServerFollow, &S::setTerminalServerFollow, true, false),
        {"terminalOptionAsMeta",
         [](const S& s) { return std::string(zorvik::paneui::rawValue(s.terminalOptionKey())); }, "both",
         DefaultsValue(std::int64_t{2}), "both", DefaultsValue("right"), "right",
         [](S& s) { s.setTerminalOptionKey(TerminalOptionKey::off); }, DefaultsValue("off")},
        {"theme", [](const S& s) { return std::string(zorvik::paneui::themeIDName(s.theme())); }, "system",
         DefaultsValue("Nord"), "system", DefaultsValue("graphit"), "graphit", [](S& s) { s.setTheme(ThemeID::warm); },
         DefaultsValue("warm")},
        {"themeAccent", [](const S& s) { return std::string(zorvik::paneui::accentSourceName(s.themeAccent())); },
         "theme", DefaultsValue("System"), "theme", DefaultsValue("system"), "system",
         [](S& s) { s.setThemeAccent(ThemeAccentSource::theme); }, DefaultsValue("theme")},
        {"settingsPage",
         [](const S& s) { return std::string(zorvik::appshell::SettingsPages::rawName(s.settingsPage())); }, "general",
         DefaultsValue("Files"), "general", DefaultsValue("terminal"), "terminal",
         [](S& s) { s.setSettingsPage(SettingsPage::updates); }, DefaultsValue("updates")},
        {"tooltipDelay", [](const S& s) { return text(s.tooltipDelay()); }, "0", DefaultsValue(true), "0",
         DefaultsValue(0.9), "0.8", [](S& s) { s.setTooltipDelay(1.75); }, DefaultsValue(1.5)},
        boolean("onboardingShown", &S::onboardingShown, &S::setOnboardingShown, false, true),
        {"conflictPresets",
         [](const S& s) {
             return s.conflictPresets().empty() ? std::string()
                                                : std::string(*s.conflictPresets().begin()->second.name());
         },
         "", DefaultsValue(DefaultsArray{"skip"}), "", DefaultsValue(DefaultsDictionary{{"fileCollision", "skip"}}),
         "skip",
         [](S& s) {
             s.setConflictPresets({{ConflictKind::invalidCharacter, Verdict::replaceInvalidChars()},
                                   {ConflictKind::fileCollision, Verdict::rename("b")}});
         },
         DefaultsValue(DefaultsDictionary{{"invalidCharacter", "replaceInvalidChars"}})},
    };
}

TEST_F(AppSettingsTest, EverySettingReadsItsDefaultAWrongKindAValueAndWritesItsForm) {
    for (const auto& row : settingRows()) {
        SCOPED_TRACE(row.key);
        fs::remove(folder / "defaults.json");
        defaults.emplace(UserDefaults::open(folder / "defaults.json").value());
        {
            AppSettings settings(*defaults);
            EXPECT_EQ(row.read(settings), row.byDefault);
            // Creation writes the migration's mark and nothing else.
            EXPECT_EQ(UserDefaults::readContents(folder / "defaults.json").value(),
                      (DefaultsDictionary{{"toolbarConfigurationImported", true}}));
        }
        ASSERT_TRUE(defaults->set(row.key, row.wrongKind));
        EXPECT_EQ(row.read(AppSettings(*defaults)), row.readsWrongKindAs);
        EXPECT_EQ(defaults->get(row.key), row.wrongKind);  // left as stored
        ASSERT_TRUE(defaults->set(row.key, row.valid));
        AppSettings settings(*defaults);
        EXPECT_EQ(row.read(settings), row.readsValidAs);
        std::vector<std::string> heard;
        auto watch = settings.changed().subscribe([&](std::string_view key) { heard.emplace_back(key); });
        row.assign(settings);
        // The drawer height is written at a pace: the flush puts it on disk.
        ASSERT_TRUE(defaults->flush());
        EXPECT_EQ(UserDefaults::open(folder / "defaults.json").value().get(row.key), row.written);
        EXPECT_EQ(heard, std::vector<std::string>{row.key});
        // The same value again: written again, nobody told.
        ASSERT_TRUE(defaults->remove(row.key));
        row.assign(settings);
        EXPECT_EQ(defaults->get(row.key), row.written);
        EXPECT_EQ(heard.size(), 1U);
    }
}

TEST(AppSettingsLimits, TooltipDelaySnapsToTheNearestChoiceAndFontSizeIsLimited) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<double, double>> delays{
        {-1, 0},     {0, 0},      {nan, 0},    {inf, 0},    {-inf, 0},   {0.1, 0.3},    {0.4, 0.3},
        {0.41, 0.5}, {0.65, 0.5}, {0.9, 0.8},  {1.25, 1.0}, {1.75, 1.5}, {1.8, 2.0},    {5, 2.0},
        {0.4 + 2e-10, 0.3},  // within 1e-9 of the tie: the smaller choice stays
        {0.4 + 2e-9, 0.5},   {1.25 - 1e-10, 1.0}, {1e-300, 0.3}};
    for (const auto& [given, expected] : delays) {
        EXPECT_EQ(AppSettings::clampedTooltipDelay(given), expected) << given;
    }
    const std::vector<std::pair<double, double>> sizes{{nan, 13}, {inf, 13}, {-inf, 13}, {1e308, 24}, {-3, 9},
                                                       {8.999, 9}, {12.5, 12.5}, {24, 24}, {30, 24}};
    for (const auto& [given, expected] : sizes) {
        EXPECT_EQ(AppSettings::clampedTerminalFontSize(given), expected) << given;
    }
}

TEST_F(AppSettingsTest, OutOfRangeStoredValuesStayUntilAssigned) {
    ASSERT_TRUE(defaults->set("terminalFontSize", std::int64_t{8}));
    ASSERT_TRUE(defaults->set("tooltipDelay", -1.0));
    AppSettings settings(*defaults);
    EXPECT_EQ(settings.terminalFontSize(), 9);
    EXPECT_EQ(settings.tooltipDelay(), 0);
    EXPECT_EQ(defaults->integer("terminalFontSize"), 8);
    EXPECT_EQ(defaults->doubleValue("tooltipDelay"), -1.0);
    std::vector<std::string> heard;
    auto watch = settings.changed().subscribe([&](std::string_view key) { heard.emplace_back(key); });
    settings.setTerminalFontSize(std::numeric_limits<double>::quiet_NaN());  // 13: a change from 9
    settings.setTooltipDelay(std::numeric_limits<double>::quiet_NaN());     // 0: no change, still written
    EXPECT_EQ(defaults->doubleValue("terminalFontSize"), 13.0);
    EXPECT_EQ(defaults->doubleValue("tooltipDelay"), 0.0);
    EXPECT_EQ(heard, std::vector<std::string>{"terminalFontSize"});
}

TEST_F(AppSettingsTest, ConflictPresetsAreFilteredEntryByEntry) {
    using Presets = AppSettings::Presets;
    const std::vector<std::pair<DefaultsDictionary, Presets>> cases{
        {{{"fileCollision", "skip"}, {"noSuchKind", "skip"}, {"sameFile", "retry"}, {"identicalFile", "merge"}},
         {{ConflictKind::fileCollision, Verdict::skip()}}},
        {{{"fileCollision", "skip"}, {"directoryCollision", std::int64_t{3}}}, {}},
        {{{"directoryCollision", "Merge"}, {"invalidCharacter", "cancel"}, {"caseFoldCollision", "autoRename"}},
         {{ConflictKind::caseFoldCollision, Verdict::autoRename()}}},
        {{{"fileCollision", "rename"}, {"identicalFile", "skipIdentical"}},
         {{ConflictKind::identicalFile, Verdict::skipIdentical()}}},
    };
    for (const auto& [stored, expected] : cases) {
        ASSERT_TRUE(defaults->set("conflictPresets", stored));
        EXPECT_EQ(AppSettings(*defaults).conflictPresets(), expected);
    }
}

TEST(SettingsCodecNames, EveryKindAndStorableVerdictRoundTrips) {
    namespace codec = zorvik::appshell::SettingsCodec;
    for (const auto kind : zorvik::filekitcore::allConflictKinds) {
        EXPECT_EQ(codec::kind(codec::name(kind)), kind);
    }
    for (const auto* name : {"cancel", "skip", "replace", "merge", "autoRename", "overwriteWhenOlder", "skipIdentical",
                             "retry", "replaceInvalidChars"}) {
        const auto verdict = codec::verdict(name);
        ASSERT_TRUE(verdict) << name;
        EXPECT_EQ(codec::name(*verdict), name);
    }
    EXPECT_FALSE(codec::name(Verdict::rename("x")));
    EXPECT_FALSE(codec::verdict("rename"));
    EXPECT_FALSE(codec::verdict("Skip"));
    EXPECT_FALSE(codec::kind("FileCollision"));
}

TEST_F(AppSettingsTest, AFailedWriteKeepsTheValueForTheRun) {
    defaults->setBeforeCommitHookForTesting([](const fs::path&) {
        return std::expected<void, zorvik::platform::DefaultsError>(
            std::unexpected(zorvik::platform::DefaultsError{zorvik::platform::DefaultsError::Kind::aborted, 0, {}}));
    });
    AppSettings settings(*defaults);
    settings.setTerminalFontFamily("Mono");
    settings.setTheme(ThemeID::nord);
    EXPECT_EQ(settings.terminalFontFamily(), "Mono");
    EXPECT_EQ(settings.theme(), ThemeID::nord);
    EXPECT_FALSE(UserDefaults::readContents(folder / "defaults.json").value().contains("theme"));
}

class ToolbarMigrationTest : public AppSettingsTest {
protected:
    static constexpr const char* recordKey = "NSToolbar Configuration quintaris.zorvik.main";
    static DefaultsDictionary oldRecord() {
        return {{"TB Item Identifiers", DefaultsArray{"quintaris.zorvik.toolbar.back", "NSToolbarSpaceItem",
                                                      "quintaris.zorvik.toolbar.forward", "quintaris.zorvik.toolbar.copy",
                                                      "quintaris.zorvik.toolbar.tape", "copy"}},
                {"TB Is Shown", std::int64_t{0}}};
    }
};

TEST_F(ToolbarMigrationTest, AnOldLayoutBecomesHiddenItemsOnce) {
    ASSERT_TRUE(defaults->set(recordKey, oldRecord()));
    {
        AppSettings settings(*defaults);
        EXPECT_EQ(settings.toolbarHiddenItems(),
                  (std::vector<std::string>{"search", "batchRename", "move", "delete", "jobs", "view"}));
        EXPECT_FALSE(settings.toolbarVisible());
        EXPECT_EQ(defaults->boolValue("toolbarConfigurationImported"), true);
        EXPECT_TRUE(defaults->dictionary(recordKey));  // the old record stays
        settings.setToolbarHiddenItems({});
        settings.setToolbarVisible(true);
    }
    // Marked: a second creation leaves what the user chose since.
    AppSettings again(*defaults);
    EXPECT_TRUE(again.toolbarHiddenItems().empty());
    EXPECT_TRUE(again.toolbarVisible());
}

TEST_F(ToolbarMigrationTest, WhatTheUserHasIsNeverOverwritten) {
    ASSERT_TRUE(defaults->set(recordKey, oldRecord()));
    ASSERT_TRUE(defaults->set("toolbarHiddenItems", DefaultsArray{"connect"}));
    AppSettings settings(*defaults);
    EXPECT_EQ(settings.toolbarHiddenItems(), std::vector<std::string>{"connect"});
    EXPECT_FALSE(settings.toolbarVisible());

    // A record whose identifiers are not all texts carries nothing over but the shown state.
    fs::remove(folder / "defaults.json");
    defaults.emplace(UserDefaults::open(folder / "defaults.json").value());
    auto record = oldRecord();
    record.insert_or_assign("TB Item Identifiers", DefaultsArray{"quintaris.zorvik.toolbar.back", std::int64_t{1}});
    record.insert_or_assign("TB Is Shown", true);
    ASSERT_TRUE(defaults->set(recordKey, record));
    AppSettings other(*defaults);
    EXPECT_FALSE(defaults->get("toolbarHiddenItems"));
    EXPECT_FALSE(defaults->get("toolbarVisible"));
    EXPECT_EQ(defaults->boolValue("toolbarConfigurationImported"), true);
}

}  // namespace ZORVIK_UNITY_ID
