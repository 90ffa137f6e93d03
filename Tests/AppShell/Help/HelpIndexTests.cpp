#include "AppShell/Help/HelpIndex.h"

#include <nlohmann/json.hpp>

#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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
