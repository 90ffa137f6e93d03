// The palette's command source over a real menu, controller and workspace store, and its settings
// source over the settings pages.

#include "AppShell/Menu/AppUpdater.h"
#include "AppShell/Menu/MenuTesting.h"
#include "AppShell/Palette/PaletteCommandSource.h"
#include "AppShell/Palette/PaletteSources.h"
#include "AppShell/UITestHost/UITestUpdater.h"
#include "PaneUI/Keys/KeyChordGlyphs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using namespace testing;
using commands::CommandID;
using paneui::PaletteItem;

class PaletteCommands : public MenuFixture {
protected:
    int settingsOpened = 0;
    int keysOpened = 0;
    int aboutOpened = 0;

    std::shared_ptr<paneui::PaletteSource> source() {
        return PaletteSources::commands(
            store, bar.get(), [this] { ++settingsOpened; }, [this] { ++keysOpened; }, [this] { ++aboutOpened; });
    }
    // The full list, as the overlay gets it. The answer may come after a failed wait, when the
    // fixture ends: it lands in a box of its own, not in this frame.
    std::vector<PaletteItem> fullItems(paneui::PaletteSource& from) {
        auto got = std::make_shared<std::optional<std::vector<PaletteItem>>>();
        from.items([got](std::vector<PaletteItem> items) { *got = std::move(items); });
        EXPECT_TRUE(pumpUntil([&] { return got->has_value(); }));
        return got->value_or(std::vector<PaletteItem>{});
    }
    static const PaletteItem* find(const std::vector<PaletteItem>& items, const std::string& id) {
        const auto it = std::ranges::find(items, id, &PaletteItem::id);
        return it == items.end() ? nullptr : &*it;
    }
    static std::ptrdiff_t indexOf(const std::vector<PaletteItem>& items, const std::string& id) {
        return std::ranges::find(items, id, &PaletteItem::id) - items.begin();
    }
};

TEST(PaletteCommandList, WalksTheLayoutDepthFirstWithoutThePaletteAndHelpLast) {
    using namespace MainMenu;
    const std::vector<Section> layout{
        {"Ablage", {Entry{CommandID::copy}, Entry{Separator{}}, Entry{CommandID::commandPalette},
                    Entry{Submenu{"Mehr", {Entry{CommandID::move}, Entry{CommandID::copy}, Entry{UndoItem{}}}}},
                    Entry{CommandID::trash}}},
        {"Ansicht", {Entry{WriteProtectionItem{}}, Entry{CommandID::reload}}}};
    EXPECT_EQ(PaletteCommandSource::commandIDs(layout),
              (std::vector{CommandID::copy, CommandID::move, CommandID::trash, CommandID::reload, CommandID::help}));
    const std::vector<Section> withHelp{{"Hilfe", {Entry{CommandID::help}, Entry{CommandID::copy}}}};
    EXPECT_EQ(PaletteCommandSource::commandIDs(withHelp), (std::vector{CommandID::help, CommandID::copy}));

    const auto& menu = PaletteCommandSource::commandIDs();
    EXPECT_EQ(std::ranges::count(menu, CommandID::help), 1);
    EXPECT_EQ(std::ranges::count(menu, CommandID::commandPalette), 0);
    EXPECT_EQ(std::ranges::count(menu, CommandID::connectToServerMenu), 0);
    EXPECT_EQ(menu.back(), CommandID::help);
    // Not offered, yet it has its words.
    EXPECT_EQ(PaletteCommandSource::searchTerms(CommandID::connectToServerMenu),
              (std::vector<std::string>{"Lesezeichen", "Favorit", "Server", "Ort"}));
}

TEST(PaletteCommandList, TermsAreTrimmedAndEmptyPiecesDropped) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
        {"Nach oben, Übergeordnet", {"Nach oben", "Übergeordnet"}},
        {" \tAlpha ,, Beta\t ", {"Alpha", "Beta"}},
        {"Verlauf", {"Verlauf"}},
        {" , ,", {}},
        {"", {}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(PaletteCommandSource::terms(text), expected) << text;
}

TEST_F(PaletteCommands, NoSourceWithoutAMenuBarOrItsController) {
    EXPECT_EQ(PaletteSources::commands(store, nullptr, {}, {}, {}), nullptr);
    QMenuBar plain;
    EXPECT_EQ(PaletteSources::commands(store, &plain, {}, {}, {}), nullptr);
}

TEST_F(PaletteCommands, ItemsInMenuOrderWithRowsThenRefusedOnesAndThePreferredChord) {
    buildMenu();
    auto palette = source();
    ASSERT_NE(palette, nullptr);

    // Without a context: everything enabled, menu order, then the three rows.
    const auto provisional = palette->provisionalItems();
    ASSERT_GE(provisional.size(), 3u);
    EXPECT_TRUE(std::ranges::all_of(provisional, [](const PaletteItem& item) { return item.isEnabled && !item.reason; }));
    EXPECT_EQ(provisional[provisional.size() - 3].id, "app.settings");
    EXPECT_EQ(provisional[provisional.size() - 2].id, "app.keys");
    EXPECT_EQ(provisional.back().id, "app.about");
    EXPECT_EQ(provisional[provisional.size() - 4].id, "help");
    EXPECT_EQ(find(provisional, "commandPalette"), nullptr);
    EXPECT_EQ(find(provisional, "connectToServerMenu"), nullptr);

    const auto* copy = find(provisional, "copy");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->kind, paneui::PaletteItemKind::command);
    EXPECT_EQ(copy->title, store->registry().find(CommandID::copy)->title.resolved());
    EXPECT_EQ(copy->searchTerms, (std::vector<std::string>{"Duplizieren", "Klonen"}));
    EXPECT_EQ(copy->keyHint, paneui::KeyChordGlyphs::text(*paneui::KeyChordGlyphs::preferredChord(
                                 store->keymap().chords(CommandID::copy))));
    EXPECT_EQ(copy->keyHint, "F5");

    // With the context: "back" has no way back yet and goes after the rows with its reason.
    const auto full = fullItems(*palette);
    const auto* back = find(full, "back");
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(back->isEnabled);
    EXPECT_EQ(back->reason, "Gerade nicht verfügbar");
    EXPECT_GT(indexOf(full, "back"), indexOf(full, "app.about"));
    EXPECT_LT(indexOf(full, "copy"), indexOf(full, "app.settings"));
    EXPECT_TRUE(find(full, "copy")->isEnabled);
}

TEST_F(PaletteCommands, AWriteProtectedTabRefusesTrashWithItsTextAndTheRowsNeedNoProbe) {
    buildMenu();
    auto palette = source();
    controller().toggleWriteProtection();
    ASSERT_TRUE(settleRefreshes());
    ASSERT_TRUE(store->isWriteProtected(store->source().activeTabID()));

    const auto full = fullItems(*palette);
    const auto* trash = find(full, "trash");
    ASSERT_NE(trash, nullptr);
    EXPECT_FALSE(trash->isEnabled);
    EXPECT_EQ(trash->reason, commands::hint(commands::WriteProtection::trash));

    palette->activate("trash", paneui::PaletteActivation::here);
    ASSERT_TRUE(pumpUntil([&] { return store->transientStatus().has_value(); }));
    EXPECT_EQ(store->transientStatus()->text, commands::hint(commands::WriteProtection::trash));
    EXPECT_TRUE(std::filesystem::exists(temp.path() / "left" / "a.txt"));

    // The rows open their windows at once, even while every probe hangs.
    holdContexts();
    palette->activate("app.keys", paneui::PaletteActivation::otherSide);
    palette->activate("app.settings", paneui::PaletteActivation::here);
    palette->activate("app.about", paneui::PaletteActivation::newTab);
    EXPECT_EQ(keysOpened, 1);
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_EQ(aboutOpened, 1);
}

TEST_F(PaletteCommands, AHangingProbeGivesItemsWithoutReasonsAndRunsTheCommandUnchecked) {
    buildMenu();
    auto palette = source();
    holdContexts();
    auto got = std::make_shared<std::optional<std::vector<PaletteItem>>>();
    palette->items([got](std::vector<PaletteItem> items) { *got = std::move(items); });
    queue.drain();
    ASSERT_TRUE(clock.waitForSleeperUntil(clock.now() + CommandMenuController::contextTimeout, std::chrono::seconds(10)));
    clock.advance(CommandMenuController::contextTimeout);
    ASSERT_TRUE(pumpUntil([&] { return got->has_value(); }));
    EXPECT_TRUE(std::ranges::all_of(**got, [](const PaletteItem& item) { return item.isEnabled && !item.reason; }));
    EXPECT_NE(find(**got, "back"), nullptr);

    // "help" goes to the store once the deadline passes without a context; the store runs it when
    // its own context comes.
    QWidget mainWindow;
    host.shownWindow = &mainWindow;
    keyWindow = &mainWindow;
    std::vector<CommandID> performed;
    store->onCommandWillPerform = [&](const CommandID& id) { performed.push_back(id); };
    // The fixture outlives this frame: what points into it goes first, also after a failed wait.
    const struct Unhook {
        std::function<void()> run;
        ~Unhook() { run(); }
    } unhook{[&] {
        store->onCommandWillPerform = nullptr;
        host.shownWindow = nullptr;
        keyWindow = nullptr;
    }};
    palette->activate("help", paneui::PaletteActivation::here);
    queue.drain();
    ASSERT_TRUE(clock.waitForSleeperUntil(clock.now() + CommandMenuController::contextTimeout, std::chrono::seconds(10)));
    clock.advance(CommandMenuController::contextTimeout);
    queue.drain();
    for (auto& hold : holds) hold->release();
    ASSERT_TRUE(pumpUntil([&] { return !performed.empty(); }));
    EXPECT_EQ(performed, std::vector{CommandID::help});
    EXPECT_FALSE(store->transientStatus().has_value());
}

TEST_F(PaletteCommands, APaletteProbeAndAMenuRefreshUnderWayTogetherEachEndAtTheirDeadline) {
    buildMenu();
    auto palette = source();
    holdContexts();
    auto got = std::make_shared<std::optional<std::vector<PaletteItem>>>();
    palette->items([got](std::vector<PaletteItem> items) { *got = std::move(items); });
    queue.drain();
    // A change of the workspace sets off a refresh while the palette's probe still waits.
    controller().scheduleRefresh();
    queue.drain();
    ASSERT_TRUE(controller().isRefreshing());
    ASSERT_TRUE(clock.waitForSleepers(2, std::chrono::seconds(10)));
    clock.advance(CommandMenuController::contextTimeout);
    ASSERT_TRUE(pumpUntil([&] { return got->has_value() && !controller().isRefreshing(); }));
    EXPECT_TRUE(std::ranges::all_of(**got, [](const PaletteItem& item) { return item.isEnabled && !item.reason; }));
    EXPECT_EQ(controller().abandonedProbes(), 2);
}

TEST_F(PaletteCommands, ForgedIdsDoNothing) {
    buildMenu();
    auto palette = source();
    for (const auto* id : {"commandPalette", "connectToServerMenu", "noSuchCommand", "", "app.", "page.general"})
        palette->activate(id, paneui::PaletteActivation::here);
    // None of them gets as far as asking for a context.
    EXPECT_EQ(controller().abandonedProbes(), 0);
    queue.drain();
    EXPECT_TRUE(helpRequests.empty());
    EXPECT_FALSE(store->transientStatus().has_value());
    EXPECT_EQ(settingsOpened + keysOpened + aboutOpened, 0);
}

// --- Settings -------------------------------------------------------------------------------

class FakeSettingsWindow final : public SettingsWindowShowing {
public:
    std::vector<std::string> calls;
    void prepareForShow(SettingsPage page) override { calls.push_back("prepare " + std::string(SettingsPages::rawName(page))); }
    void showWindow() override { calls.emplace_back("show"); }
    void activateWindow() override { calls.emplace_back("activate"); }
};


TEST(PaletteSettings, PagesAndControlsAsItemsAndTheIdsThatNameAPage) {
    FakeSettingsWindow window;
    auto source = PaletteSources::settings(NullUpdater(), [&] { return &window; });
    const auto items = source->provisionalItems();
    EXPECT_EQ(items.size(), 32u);
    EXPECT_TRUE(std::ranges::none_of(items, [](const PaletteItem& item) { return item.id.find("updates") != std::string::npos; }));
    const auto font = std::ranges::find(items, std::string("line.terminal.1"), &PaletteItem::id);
    ASSERT_NE(font, items.end());
    EXPECT_EQ(font->title, "Terminal \u203A Schriftgröße");
    EXPECT_EQ(font->detail, "Einstellungen");
    EXPECT_EQ(font->kind, paneui::PaletteItemKind::setting);
    EXPECT_FALSE(font->keyHint);
    EXPECT_TRUE(font->searchTerms.empty());
    EXPECT_EQ(items.front().id, "page.general");
    EXPECT_EQ(items.front().title, "Allgemein");

    EXPECT_EQ(PaletteSources::settings(UITestUpdater(), {})->provisionalItems().size(), 36u);

    const std::vector<std::pair<std::string, bool>> ids{
        {"line.general.7", true},   {"line.general.8", false},   {"line.appearance.-1", false},
        {"line.appearance.x", false}, {"line.appearance.", false}, {"page.appearance.1", false},
        {"line.appearance.+1", true}, {"page.terminal", true},     {"page.updates", false},
        {"line.updates.0", false},  {"page.", false},            {"", false},
        {"settings.general", false}, {"line.general", false}};
    for (const auto& [id, opens] : ids) {
        window.calls.clear();
        source->activate(id, paneui::PaletteActivation::otherSide);
        EXPECT_EQ(!window.calls.empty(), opens) << id;
    }
    window.calls.clear();
    source->activate("line.general.7", paneui::PaletteActivation::here);
    EXPECT_EQ(window.calls, (std::vector<std::string>{"prepare general", "show", "activate"}));

    // Without a controller nothing happens.
    auto none = PaletteSources::settings(NullUpdater(), [] { return static_cast<SettingsWindowShowing*>(nullptr); });
    none->activate("page.general", paneui::PaletteActivation::here);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
