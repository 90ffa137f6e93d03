#include "AppShell/Help/HelpIndex.h"
#include "Support/BuildPaths.h"
#include "AppShell/Menu/MainMenu.h"

#include "Commands/Jobs/ConflictSheetModel.h"
#include "Commands/Keymap/ChordGlyphText.h"
#include "Commands/Keymap/Keymap.h"
#include "Commands/Keymap/KeymapFileReader.h"
#include "PaneUI/Keys/KeyChordGlyphs.h"

#include <nlohmann/json.hpp>

#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using Json = nlohmann::json;

// A chapter object for every topic, as a sound index holds them.
Json soundChapters() {
    Json chapters = Json::array();
    for (const HelpTopic topic : allHelpTopics) {
        const std::string id(chapterID(topic));
        Json anchors = Json::array();
        if (const auto wanted = anchor(topic)) anchors.push_back(std::string(*wanted));
        chapters.push_back({{"id", id}, {"title", {{"de", id + " (de)"}, {"en", id}}}, {"file", id}, {"anchors", anchors}});
    }
    return chapters;
}

std::expected<HelpIndex, HelpIndexError> load(const Json& chapters) {
    return HelpIndex::load(Json{{"chapters", chapters}}.dump());
}

TEST(HelpIndexTest, SoundIndexLoadsInFileOrder) {
    const auto index = load(soundChapters());
    ASSERT_TRUE(index.has_value()) << index.error().describe();
    ASSERT_EQ(index->chapters().size(), allHelpTopics.size());
    EXPECT_EQ(index->chapters().front().id, "start");
    ASSERT_NE(index->chapter(HelpTopic::batchRename), nullptr);
    EXPECT_EQ(index->chapter(HelpTopic::batchRename)->anchors, std::vector<std::string>{"platzhalter"});
    EXPECT_EQ(index->chapter("Start"), nullptr);  // lookups are exact
}

struct Refusal {
    const char* name;
    std::function<void(Json&)> change;
    HelpIndexError expected;
};

TEST(HelpIndexTest, ValidationRefusesWholeFileWithTheFirstFailingRule) {
    const std::vector<Refusal> cases{
        {"no chapters", [](Json& c) { c = Json::array(); }, HelpIndexError::missingChapter(HelpTopic::start)},
        {"chapter without anchors", [](Json& c) { c[3].erase("anchors"); },
         HelpIndexError::malformed("Kapitel Nr. 4: Schluessel anchors fehlt oder hat den falschen Typ")},
        {"title of wrong type", [](Json& c) { c[0]["title"]["de"] = 3; },
         HelpIndexError::malformed("Kapitel Nr. 1: Schluessel title fehlt oder hat den falschen Typ")},
        {"empty id", [](Json& c) { c[2]["id"] = ""; }, HelpIndexError::malformed("ein Kapitel hat eine leere ID")},
        {"empty file", [](Json& c) { c[1]["file"] = ""; }, HelpIndexError::malformed("Kapitel panes hat keine Datei")},
        {"empty English title beats blank German one",
         [](Json& c) {
             c[1]["title"]["en"] = "";
             c[1]["title"]["de"] = " ";
         },
         HelpIndexError::malformed("Kapitel panes hat keinen englischen Titel (den Rueckfall)")},
        {"blank German title", [](Json& c) { c[1]["title"]["de"] = " "; },
         HelpIndexError::malformed("Kapitel panes: leerer Titel fuer de")},
        {"blank English title fails the blank rule", [](Json& c) { c[1]["title"]["en"] = "\n "; },
         HelpIndexError::malformed("Kapitel panes: leerer Titel fuer en")},
        {"Start and start",
         [](Json& c) {
             c[0]["id"] = "Start";
             c.push_back({{"id", "start"}, {"title", {{"en", "Start"}}}, {"file", "start"}, {"anchors", Json::array()}});
         },
         HelpIndexError::malformed("Kapitel-ID start kommt doppelt vor")},
        {"only Start", [](Json& c) { c[0]["id"] = "Start"; }, HelpIndexError::missingChapter(HelpTopic::start)},
        {"bad title in last chapter before missing topic chapter",
         [](Json& c) {
             c.erase(5);
             c.push_back({{"id", "extra"}, {"title", {{"en", " "}}}, {"file", "extra"}, {"anchors", Json::array()}});
         },
         HelpIndexError::malformed("Kapitel extra: leerer Titel fuer en")},
        {"platzhalter missing", [](Json& c) { c[9]["anchors"] = Json::array({"anderer"}); },
         HelpIndexError::malformed(
             "Kapitel batch-rename fuehrt den Anker platzhalter nicht, auf den HelpTopic.batchRename zeigt")},
    };
    for (const auto& refusal : cases) {
        Json chapters = soundChapters();
        refusal.change(chapters);
        const auto index = load(chapters);
        ASSERT_FALSE(index.has_value()) << refusal.name;
        EXPECT_EQ(index.error(), refusal.expected) << refusal.name << ": " << index.error().describe();
    }
}

TEST(HelpIndexTest, UndecodableFilesAreMalformed) {
    for (const std::string_view text : {"", "{", "[]", R"({"chapters": {}})", R"({"kapitel": []})"}) {
        const auto index = HelpIndex::load(text);
        ASSERT_FALSE(index.has_value()) << text;
        EXPECT_EQ(index.error().kind, HelpIndexError::Kind::malformed) << text;
    }
}

TEST(HelpIndexTest, TitleFallsBackToEnglishThenToId) {
    const HelpChapter both{"keys", {{"de", "Tastenübersicht"}, {"en", "Key overview"}}, "keys", {}};
    EXPECT_EQ(HelpIndex::title(both, "de"), "Tastenübersicht");
    EXPECT_EQ(HelpIndex::title(both, "fr"), "Key overview");
    const HelpChapter germanOnly{"keys", {{"de", "Tastenübersicht"}}, "keys", {}};
    EXPECT_EQ(HelpIndex::title(germanOnly, "fr"), "keys");
}

TEST(HelpIndexTest, FilterFoldsCaseAndDiacriticsAndTrims) {
    Json chapters = soundChapters();
    chapters[4]["title"]["de"] = "TASTENÜBERSICHT";
    chapters[6]["title"]["de"] = "Konflikte";
    const auto index = load(chapters);
    ASSERT_TRUE(index.has_value());
    const auto found = index->chapters("  ubersicht ", "de");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found.front().id, "keys");
    EXPECT_EQ(index->chapters("   ", "de").size(), allHelpTopics.size());
    // Only titles are searched, in the asked language.
    EXPECT_EQ(index->chapters("(DE)", "de").size(), allHelpTopics.size() - 2);
    EXPECT_TRUE(index->chapters("(de)", "en").empty());
    EXPECT_TRUE(index->chapters("platzhalter", "de").empty());
}

TEST(HelpIndexTest, PageURLsNeedAnOfferedLanguageAndAnExistingPage) {
    QTemporaryDir resources;
    std::filesystem::create_directories(resources.path().toStdString() + "/help/de");
    std::ofstream(resources.path().toStdString() + "/help/de/batch-rename.html") << "<p>x</p>";
    const auto root = HelpBundle::rootPath(resources.path().toStdString());
    ASSERT_TRUE(root.has_value());
    const HelpChapter chapter{"batch-rename", {{"en", "Batch rename"}}, "batch-rename", {"platzhalter"}};

    const QUrl withAnchor = HelpBundle::url(chapter, "de", "platzhalter", root);
    EXPECT_TRUE(withAnchor.isLocalFile());
    EXPECT_EQ(withAnchor.fragment(), "platzhalter");
    EXPECT_TRUE(QFileInfo(withAnchor.toLocalFile()).isFile());
    EXPECT_FALSE(HelpBundle::url(chapter, "de", "", root).hasFragment());
    EXPECT_TRUE(HelpBundle::url(chapter, "fr", std::nullopt, root).isEmpty());
    EXPECT_TRUE(HelpBundle::url(chapter, "en", std::nullopt, root).isEmpty());  // no English page
    EXPECT_FALSE(HelpBundle::rootPath(std::nullopt).has_value());
    EXPECT_FALSE(HelpBundle::rootPath(resources.path().toStdString() + "/nothing").has_value());
}

TEST(HelpIndexTest, LanguageIsTheFirstOfferedBaseCode) {
    const std::vector<std::string> offered{"de", "en"};
    EXPECT_EQ(helpLanguage({"de-CH", "en"}, offered), "de");
    EXPECT_EQ(helpLanguage({"fr-FR", "en-GB"}, offered), "en");
    EXPECT_EQ(helpLanguage({"pt"}, offered), "en");
    EXPECT_EQ(helpLanguage({"-de"}, offered), "de");
    EXPECT_EQ(helpLanguage({}, offered), "en");
}

// An environment of the given variables only.
platform::EnvLookup environment(std::map<std::string, std::string> variables) {
    return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
        const auto found = variables.find(std::string(name));
        if (found == variables.end()) return std::nullopt;
        return found->second;
    };
}

TEST(HelpIndexTest, LanguageFollowsTheMessageLocaleAndIsGermanWithoutOne) {
    struct Case {
        std::map<std::string, std::string> variables;
        const char* language;
    };
    const Case cases[] = {
        {{}, "de"},
        {{{"LANG", "C"}}, "de"},
        {{{"LANG", "C.UTF-8"}}, "de"},
        {{{"LANG", "POSIX"}}, "de"},
        {{{"LANG", ""}}, "de"},
        {{{"LANG", "de_DE.UTF-8"}}, "de"},
        {{{"LANG", "de_AT"}}, "de"},
        {{{"LANG", "de_CH.UTF-8@euro"}}, "de"},
        {{{"LANG", "en_US.UTF-8"}}, "en"},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_ALL", "en_US.UTF-8"}}, "en"},
        {{{"LANG", "en_US.UTF-8"}, {"LC_ALL", ""}, {"LC_MESSAGES", "de_DE.UTF-8"}}, "de"},
        {{{"LANG", "de_DE.UTF-8"}, {"LC_ALL", "C"}}, "de"},
        {{{"LANG", "en_US.UTF-8"}, {"LC_ALL", "C"}}, "de"},
        // LANGUAGE comes first, but only beside a locale that names a language.
        {{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "en_GB:de"}}, "en"},
        {{{"LANG", "C.UTF-8"}, {"LANGUAGE", "en"}}, "de"},
        {{{"LANG", "fr_FR.UTF-8"}, {"LANGUAGE", "fr::de_AT"}}, "de"},
        // A language the help does not offer falls back to English.
        {{{"LANG", "fr_FR.UTF-8"}}, "en"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& [name, value] : c.variables) shown += name + "=" + value + " ";
        EXPECT_EQ(helpLanguage(environment(c.variables)), c.language) << shown;
    }
    EXPECT_EQ(environmentLanguages(environment({{"LANG", "de_AT.UTF-8@euro"}, {"LANGUAGE", "pt_BR:"}})),
              (std::vector<std::string>{"pt-BR", "de-AT"}));
}

// The shipped help folder and its index.
struct ShippedHelp {
    std::string root;
    std::optional<HelpIndex> index;

    static ShippedHelp load() {
        ShippedHelp help;
        const std::string resources = ZORVIK_STAGED_RESOURCES;
        help.root = resources + "/help";
        std::ifstream file(help.root + "/index.json");
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (auto index = HelpIndex::load(text)) help.index = std::move(*index);
        return help;
    }

    static std::string read(const std::filesystem::path& path) {
        std::ifstream file(path);
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }

    // The first capture of every match of `pattern` in `text`.
    static std::vector<std::string> all(const std::string& text, const std::regex& pattern) {
        std::vector<std::string> found;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
            found.push_back((*it)[1].str());
        return found;
    }
};

bool hasAnchor(const std::string& page, const std::string& name) {
    return page.find("id=\"" + name + "\"") != std::string::npos || page.find("name=\"" + name + "\"") != std::string::npos;
}

std::string unescaped(std::string text) {
    for (std::string::size_type at = 0; (at = text.find("&amp;", at)) != std::string::npos; ++at) text.replace(at, 5, "&");
    return text;
}

TEST(HelpPagesTest, EachPageIsInItsFolderLanguageAndItsLinksAndAnchorsResolve) {
    const auto help = ShippedHelp::load();
    ASSERT_TRUE(help.index.has_value());
    const std::regex heading("<h1>([^<]*)</h1>");
    const std::regex language("<html lang=\"([^\"]*)\"");
    const std::regex link("href=\"([^\"]*)\"");
    const std::filesystem::path root = std::filesystem::canonical(help.root);
    for (const std::string& folder : HelpBundle::languages()) {
        for (const HelpChapter& chapter : help.index->chapters()) {
            const std::filesystem::path file = root / folder / (chapter.file + ".html");
            const std::string page = ShippedHelp::read(file);
            ASSERT_FALSE(page.empty()) << file;
            EXPECT_EQ(ShippedHelp::all(page, language), std::vector<std::string>{folder}) << file;
            const auto titles = ShippedHelp::all(page, heading);
            ASSERT_EQ(titles.size(), 1u) << file;
            EXPECT_EQ(unescaped(titles.front()), HelpIndex::title(chapter, folder)) << file;
            for (const std::string& anchor : chapter.anchors) EXPECT_TRUE(hasAnchor(page, anchor)) << file << " #" << anchor;
            for (const std::string& target : ShippedHelp::all(page, link)) {
                if (target.find(':') != std::string::npos) continue;  // web and mail links leave the help
                const auto hash = target.find('#');
                const std::string path = target.substr(0, hash);
                const std::filesystem::path resolved =
                    path.empty() ? file : std::filesystem::weakly_canonical(file.parent_path() / path);
                const auto inside = std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
                EXPECT_TRUE(inside.first == root.end()) << file << " links out of the help: " << target;
                ASSERT_TRUE(std::filesystem::is_regular_file(resolved)) << file << " links to a missing page: " << target;
                if (hash != std::string::npos) {
                    EXPECT_TRUE(hasAnchor(ShippedHelp::read(resolved), target.substr(hash + 1))) << file << ": " << target;
                }
            }
        }
    }
}

// The conflict sheet's help button opens the conflicts chapter at the section of the row's kind.
TEST(HelpPagesTest, TheConflictsChapterHasASectionForEveryConflictKind) {
    const auto help = ShippedHelp::load();
    ASSERT_TRUE(help.index.has_value());
    const HelpChapter* chapter = help.index->chapter(HelpTopic::conflicts);
    ASSERT_NE(chapter, nullptr);
    for (const std::string& folder : HelpBundle::languages()) {
        const std::string page = ShippedHelp::read(std::filesystem::path(help.root) / folder / (chapter->file + ".html"));
        for (const auto kind : filekitcore::allConflictKinds) {
            EXPECT_TRUE(hasAnchor(page, commands::ConflictSheetModel::helpAnchor(kind))) << folder << " #"
                                                                                        << commands::ConflictSheetModel::helpAnchor(kind);
        }
    }
}

// Keys the German pages may name that the key map does not bind: the menu bar's own keys, the
// Escape of type-to-find and of the filter, Shift+Tab that moves the focus among controls, and
// the modifier names of the key overview.
const std::set<std::string> keysOutsideTheKeymap{"Esc", "F10", "Umschalt+Tab", "Alt", "Strg", "Umschalt", "Super"};

// The German pages call a side of the window what the window itself calls it ("Seite", the
// preview "Vorschau-Bereich"), never the English "Pane", and a drive a "Datenträger" or a
// "Netzwerkfreigabe", never a "Volume" ("Netzvolumes") or a "Netzlaufwerk"; only markup (a
// command's name) may.
TEST(HelpPagesTest, GermanPagesSayPaneAndVolumeNowhereInTheirText) {
    const auto help = ShippedHelp::load();
    ASSERT_TRUE(help.index.has_value());
    const std::regex tag("<[^>]*>");
    const std::regex pane("\\bPanes?\\b|[Vv]olume|Netzlaufwerk|Netzfreigabe");
    for (const HelpChapter& chapter : help.index->chapters()) {
        const std::string file = help.root + "/de/" + chapter.file + ".html";
        const std::string text = std::regex_replace(ShippedHelp::read(file), tag, " ");
        for (auto it = std::sregex_iterator(text.begin(), text.end(), pane); it != std::sregex_iterator(); ++it) {
            ADD_FAILURE() << file << ": …" << text.substr(std::max<std::ptrdiff_t>(0, it->position() - 30), 60) << "…";
        }
        EXPECT_FALSE(std::regex_search(HelpIndex::title(chapter, "de"), pane)) << chapter.file;
    }
}

TEST(HelpPagesTest, GermanPagesNameTheKeysTheKeyMapBinds) {
    const auto help = ShippedHelp::load();
    ASSERT_TRUE(help.index.has_value());
    const auto& preset = commands::Keymap::builtInPreset();
    std::map<std::string, commands::CommandID> bound;
    for (const auto& [chord, command] : preset.bindings) bound.emplace(commands::ChordGlyphText::text(chord), command);
    const std::regex key("<kbd>([^<]*)</kbd>");
    for (const HelpChapter& chapter : help.index->chapters()) {
        const std::string file = help.root + "/de/" + chapter.file + ".html";
        for (const std::string& name : ShippedHelp::all(ShippedHelp::read(file), key)) {
            EXPECT_TRUE(bound.contains(name) || keysOutsideTheKeymap.contains(name)) << file << " names the key " << name;
        }
    }
    // Each row of the key overview names its commands; every key of the row runs one of them.
    const std::string overview = ShippedHelp::read(help.root + "/de/keys.html");
    const std::regex row("<tr data-command=\"([^\"]*)\">(.*?)</tr>");
    int rows = 0;
    for (auto it = std::sregex_iterator(overview.begin(), overview.end(), row); it != std::sregex_iterator(); ++it, ++rows) {
        const std::string commands = " " + (*it)[1].str() + " ";
        const auto keys = ShippedHelp::all((*it)[2].str(), key);
        ASSERT_FALSE(keys.empty()) << commands;
        for (const std::string& name : keys) {
            const auto found = bound.find(name);
            ASSERT_NE(found, bound.end()) << name;
            EXPECT_NE(commands.find(" " + found->second.rawValue + " "), std::string::npos)
                << name << " runs " << found->second.rawValue << ", the row says" << commands;
        }
    }
    EXPECT_GE(rows, 30);

    // The settings chapter's example of a key map file is one the application takes as written.
    const std::regex example("<code>(\\{\"version\".*?)</code>");
    const std::string settings = ShippedHelp::read(help.root + "/de/settings.html");
    const auto files = ShippedHelp::all(settings, example);
    ASSERT_EQ(files.size(), 1u);
    const auto report = commands::KeymapFileReader::evaluate(files.front(), preset);
    EXPECT_FALSE(report.problem.has_value());
    EXPECT_TRUE(report.unknownLines.empty());
    EXPECT_EQ(report.keymap.command(*commands::KeyChord::parse("cmd+shift+k")), commands::CommandID::connectToServer);
}

// The key overview is where a person looks a key up, so it must not drift from the preset: every
// command the preset binds has a row, each row names exactly the command's chords in the order
// the views show them, and its first key is the one the palette and the function-key bar show.
TEST(HelpPagesTest, KeyOverviewNamesEveryBoundCommandWithThePresetsChordsPaletteKeyFirst) {
    const auto help = ShippedHelp::load();
    ASSERT_TRUE(help.index.has_value());
    const auto& preset = commands::Keymap::builtInPreset();
    const std::string overview = ShippedHelp::read(help.root + "/de/keys.html");
    const std::regex row("<tr data-command=\"([^\"]*)\">(.*?)</tr>");
    const std::regex key("<kbd>([^<]*)</kbd>");
    std::set<std::string> listed;
    for (auto it = std::sregex_iterator(overview.begin(), overview.end(), row); it != std::sregex_iterator(); ++it) {
        const auto keys = ShippedHelp::all((*it)[2].str(), key);
        std::istringstream names((*it)[1].str());
        for (std::string name; names >> name;) {
            listed.insert(name);
            const auto id = std::ranges::find_if(preset.bindings, [&](const auto& b) { return b.second.rawValue == name; });
            ASSERT_NE(id, preset.bindings.end()) << "the key overview lists " << name << ", which the preset does not bind";
            const auto chords = paneui::KeyChordGlyphs::ordered(preset.chords(id->second));
            std::vector<std::string> expected;
            for (const auto& chord : chords) expected.push_back(commands::ChordGlyphText::text(chord));
            std::vector<std::string> named;
            for (const std::string& text : keys) {
                if (const auto chord = std::ranges::find_if(chords, [&](const auto& c) { return commands::ChordGlyphText::text(c) == text; });
                    chord != chords.end())
                    named.push_back(text);
            }
            EXPECT_EQ(named, expected) << name;
            ASSERT_FALSE(named.empty()) << name;
            EXPECT_EQ(named.front(), commands::ChordGlyphText::text(*paneui::KeyChordGlyphs::preferredChord(chords))) << name;
            // The menu shows the same key as the palette: the row's first.
            if (const auto menu = MainMenu::menuChord(chords)) {
                EXPECT_EQ(named.front(), commands::ChordGlyphText::text(*menu)) << name << ": the menu shows another key";
            }
        }
    }
    for (const auto& [chord, command] : preset.bindings) {
        EXPECT_TRUE(listed.contains(command.rawValue))
            << "the key overview lacks " << command.rawValue << " (" << commands::ChordGlyphText::text(chord) << ")";
    }

    // What the page says the key map file's modifier names mean is what the key map makes of them.
    const std::regex modifier("<code>([a-z]+)</code> bedeutet <kbd>([^<]*)</kbd>");
    int modifiers = 0;
    for (auto it = std::sregex_iterator(overview.begin(), overview.end(), modifier); it != std::sregex_iterator(); ++it, ++modifiers) {
        const auto chord = commands::KeyChord::parse((*it)[1].str() + "+a");
        ASSERT_TRUE(chord.has_value()) << (*it)[1].str();
        EXPECT_EQ(commands::ChordGlyphText::text(*chord), (*it)[2].str() + "+A") << (*it)[1].str();
    }
    EXPECT_EQ(modifiers, 4);
    // And its example binding binds what it says, on the key it names.
    const std::regex example("<code>\"([^\"]+)\": \"([^\"]+)\"</code>[^<]*<kbd>([^<]*)</kbd>");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(overview, found, example));
    const auto report = commands::KeymapFileReader::evaluate(
        "{\"version\": 1, \"bindings\": {\"" + found[1].str() + "\": \"" + found[2].str() + "\"}}", preset);
    ASSERT_FALSE(report.problem.has_value());
    ASSERT_TRUE(report.unknownLines.empty());
    const auto chord = commands::KeyChord::parse(found[1].str());
    ASSERT_TRUE(chord.has_value());
    ASSERT_TRUE(report.keymap.command(*chord).has_value());
    EXPECT_EQ(report.keymap.command(*chord)->rawValue, found[2].str());
    EXPECT_EQ(commands::ChordGlyphText::text(*chord), found[3].str());
}

TEST(HelpIndexTest, ShippedIndexValidatesAndEveryChapterHasBothPages) {
    const std::string resources = ZORVIK_STAGED_RESOURCES;
    std::ifstream file(resources + "/help/index.json");
    ASSERT_TRUE(file) << "no staged help index in " << resources;
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto index = HelpIndex::load(text);
    ASSERT_TRUE(index.has_value()) << index.error().describe();
    const auto root = HelpBundle::rootPath(resources);
    for (const HelpChapter& chapter : index->chapters()) {
        for (const std::string& language : HelpBundle::languages()) {
            EXPECT_FALSE(HelpBundle::url(chapter, language, std::nullopt, root).isEmpty())
                << chapter.id << " has no page in " << language;
            EXPECT_TRUE(chapter.title.contains(language)) << chapter.id << " has no title in " << language;
        }
    }
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
