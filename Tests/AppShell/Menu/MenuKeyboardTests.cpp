// The menu bar from the keyboard alone: a mnemonic of its own for every title and item, Alt with
// a letter, Alt alone and F10 (left to the key map when it binds F10), and the opened menus as
// pictures.

#include "AppShell/Menu/MenuTesting.h"
#include "PaneUI/Support/Screenshots.h"
#include "PaneUI/Window/PaneUICommands.h"

#include <QApplication>
#include <QMainWindow>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using namespace testing;
using commands::CommandID;
using commands::CommandRegistry;
using commands::KeyChord;
using commands::Keymap;

// The application's table: the built-in sets, the window commands and help.
std::shared_ptr<const CommandRegistry> fullRegistry() {
    auto additional = paneui::PaneUICommands::make({});
    for (auto& help : HelpCommands::make([](HelpTopic) {})) additional.push_back(std::move(help));
    return std::make_shared<const CommandRegistry>(CommandRegistry::standard(additional));
}

Keymap presetWith(std::initializer_list<std::pair<const char*, CommandID>> bindings) {
    Keymap keymap = Keymap::builtInPreset();
    for (const auto& [chord, id] : bindings) keymap.bindings[*KeyChord::parse(chord)] = id;
    return keymap;
}

// How many single "&" markers the title part of a text holds.
int markers(const QString& text) {
    const QString title = text.section(QLatin1Char('\t'), 0, 0);
    int count = 0;
    for (qsizetype i = 0; i < title.size(); ++i) {
        if (title[i] != QLatin1Char('&')) continue;
        if (i + 1 < title.size() && title[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        ++count;
    }
    return count;
}

// Every title of the bar and every item of each menu and submenu has exactly one mnemonic, none
// shared within its menu; the bar's titles leave the letters of the key map's Alt chords alone.
void expectUniqueMnemonics(const QMenuBar& bar, const std::unordered_set<char>& leftToKeymap, const std::string& label) {
    auto check = [&](const QList<QAction*>& items, const std::string& where) {
        std::unordered_map<char, std::string> taken;
        for (const QAction* item : items) {
            if (item->isSeparator()) continue;
            const std::string title = unmarked(*item);
            EXPECT_EQ(markers(item->text()), 1) << label << ": " << where << " / " << title;
            const auto letter = MainMenu::mnemonicOf(*item);
            if (!letter) continue;
            const auto [other, fresh] = taken.emplace(*letter, title);
            EXPECT_TRUE(fresh) << label << ": " << where << ": '" << *letter << "' for " << title << " and "
                               << other->second;
        }
    };
    check(bar.actions(), "menu bar");
    for (const QAction* title : bar.actions()) {
        if (const auto letter = MainMenu::mnemonicOf(*title)) {
            EXPECT_FALSE(leftToKeymap.contains(*letter)) << label << ": " << unmarked(*title);
        }
    }
    for (const QMenu* menu : bar.findChildren<QMenu*>()) check(menu->actions(), unmarked(*menu->menuAction()));
}

TEST(MenuMnemonics, EveryTitleAndItemHasOneOfItsOwnAndTheBarLeavesAltChordsToTheKeyMap) {
    const struct {
        const char* label;
        Keymap keymap;
        std::unordered_set<char> altChords;
        bool f10OpensMenu;
    } cases[] = {
        {"preset", Keymap::builtInPreset(), {'t'}, true},
        {"Alt+D, Alt+A and F10 bound",
         presetWith({{"opt+d", CommandID::copy}, {"opt+a", CommandID::markAll}, {"F10", CommandID::help}}),
         {'t', 'd', 'a'},
         false},
    };
    for (const auto& c : cases) {
        std::unique_ptr<QMenuBar> bar(MainMenu::build(fullRegistry(), c.keymap, nullptr, {}, {}));
        EXPECT_EQ(MainMenu::altLetters(c.keymap), c.altChords) << c.label;
        EXPECT_EQ(MainMenu::f10OpensMenu(c.keymap), c.f10OpensMenu) << c.label;
        expectUniqueMnemonics(*bar, c.altChords, c.label);
        // Marking changes no title: the bar reads as before.
        std::vector<std::string> titles;
        for (QAction* item : bar->actions()) titles.push_back(unmarked(*item));
        EXPECT_EQ(titles, (std::vector<std::string>{"Zorvik", "Datei", "Bearbeiten", "Markieren", "Gehe zu", "Ansicht",
                                                    "Fenster", "Hilfe"}))
            << c.label;
        EXPECT_EQ(shown(*menuTitled(*bar, "Hilfe")).back(), "Berechtigungen & Zugriff…");
    }

    // A key map that takes Alt+D later moves "Datei" to another letter at the rebind.
    std::unique_ptr<QMenuBar> bar(MainMenu::build(fullRegistry(), Keymap::builtInPreset(), nullptr, {}, {}));
    QAction* file = menuTitled(*bar, "Datei")->menuAction();
    EXPECT_EQ(MainMenu::mnemonicOf(*file), 'd');
    MainMenu::rebind(bar.get(), presetWith({{"opt+d", CommandID::copy}}));
    EXPECT_NE(MainMenu::mnemonicOf(*file), 'd');
    expectUniqueMnemonics(*bar, {'t', 'd'}, "after rebind");
}

class MenuKeyboard : public MenuFixture {
protected:
    QMainWindow window;
    QWidget* list = nullptr;

    void open(const Keymap* keymap = nullptr) {
        list = new QWidget(&window);
        list->setFocusPolicy(Qt::StrongFocus);
        window.setCentralWidget(list);
        window.resize(900, 500);
        host.shownWindow = &window;
        if (keymap) {
            bar.reset(MainMenu::build(std::make_shared<const CommandRegistry>(store->registry()), *keymap, store,
                                      actions(), environment()));
            ASSERT_TRUE(settleRefreshes());
        } else {
            buildMenu();
        }
        window.setMenuBar(bar.release());
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        list->setFocus();
        keyWindow = &window;
    }
    QMenuBar& menuBar() { return *window.menuBar(); }
    static QWidget* popup() { return QApplication::activePopupWidget(); }
    // Presses a key as the keyboard does: to the open menu, else to the focused widget.
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(static_cast<QWidget*>(nullptr), key, modifiers);
        QCoreApplication::processEvents();
    }
    static Qt::Key keyOf(const QAction& item) {
        const auto letter = MainMenu::mnemonicOf(item);
        EXPECT_TRUE(letter.has_value()) << unmarked(item);
        return static_cast<Qt::Key>(QChar(letter.value_or('?')).toUpper().unicode());
    }
    // Escape closes the open menus and then leaves the bar.
    void closeMenus() {
        for (int i = 0; i < 4 && (popup() || menuBar().activeAction()); ++i) press(Qt::Key_Escape);
        ASSERT_EQ(popup(), nullptr);
        ASSERT_EQ(menuBar().activeAction(), nullptr);
    }
};

TEST_F(MenuKeyboard, AltWithTheMnemonicsOfAnsichtSortierenNachAndNameSortsTheActivePaneByName) {
    open();
    store->left().setSort(commands::SortSpec{commands::SortKey::size, true});
    QMenu* view = menuTitled(menuBar(), "Ansicht");
    ASSERT_NE(view, nullptr);
    QAction* sortBy = itemTitled(*view, "Sortieren nach");
    ASSERT_NE(sortBy, nullptr);
    QAction* byName = itemTitled(*sortBy->menu(), "Name");
    ASSERT_NE(byName, nullptr);

    press(keyOf(*view->menuAction()), Qt::AltModifier);
    ASSERT_EQ(popup(), view);
    press(keyOf(*sortBy));
    ASSERT_EQ(popup(), sortBy->menu());
    EXPECT_TRUE(byName->isEnabled());
    paneui::testing::saveScreenshot(*view, "menu-keyboard-ansicht");
    paneui::testing::saveScreenshot(*sortBy->menu(), "menu-keyboard-ansicht-sortieren-nach");
    press(keyOf(*byName));
    EXPECT_EQ(popup(), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return store->left().pane().sort.key == commands::SortKey::name; }));
    EXPECT_TRUE(store->left().pane().sort.ascending);
    EXPECT_EQ(QApplication::focusWidget(), list) << "the keyboard goes back where it was";
}

TEST_F(MenuKeyboard, F10AndAltAloneOpenTheMenusAndArrowsWalkThemAll) {
    open();
    // F10 opens the first menu; Right walks through every one, each pictured as it opens.
    press(Qt::Key_F10);
    const QList<QAction*> titles = menuBar().actions();
    for (qsizetype i = 0; i < titles.size(); ++i) {
        ASSERT_EQ(popup(), titles[i]->menu()) << unmarked(*titles[i]);
        QCoreApplication::processEvents();
        paneui::testing::saveScreenshot(*titles[i]->menu(),
                                        QStringLiteral("menu-%1-%2").arg(i).arg(QString::fromStdString(unmarked(*titles[i]))));
        if (i + 1 < titles.size()) press(Qt::Key_Right);
    }
    closeMenus();
    EXPECT_EQ(QApplication::focusWidget(), list);

    // Alt alone puts the bar under the keyboard; a letter then opens its menu.
    QTest::keyPress(static_cast<QWidget*>(nullptr), Qt::Key_Alt, Qt::AltModifier);
    QTest::keyRelease(static_cast<QWidget*>(nullptr), Qt::Key_Alt, Qt::AltModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(menuBar().activeAction(), titles.first());
    QMenu* marking = menuTitled(menuBar(), "Markieren");
    press(keyOf(*marking->menuAction()));
    EXPECT_EQ(popup(), marking);
    closeMenus();
    EXPECT_EQ(QApplication::focusWidget(), list);
}

// One Escape closes the menu and gives the keyboard back: the next Up goes to the list and does
// not reopen the menu from the bar.
TEST_F(MenuKeyboard, OneEscapeClosesTheMenuAndGivesTheKeyboardBackToTheList) {
    open();
    QMenu* view = menuTitled(menuBar(), "Ansicht");
    ASSERT_NE(view, nullptr);
    const struct {
        const char* label;
        std::function<void()> openMenu;
    } cases[] = {{"F10", [] { press(Qt::Key_F10); }},
                 {"Alt+letter", [&] { press(keyOf(*view->menuAction()), Qt::AltModifier); }}};
    for (const auto& c : cases) {
        c.openMenu();
        ASSERT_NE(popup(), nullptr) << c.label;
        press(Qt::Key_Escape);
        EXPECT_EQ(popup(), nullptr) << c.label;
        EXPECT_EQ(menuBar().activeAction(), nullptr) << c.label;
        EXPECT_EQ(QApplication::focusWidget(), list) << c.label;
        press(Qt::Key_Up);
        EXPECT_EQ(popup(), nullptr) << c.label << ": Up reopened the menu";
        EXPECT_EQ(QApplication::focusWidget(), list) << c.label;
    }

    // Escape in a submenu closes only the submenu.
    press(keyOf(*view->menuAction()), Qt::AltModifier);
    press(keyOf(*itemTitled(*view, "Sortieren nach")));
    ASSERT_NE(popup(), view);
    press(Qt::Key_Escape);
    EXPECT_EQ(popup(), view);
    closeMenus();
}

TEST_F(MenuKeyboard, AKeyMapThatBindsF10KeepsItAndTheMenusStayReachableThroughAlt) {
    const Keymap keymap = presetWith({{"F10", CommandID::markAll}});
    open(&keymap);
    press(Qt::Key_F10);
    EXPECT_EQ(popup(), nullptr);
    EXPECT_EQ(menuBar().activeAction(), nullptr);
    QMenu* file = menuTitled(menuBar(), "Datei");
    press(keyOf(*file->menuAction()), Qt::AltModifier);
    EXPECT_EQ(popup(), file);
    closeMenus();

    // Given back to the menu by the next key map.
    MainMenu::rebind(&menuBar(), Keymap::builtInPreset());
    press(Qt::Key_F10);
    EXPECT_EQ(popup(), menuBar().actions().first()->menu());
    closeMenus();
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
