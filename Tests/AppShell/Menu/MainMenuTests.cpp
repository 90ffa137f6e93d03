// Building the menu bar from the command table and the key map, re-deriving its chords, and the
// update item.

#include "AppShell/Help/HelpCommands.h"
#include "AppShell/Menu/AppUpdater.h"
#include "AppShell/Menu/MenuTesting.h"
#include "Commands/Compare/CompareStore.h"
#include "PaneUI/Keys/KeyChordGlyphs.h"

#include <gtest/gtest.h>

#include <set>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using commands::Command;
using commands::CommandID;
using commands::CommandRegistry;
using commands::KeyChord;
using commands::Keymap;
using testing::menuTitled;
using testing::shown;
using Items = std::vector<std::string>;

// The standard table's commands of `ids`; commands of windows that are still to come stand in
// with their titles.
std::shared_ptr<const CommandRegistry> registryOf(const std::vector<CommandID>& ids) {
    static const std::map<CommandID, const char*> comingTitles{{CommandID::compareFolders, "Ordner vergleichen…"},
                                                               {CommandID::endCompare, "Vergleich beenden"},
                                                               {CommandID::focusTerminal, "Terminal-Fokus"}};
    const CommandRegistry all = CommandRegistry::standard();
    std::vector<Command> picked;
    for (const CommandID& id : ids) {
        if (const Command* command = all.find(id)) {
            picked.push_back(*command);
        } else {
            Command standIn;
            standIn.id = id;
            standIn.title = commands::LocalizedStringResource::commands(comingTitles.at(id));
            picked.push_back(std::move(standIn));
        }
    }
    return std::make_shared<const CommandRegistry>(CommandRegistry::merged({&picked}, {}));
}

std::unique_ptr<QMenuBar> buildBar(std::shared_ptr<const CommandRegistry> registry, const Keymap& keymap) {
    return std::unique_ptr<QMenuBar>(MainMenu::build(std::move(registry), keymap, nullptr, {}, {}));
}

Keymap keymapOf(std::initializer_list<std::pair<const char*, CommandID>> bindings) {
    Keymap keymap;
    for (const auto& [chord, id] : bindings) keymap.bindings[*KeyChord::parse(chord)] = id;
    return keymap;
}

TEST(MainMenu, TheFullTableGivesTheSectionsInOrderWithTheFixedMenusAround) {
    auto registry = std::make_shared<const CommandRegistry>(
        CommandRegistry::standard(HelpCommands::make([](HelpTopic) {})));
    auto bar = buildBar(registry, Keymap::builtInPreset());
    std::vector<std::string> titles;
    for (QAction* item : bar->actions()) titles.push_back(testing::unmarked(*item));
    EXPECT_EQ(titles, (Items{"Zorvik", "Datei", "Bearbeiten", "Markieren", "Gehe zu", "Ansicht", "Fenster", "Hilfe"}));
    EXPECT_EQ(shown(*menuTitled(*bar, "Zorvik")),
              (Items{"Über Zorvik", "-", "Einstellungen…\tStrg+,", "-", "Zorvik beenden\tStrg+Q"}));
    EXPECT_EQ(shown(*menuTitled(*bar, "Hilfe")),
              (Items{"Zorvik-Hilfe\tF1", "Tastenübersicht", "-", "Berechtigungen & Zugriff…"}));
    const Items edit = shown(*menuTitled(*bar, "Bearbeiten"));
    ASSERT_GE(edit.size(), 6u);
    EXPECT_EQ(Items(edit.begin(), edit.begin() + 6),
              (Items{"Rückgängig\tStrg+Z", "Wiederholen\tStrg+Umschalt+Z", "-", "Ausschneiden\tStrg+X", "Kopieren\tStrg+C",
                     "Einsetzen\tStrg+V"}));
    EXPECT_EQ(edit.back(), "[Pfad kopieren]");
    // The compare commands, syncing among them, stand in the menu with their chords.
    const Items file = shown(*menuTitled(*bar, "Datei"));
    ASSERT_GE(file.size(), 7u);
    EXPECT_EQ(Items(file.end() - 7, file.end()),
              (Items{"-", "Ordner vergleichen…\tStrg+Umschalt+D", "Neu vergleichen\tStrg+Umschalt+R",
                     "Abgleichen…\tStrg+Umschalt+S", "Vergleich beenden\tStrg+Alt+Umschalt+D",
                     "Gruppe als Liste in Tab", "[Im Vergleich]"}));
    EXPECT_EQ(shown(*menuTitled(*bar, "Datei")->actions().last()->menu()),
              (Items{"Links gilt\tAlt+→", "Rechts gilt\tAlt+←", "Richtung aufheben\tAlt+Rücktaste", "-",
                     "Nächster Unterschied\tAlt+↓", "Voriger Unterschied\tAlt+↑"}));
    // Only the fixed items own shortcuts; command items show theirs as text.
    for (QAction* item : bar->findChildren<QAction*>()) {
        if (bindingOf(item)) {
            EXPECT_TRUE(item->shortcut().isEmpty()) << item->text().toStdString();
        }
    }
    EXPECT_EQ(menuTitled(*bar, "Zorvik")->actions().last()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_NE(MainMenu::commandController(*bar), nullptr);
    QMenuBar foreign;
    EXPECT_EQ(MainMenu::commandController(foreign), nullptr);
}

TEST(MainMenu, MissingCommandsLeaveNoStraySeparatorsAndEmptySubmenusGoButSectionsStay) {
    using C = CommandID;
    auto bar = buildBar(registryOf({C::newTab, C::compareFolders, C::endCompare, C::trash, C::sortByName}), Keymap());
    EXPECT_EQ(shown(*menuTitled(*bar, "Datei")),
              (Items{"Neuer Tab", "Schreibschutz", "-", "Ordner vergleichen…", "Vergleich beenden"}));
    EXPECT_EQ(shown(*menuTitled(*bar, "Bearbeiten")),
              (Items{"Rückgängig\tStrg+Z", "Wiederholen\tStrg+Umschalt+Z", "-", "Ausschneiden\tStrg+X", "Kopieren\tStrg+C",
                     "Einsetzen\tStrg+V", "-",
                     "In den Papierkorb"}));
    const Items view = shown(*menuTitled(*bar, "Ansicht"));
    EXPECT_EQ(view, (Items{"[Sortieren nach]", "-", "Symbolleiste ausblenden", "Symbolleiste anpassen…"}));
    QMenu* sort = menuTitled(*bar, "Ansicht")->actions().first()->menu();
    EXPECT_EQ(shown(*sort), (Items{"Name"}));
    ASSERT_NE(menuTitled(*bar, "Fenster"), nullptr);
    EXPECT_TRUE(menuTitled(*bar, "Fenster")->actions().isEmpty());
    EXPECT_EQ(shown(*menuTitled(*bar, "Hilfe")), (Items{"Tastenübersicht", "-", "Berechtigungen & Zugriff…"}));
}

// A menu item shows the same chord as the palette and the function-key bar: the preferred one of
// all its chords, a function key before a Ctrl chord and Alt last.
TEST(MainMenu, ItemsShowThePreferredChordOfAllTheirChordsAsThePaletteDoes) {
    using C = CommandID;
    auto registry = registryOf({C::copy, C::move, C::rename, C::markAll, C::trash, C::newTab});
    auto bar = buildBar(registry, keymapOf({{"cmd+shift+up", C::copy},
                                            {"F5", C::copy},
                                            {"cmd+F5", C::move},
                                            {"opt+r", C::rename},
                                            {"cmd+space", C::trash},
                                            {"cmd+a", C::markAll},
                                            {"cmd+opt+a", C::markAll},
                                            {"cmd+t", C::newTab}}));
    const struct {
        CommandID id;
        const char* text;
    } cases[] = {{C::copy, "Dateien kopieren\tF5"},        {C::move, "Verschieben\tStrg+F5"},
                 {C::rename, "Umbenennen\tAlt+R"},         {C::trash, "In den Papierkorb\tStrg+Leertaste"},
                 {C::markAll, "Alles markieren\tStrg+A"}, {C::newTab, "Neuer Tab\tStrg+T"}};
    for (const auto& c : cases) {
        QAction* item = testing::commandItem(*bar, c.id);
        ASSERT_NE(item, nullptr) << c.id.rawValue;
        EXPECT_EQ(testing::unmarked(*item), c.text) << c.id.rawValue;
    }
    EXPECT_EQ(bindingOf(testing::commandItem(*bar, C::copy))->shortcut, KeyChord::parse("F5"));

    // The preset: every command item shows what the palette shows for it.
    auto full = std::make_shared<const CommandRegistry>(CommandRegistry::standard(HelpCommands::make([](HelpTopic) {})));
    const Keymap preset = Keymap::builtInPreset();
    auto presetBar = buildBar(full, preset);
    int compared = 0;
    for (QAction* item : presetBar->findChildren<QAction*>()) {
        const MenuBinding* binding = bindingOf(item);
        if (binding == nullptr) continue;
        const auto preferred = paneui::KeyChordGlyphs::preferredChord(binding->id, preset);
        const std::string text = testing::unmarked(*item);
        const auto tab = text.find('\t');
        EXPECT_EQ(tab == std::string::npos ? std::string() : text.substr(tab + 1),
                  preferred ? paneui::KeyChordGlyphs::text(*preferred) : std::string())
            << binding->id.rawValue;
        ++compared;
    }
    EXPECT_GT(compared, 50);
    EXPECT_EQ(testing::unmarked(*testing::commandItem(*presetBar, C::copy)), "Dateien kopieren\tF5");
}

TEST(MainMenu, RebindRederivesChordsInPlace) {
    using C = CommandID;
    auto bar = buildBar(registryOf({C::copy, C::focusTerminal}),
                        keymapOf({{"cmd+k", C::copy}, {"opt+t", C::focusTerminal}}));
    QAction* copy = testing::commandItem(*bar, C::copy);
    QAction* focus = testing::commandItem(*bar, C::focusTerminal);
    EXPECT_EQ(testing::unmarked(*copy), "Dateien kopieren\tStrg+K");
    EXPECT_EQ(testing::unmarked(*focus), "Terminal-Fokus\tAlt+T");

    MainMenu::rebind(bar.get(), keymapOf({{"F5", C::copy}, {"cmd+opt+t", C::focusTerminal}}));
    EXPECT_EQ(testing::unmarked(*copy), "Dateien kopieren\tF5");
    EXPECT_EQ(bindingOf(copy)->shortcut, KeyChord::parse("F5"));
    EXPECT_EQ(testing::unmarked(*focus), "Terminal-Fokus\tStrg+Alt+T");
    MainMenu::rebind(bar.get(), keymapOf({}));
    EXPECT_EQ(testing::unmarked(*copy), "Dateien kopieren");
    EXPECT_EQ(bindingOf(copy)->shortcut, std::nullopt);
    EXPECT_EQ(testing::commandItem(*bar, C::copy), copy);
    MainMenu::rebind(nullptr, Keymap());
}

class FakeUpdater final : public AppUpdater {
public:
    QObject target;
    bool available = true;
    bool withTarget = true;
    bool isAvailable() const override { return available; }
    QObject* menuTarget() const override { return withTarget ? const_cast<QObject*>(&target) : nullptr; }
    const char* menuAction() const override { return SLOT(deleteLater()); }
    bool automaticallyChecksForUpdates() const override { return false; }
    void setAutomaticallyChecksForUpdates(bool) override {}
    bool automaticallyDownloadsUpdates() const override { return false; }
    void setAutomaticallyDownloadsUpdates(bool) override {}
    bool allowsAutomaticUpdates() const override { return false; }
    bool canCheckForUpdates() const override { return true; }
    std::optional<std::chrono::system_clock::time_point> lastUpdateCheckDate() const override { return {}; }
    void checkForUpdates() override {}
    const std::function<void()>& onChange() const override { return onChange_; }
    void setOnChange(std::function<void()> handler) override { onChange_ = std::move(handler); }
    std::function<void()> onChange_;
};

TEST(MainMenu, TheUpdateItemComesOnceAndOnlyFromAnUpdaterThatCanCheck) {
    auto bar = buildBar(registryOf({}), Keymap());
    const Items plain{"Über Zorvik", "-", "Einstellungen…\tStrg+,", "-", "Zorvik beenden\tStrg+Q"};
    NullUpdater none;
    none.setAutomaticallyChecksForUpdates(true);
    EXPECT_FALSE(none.automaticallyChecksForUpdates());
    MainMenu::addUpdateItem(bar.get(), none);
    EXPECT_EQ(shown(*menuTitled(*bar, "Zorvik")), plain);

    FakeUpdater updater;
    updater.withTarget = false;
    MainMenu::addUpdateItem(bar.get(), updater);
    EXPECT_EQ(shown(*menuTitled(*bar, "Zorvik")), plain);

    updater.withTarget = true;
    MainMenu::addUpdateItem(bar.get(), updater);
    MainMenu::addUpdateItem(bar.get(), updater);
    EXPECT_EQ(shown(*menuTitled(*bar, "Zorvik")),
              (Items{"Über Zorvik", "Nach Updates suchen…", "-", "Einstellungen…\tStrg+,", "-", "Zorvik beenden\tStrg+Q"}));
    EXPECT_EQ(menuTitled(*bar, "Zorvik")->actions()[1]->objectName(), MainMenu::updateItemIdentifier);
    // The added item has a mnemonic of its own too.
    std::set<char> letters;
    for (const QAction* item : menuTitled(*bar, "Zorvik")->actions()) {
        if (item->isSeparator()) continue;
        const auto letter = MainMenu::mnemonicOf(*item);
        ASSERT_TRUE(letter.has_value()) << testing::unmarked(*item);
        EXPECT_TRUE(letters.insert(*letter).second) << testing::unmarked(*item);
    }
    MainMenu::addUpdateItem(nullptr, updater);
}

class HelpInAComparison : public testing::MenuFixture {};

TEST_F(HelpInAComparison, F1OpensTheComparisonsChapterWhileAPaneShowsOneElseTheStart) {
    std::vector<HelpTopic> opened;
    const Command help = HelpCommands::make([&](HelpTopic topic) { opened.push_back(topic); }).front();
    auto press = [&] {
        std::optional<commands::CommandContext> context;
        store->context([&](commands::CommandContext c) { context = std::move(c); });
        ASSERT_TRUE(pumpUntil([&] { return context.has_value(); }));
        bool done = false;
        help.run(*context, *store, [&](commands::CommandResult) { done = true; });
        ASSERT_TRUE(done);
    };
    press();
    bool begun = false;
    store->beginCompare({}, [&](bool ok) { begun = ok; });
    ASSERT_TRUE(pumpUntil([&] { return begun && store->compareStore() && store->compareStore()->outcome(); }));
    press();
    store->endCompare();
    press();
    EXPECT_EQ(opened, (std::vector<HelpTopic>{HelpTopic::start, HelpTopic::compare, HelpTopic::start}));
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
