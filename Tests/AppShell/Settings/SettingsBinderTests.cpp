#include "AppShell/Settings/AppSettings.h"
#include "AppShell/Settings/SettingsBinder.h"
#include "AppShell/Theme/TooltipSwitch.h"
#include "Commands/Visits/VisitStore.h"
#include "Commands/Workspace/WorkspaceFixture.h"
#include "PaneUI/Terminal/TerminalOptionKey.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/Tooltips.h"
#include "PaneUI/Window/WindowSettingsHost.h"
#include "Platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace ZORVIK_UNITY_ID {

using zorvik::appshell::AppSettings;
using zorvik::appshell::SettingsBinder;
using zorvik::appshell::TooltipSwitch;
using zorvik::commands::SizeColumnStyle;
using zorvik::commands::VisitStorage;
using zorvik::commands::VisitStore;
using zorvik::paneui::TerminalOptionKey;
using zorvik::paneui::ThemeAccentSource;
using zorvik::paneui::ThemeID;
using zorvik::paneui::ThemeSeam;
using zorvik::paneui::ThemeSelection;
using zorvik::platform::UserDefaults;
namespace Tooltips = zorvik::paneui::Tooltips;
namespace ZorvikTheme = zorvik::paneui::ZorvikTheme;

// The window as the settings see it: records every call and, like the real controller, reports a
// change of the bar only when the visibility really changes.
class FakeSettingsHost final : public zorvik::paneui::WindowSettingsHost {
public:
    std::vector<std::string> calls;
    bool barVisible = true;
    std::function<void(bool)> onBar;
    std::function<void(bool)> onDrawer;
    std::function<void(double)> onHeight;

    void setFunctionBarVisible(bool visible) override {
        calls.push_back(fmt::format("bar {}", visible));
        if (barVisible == visible) return;
        barVisible = visible;
        if (onBar) onBar(visible);
    }
    void setPreviewWrapsLines(bool v) override { calls.push_back(fmt::format("wrap {}", v)); }
    void setPreviewHighlightsSyntax(bool v) override { calls.push_back(fmt::format("syntax {}", v)); }
    void setPreviewShowsDelimitedAsTable(bool v) override { calls.push_back(fmt::format("table {}", v)); }
    void setTerminalHeight(double v) override { calls.push_back(fmt::format("height {}", v)); }
    void setTerminalVisible(bool v) override { calls.push_back(fmt::format("drawer {}", v)); }
    void applyTerminalFontChange() override { calls.push_back("font"); }
    void setTerminalLiveFollow(bool v) override { calls.push_back(fmt::format("live {}", v)); }
    void setTerminalServerFollow(bool v) override { calls.push_back(fmt::format("server {}", v)); }
    void setTerminalOptionKey(TerminalOptionKey v) override {
        calls.push_back(fmt::format("meta {}", zorvik::paneui::rawValue(v)));
    }
    void resetColumnWidths() override { calls.push_back("columns"); }
    void reapplyAppearance() override { calls.push_back("appearance"); }
    void setOnFunctionBarVisibilityChange(std::function<void(bool)> h) override { onBar = std::move(h); }
    void setOnTerminalVisibilityChange(std::function<void(bool)> h) override { onDrawer = std::move(h); }
    void setOnTerminalHeightChange(std::function<void(double)> h) override { onHeight = std::move(h); }
};

class SettingsBinderTest : public zorvik::testsupport::WorkspaceFixture {
protected:
    void SetUp() override {
        savedTooltips = Tooltips::isEnabled();
        savedDelay = Tooltips::delay();
        savedSwitch = TooltipSwitch::shared().isEnabled();
        defaults.emplace(UserDefaults::open(temp.path() / "defaults.json").value());
        buildDefault();
        // A known terminal font, so that the first pass finds the stored one unchanged.
        ZorvikTheme::setTerminalFont(std::nullopt, AppSettings::defaultTerminalFontSize);
    }
    void TearDown() override {
        binder.reset();
        visits.reset();
        queue.drain();
        Tooltips::setEnabled(savedTooltips);
        Tooltips::refreshAll();
        Tooltips::setDelay(savedDelay);
        TooltipSwitch::shared().setEnabled(savedSwitch);
        ZorvikTheme::setTerminalFont(std::nullopt, AppSettings::defaultTerminalFontSize);
    }

    void bind(bool withHost = true) {
        settings = std::make_shared<AppSettings>(*defaults);
        SettingsBinder::Parts parts;
        parts.settings = settings;
        parts.workspace = store;
        if (withHost) parts.host = [this]() -> zorvik::paneui::WindowSettingsHost* { return windowGone ? nullptr : &host; };
        parts.themeSeam = &seam;
        parts.refreshAppearance = [this](ThemeSelection selection) { refreshes.push_back(selection); };
        parts.visits = visits;
        parts.main = &queue;
        binder = SettingsBinder::make(std::move(parts));
    }

    bool savedTooltips = true;
    double savedDelay = 0;
    bool savedSwitch = true;
    std::optional<UserDefaults> defaults;
    std::shared_ptr<AppSettings> settings;
    FakeSettingsHost host;
    bool windowGone = false;
    ThemeSeam seam;
    std::vector<ThemeSelection> refreshes;
    std::shared_ptr<VisitStore> visits;
    std::shared_ptr<SettingsBinder> binder;
};

TEST_F(SettingsBinderTest, TheFirstPassPushesEveryStoredSettingInOrder) {
    ASSERT_TRUE(defaults->set("theme", "nord"));
    ASSERT_TRUE(defaults->set("undoCaptures", false));
    ASSERT_TRUE(defaults->set("functionBarVisible", false));
    ASSERT_TRUE(defaults->set("previewHighlightsSyntax", false));
    ASSERT_TRUE(defaults->set("terminalDrawerHeight", 210.0));
    ASSERT_TRUE(defaults->set("terminalDrawerVisible", true));
    ASSERT_TRUE(defaults->set("terminalFontSize", 15.0));
    ASSERT_TRUE(defaults->set("terminalServerFollow", false));
    ASSERT_TRUE(defaults->set("terminalOptionAsMeta", "left"));
    ASSERT_TRUE(defaults->set("showsHiddenEntries", true));
    ASSERT_TRUE(defaults->set("sizeInExactBytes", true));
    ASSERT_TRUE(defaults->set("showsTooltips", false));
    ASSERT_TRUE(defaults->set("tooltipDelay", 0.7));
    ASSERT_TRUE(defaults->set("remembersVisitedFolders", false));
    zorvik::filekitcore::ManualClock saveClock;
    visits = VisitStore::make(VisitStorage(temp.path() / "visits"),
                              zorvik::filekitcore::FSPath::local(temp.path().string()), saveClock, queue);
    bind();

    EXPECT_EQ(host.calls, (std::vector<std::string>{"bar false", "wrap true", "syntax false", "table true",
                                                    "height 210", "drawer true", "font", "live true",
                                                    "server false", "meta left"}));
    EXPECT_EQ(seam.current(), (ThemeSelection{ThemeID::nord, ThemeAccentSource::theme}));
    EXPECT_EQ(refreshes.size(), 1U);
    EXPECT_FALSE(store->defaults().undoPolicy.captures);
    EXPECT_TRUE(store->showsHiddenEntries());
    EXPECT_EQ(store->sizeColumnStyle(), SizeColumnStyle::bytes);
    EXPECT_FALSE(Tooltips::isEnabled());
    EXPECT_FALSE(TooltipSwitch::shared().isEnabled());
    EXPECT_EQ(Tooltips::delay(), 0.8);
    EXPECT_FALSE(visits->isEnabled());
    // The window's report of the bar it hid is the stored value: no pass follows.
    queue.drain();
    EXPECT_EQ(binder->passCount(), 1);
}

TEST_F(SettingsBinderTest, ChangesOfOneTurnRunOnePassAndOnlyRealChangesRefresh) {
    bind();
    ASSERT_TRUE(refreshes.empty());  // the seam already held the stored selection
    settings->setTheme(ThemeID::warm);
    settings->setThemeAccent(ThemeAccentSource::system);
    queue.drain();
    EXPECT_EQ(binder->passCount(), 2);
    EXPECT_EQ(refreshes, (std::vector{ThemeSelection{ThemeID::warm, ThemeAccentSource::system}}));

    // The theme in force again, an unchanged font, a setting the binder does not follow.
    host.calls.clear();
    settings->setTheme(ThemeID::warm);
    settings->setTerminalFontFamily("");
    settings->setTerminalFontSize(13);
    settings->setOnboardingShown(true);
    settings->setTerminalDrawerHeight(300);
    queue.drain();
    EXPECT_EQ(binder->passCount(), 2);
    settings->setPreviewWrapsLines(false);
    queue.drain();
    EXPECT_EQ(refreshes.size(), 1U);
    EXPECT_EQ(std::ranges::count(host.calls, "font"), 0);
    EXPECT_EQ(std::ranges::count(host.calls, "wrap false"), 1);
    EXPECT_EQ(std::ranges::count(host.calls, "height 300"), 1);  // the drag rides along
    settings->setTerminalFontSize(20);
    queue.drain();
    EXPECT_EQ(std::ranges::count(host.calls, "font"), 1);
}

TEST_F(SettingsBinderTest, TheWindowsTogglesFlowBackWithoutALoop) {
    bind();
    host.setFunctionBarVisible(false);  // the user hides the bar in the window
    EXPECT_FALSE(settings->functionBarVisible());
    EXPECT_EQ(defaults->boolValue("functionBarVisible"), false);
    queue.drain();
    EXPECT_EQ(binder->passCount(), 2);

    for (int i = 1; i <= 1000; ++i) host.onHeight(100 + i);  // a drag
    EXPECT_EQ(settings->terminalDrawerHeight(), 1100);
    // The drag's heights are written at a pace; the flush at quit leaves the last one on disk.
    ASSERT_TRUE(defaults->flush());
    EXPECT_EQ(UserDefaults::open(temp.path() / "defaults.json").value().doubleValue("terminalDrawerHeight"), 1100.0);
    queue.drain();
    EXPECT_EQ(binder->passCount(), 2);

    // The drawer shown and hidden entries switched by a command in the same turn: the pass that
    // the drawer starts runs first and must not push the old hidden-entries setting back.
    host.onDrawer(true);
    EXPECT_TRUE(settings->terminalDrawerVisible());

    store->toggleHiddenEntries();
    store->toggleExtensionColumn();
    queue.drain();
    EXPECT_TRUE(settings->showsHiddenEntries());
    EXPECT_TRUE(settings->showsExtensionColumn());
    EXPECT_EQ(defaults->boolValue("showsHiddenEntries"), true);
    EXPECT_TRUE(store->showsHiddenEntries());

    // The reports hold the settings, not the binder.
    binder.reset();
    host.setFunctionBarVisible(true);
    EXPECT_TRUE(settings->functionBarVisible());
}

TEST_F(SettingsBinderTest, NoWindowNoVisitsAndAReleasedBinder) {
    bind(/*withHost=*/false);
    EXPECT_TRUE(host.calls.empty());
    EXPECT_FALSE(host.onBar);
    settings->setShowsExtensionColumn(true);
    settings->setRemembersVisitedFolders(false);
    settings->setTheme(ThemeID::graphit);
    queue.drain();
    EXPECT_TRUE(store->showsExtensionColumn());
    EXPECT_EQ(seam.current().theme, ThemeID::graphit);
    binder.reset();

    // With a window that goes away between two passes, then a binder released with a pass queued.
    bind();
    windowGone = true;
    host.calls.clear();
    settings->setPreviewWrapsLines(false);
    queue.drain();
    EXPECT_TRUE(host.calls.empty());
    windowGone = false;
    settings->setShowsTooltips(false);
    binder.reset();
    queue.drain();
    EXPECT_TRUE(host.calls.empty());
    EXPECT_TRUE(TooltipSwitch::shared().isEnabled());
}

}  // namespace ZORVIK_UNITY_ID
