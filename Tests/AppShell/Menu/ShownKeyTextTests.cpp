// Every key the user reads is written by the one chord-glyph function ("Strg+,"): no menu item
// shows Qt's own "Ctrl+" text, and no text in the sources spells a key in another way.

#include "AppShell/Help/HelpCommands.h"
#include "Support/BuildPaths.h"
#include "AppShell/Menu/MenuTesting.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using commands::CommandRegistry;
using commands::Keymap;

// The string literals of a C++ source with the line each starts on; comments are skipped.
std::vector<std::pair<int, std::string>> stringLiterals(const std::string& source) {
    std::vector<std::pair<int, std::string>> out;
    int line = 1;
    for (std::size_t i = 0; i < source.size(); ++i) {
        const char c = source[i];
        if (c == '\n') {
            ++line;
        } else if (c == '/' && i + 1 < source.size() && source[i + 1] == '/') {
            while (i + 1 < source.size() && source[i + 1] != '\n') ++i;
        } else if (c == '/' && i + 1 < source.size() && source[i + 1] == '*') {
            for (i += 2; i + 1 < source.size() && !(source[i] == '*' && source[i + 1] == '/'); ++i) line += source[i] == '\n';
            ++i;
        } else if (c == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(source[i - 1])))) {
            for (++i; i < source.size() && source[i] != '\''; ++i) i += source[i] == '\\';
        } else if (c == '"') {
            const bool raw = i > 0 && source[i - 1] == 'R';
            std::string text;
            const int start = line;
            if (raw) {
                const std::size_t open = source.find('(', i);
                const std::string close = ")" + source.substr(i + 1, open - i - 1) + "\"";
                const std::size_t end = source.find(close, open);
                text = source.substr(open + 1, end - open - 1);
                for (char t : source.substr(i, end + close.size() - i)) line += t == '\n';
                i = end + close.size() - 1;
            } else {
                for (++i; i < source.size() && source[i] != '"'; ++i) {
                    if (source[i] == '\\' && i + 1 < source.size()) text += source[i++];
                    text += source[i];
                }
            }
            out.emplace_back(start, std::move(text));
        }
    }
    return out;
}

TEST(ShownKeyText, TheLiteralScannerSkipsCommentsAndCharacters) {
    const auto literals = stringLiterals("// \"Ctrl+A\"\nint a = 'x'; /* \"b\"\n */ auto s = \"Strg+\\\"A\";\n"
                                         "auto r = R\"(one\ntwo)\"; auto n = 0x1'000; auto t = \"t\";");
    ASSERT_EQ(literals.size(), 3u);
    EXPECT_EQ(literals[0], (std::pair<int, std::string>{3, "Strg+\\\"A"}));
    EXPECT_EQ(literals[1], (std::pair<int, std::string>{4, "one\ntwo"}));
    EXPECT_EQ(literals[2], (std::pair<int, std::string>{5, "t"}));
}

// Every string literal of the application's sources, with the file and line it stands on.
std::vector<std::string> literalsContaining(const std::function<bool(const std::string&)>& found, std::size_t* files,
                                            std::initializer_list<const char*> folders = {"Sources", "App/Sources"}) {
    const std::filesystem::path root = ZORVIK_SOURCE_DIR;
    std::vector<std::string> out;
    for (const char* folder : folders) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
            const auto extension = entry.path().extension();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
            if (files) ++*files;
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            for (const auto& [line, literal] : stringLiterals(text.str())) {
                if (found(literal)) {
                    out.push_back(std::filesystem::relative(entry.path(), root).string() + ":" + std::to_string(line) +
                                  ": \"" + literal + "\"");
                }
            }
        }
    }
    return out;
}

// Keys written as Qt writes them ("Ctrl+") or with the other platform's key symbols would sit
// beside the "Strg+" of the key map's texts.
TEST(ShownKeyText, NoTextInTheSourcesSpellsAKeyOutsideTheGlyphFunction) {
    const char* foreign[] = {"Ctrl+", "Cmd+", "⌘", "⌥", "⌃", "⇧", "⌫", "⌦", "⏎", "⎋"};
    std::size_t files = 0;
    const auto found = literalsContaining(
        [&](const std::string& literal) {
            for (const char* word : foreign) {
                if (literal.find(word) != std::string::npos) return true;
            }
            return false;
        },
        &files);
    EXPECT_GT(files, 500u);
    EXPECT_EQ(found, std::vector<std::string>{});
    // Nor is the other platform's command key drawn as a symbol.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(ZORVIK_SOURCE_DIR) / "Resources/symbols/command.svg"));
}

// No text sends the user to the other platform's settings, its file manager or its names for
// desktop settings; a word counts only standing alone ("revealInFinder" is a command's name).
// Whether `literal` holds one of `words` standing alone; literals with a slash are paths.
bool holdsWord(const std::string& literal, std::initializer_list<const char*> words) {
    if (literal.find('/') != std::string::npos) return false;
    const auto letter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
    for (const std::string word : words) {
        for (std::size_t at = literal.find(word); at != std::string::npos; at = literal.find(word, at + 1)) {
            if ((at == 0 || !letter(literal[at - 1])) &&
                (at + word.size() >= literal.size() || !letter(literal[at + word.size()]))) {
                return true;
            }
        }
    }
    return false;
}

TEST(ShownKeyText, NoTextNamesTheOtherPlatformsSettingsOrFileManager) {
    const auto found = literalsContaining(
        [](const std::string& literal) { return holdsWord(literal, {"Systemeinstellungen", "Finder", "Kontrast erhöhen"}); },
        nullptr);
    EXPECT_EQ(found, std::vector<std::string>{});
}

// Whether `literal` holds "volume" as the tail of a German compound ("Zielvolume", "Netzvolumes");
// identifiers ("isVolumeRoot") and paths ("/volume1") do not count.
bool holdsVolumeCompound(const std::string& literal) {
    if (literal.find('/') != std::string::npos) return false;
    for (std::size_t at = literal.find("volume"); at != std::string::npos; at = literal.find("volume", at + 1)) {
        if (at > 0 && std::islower(static_cast<unsigned char>(literal[at - 1]))) return true;
    }
    return false;
}

// The texts speak plain German: a built-in key map or a saved set of settings is a "Vorlage", a
// mounted volume a "Datenträger", a network share a "Netzwerkfreigabe", a pane a "Seite".
TEST(ShownKeyText, NoTextUsesTheEnglishWordsForPresetsVolumesOrPanes) {
    EXPECT_EQ(literalsContaining(
                  [](const std::string& literal) {
                      return holdsWord(literal, {"Preset", "Presets", "Volume", "Volumes", "Netzlaufwerk", "Netzlaufwerke", "Netzfreigabe",
                                                 "Netzfreigaben", "Planeinträge", "Override"}) ||
                             holdsVolumeCompound(literal);
                  },
                  nullptr),
              std::vector<std::string>{});
    EXPECT_EQ(literalsContaining([](const std::string& literal) { return holdsWord(literal, {"Pane"}); }, nullptr,
                                 {"Sources/AppShell", "Sources/Commands"}),
              std::vector<std::string>{});
}

// The items that own a shortcut (Undo, Redo, Cut, Copy, Paste, Settings, Quit) showed Qt's text
// of it: "Einstellungen…  Ctrl+," beside "Neuer Tab  Strg+T".
TEST(ShownKeyText, MenuItemsThatOwnAShortcutShowItAsEveryOtherChord) {
    auto registry = std::make_shared<const CommandRegistry>(
        CommandRegistry::standard(HelpCommands::make([](HelpTopic) {})));
    std::unique_ptr<QMenuBar> bar(MainMenu::build(registry, Keymap::builtInPreset(), nullptr, {}, {}));
    int owning = 0;
    for (QAction* item : bar->findChildren<QAction*>()) {
        const std::string text = item->text().toStdString();
        EXPECT_EQ(text.find("Ctrl"), std::string::npos) << text;
        if (item->shortcut().isEmpty()) continue;
        ++owning;
        // Qt adds its own text of the shortcut only to an item whose text has no tab.
        EXPECT_NE(text.find("\tStrg+"), std::string::npos) << text;
    }
    EXPECT_EQ(owning, 7);
    EXPECT_EQ(testing::shown(*testing::menuTitled(*bar, "Zorvik")),
              (std::vector<std::string>{"Über Zorvik", "-", "Einstellungen…\tStrg+,", "-", "Zorvik beenden\tStrg+Q"}));
    const auto edit = testing::shown(*testing::menuTitled(*bar, "Bearbeiten"));
    ASSERT_GE(edit.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(edit.begin(), edit.begin() + 6),
              (std::vector<std::string>{"Rückgängig\tStrg+Z", "Wiederholen\tStrg+Umschalt+Z", "-",
                                        "Ausschneiden\tStrg+X", "Kopieren\tStrg+C", "Einsetzen\tStrg+V"}));
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
