#include "AppShell/Help/HelpWindowController.h"
#include "Support/BuildPaths.h"

#include "AppShell/Windows/TopicWindow.h"
#include "PaneUI/Support/Screenshots.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include <unistd.h>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

void write(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// A help folder of three chapters in a temp folder, with pages that link in and out of it.
class HelpWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        root = folder.path() + "/resources/help";
        outside = folder.path() + "/outside";
        write(outside + "/secret.html", "<p>Geheim</p>");
        write(outside + "/picture.png", QByteArray("\x89PNG\r\n\x1a\n", 8));
        write(root + "/de/start.html",
              "<h1>Willkommen</h1><p>Erster Absatz.</p>"
              "<a href=\"../en/start.html\">englisch</a> <a href=\"escape.html\">flucht</a> "
              "<a href=\"HTTPS://example.org/x\">web</a> <a href=\"ftp://example.org/x\">ftp</a>"
              "<img src=\"../../../outside/picture.png\">");
        write(root + "/en/start.html", "<h1>Welcome</h1>");
        write(root + "/de/keys.html", "<h1>Tasten</h1><p>Die Taste F1 öffnet die Hilfe.</p>");
        write(root + "/de/batch-rename.html", "<h1>Umbenennen</h1><h2><a name=\"platzhalter\"></a>Platzhalter</h2>");
        ASSERT_EQ(::symlink((outside + "/secret.html").toLocal8Bit().constData(),
                            (root + "/de/escape.html").toLocal8Bit().constData()),
                  0);
        controller = std::make_unique<HelpWindowController>(makeIndex(), "de", "Help", root.toStdString());
        controller->orderFront = [this] { ++frontCalls; };
        const auto load = controller->loadIntoWebView;
        controller->loadIntoWebView = [this, load](const QUrl& url) {
            loads.push_back(url);
            load(url);
        };
        controller->runFind = [this](const std::string& query) { finds.push_back(query); };
        controller->openExternal = [this](const QUrl& url) { opened.push_back(url); };
    }

    // Every topic needs a chapter: the ones the folder lacks come without pages.
    static HelpIndex makeIndex() {
        std::string json = R"({"chapters": [
            {"id": "start", "title": {"de": "Willkommen", "en": "Welcome"}, "file": "start", "anchors": []},
            {"id": "keys", "title": {"de": "Tastenübersicht", "en": "Key overview"}, "file": "keys", "anchors": []},
            {"id": "batch-rename", "title": {"de": "Mehrfach umbenennen", "en": "Batch rename"}, "file": "batch-rename", "anchors": ["platzhalter"]})";
        for (const HelpTopic topic : allHelpTopics) {
            const std::string id(chapterID(topic));
            if (id == "start" || id == "keys" || id == "batch-rename") continue;
            json += R"(, {"id": ")" + id + R"(", "title": {"en": ")" + id + R"("}, "file": ")" + id + R"(", "anchors": []})";
        }
        json += "]}";
        return std::move(*HelpIndex::load(json));
    }

    QUrl page(const QString& relative) const { return QUrl::fromLocalFile(root + "/" + relative); }

    QTemporaryDir folder;
    QString root;
    QString outside;
    std::unique_ptr<HelpWindowController> controller;
    int frontCalls = 0;
    std::vector<QUrl> loads;
    std::vector<std::string> finds;
    std::vector<QUrl> opened;
};

TEST_F(HelpWindowTest, ShowTopicLoadsThePageAtItsAnchorAndSelectsItsRow) {
    controller->show(HelpTopic::batchRename);
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads.back().fragment(), "platzhalter");
    EXPECT_EQ(loads.back().toLocalFile(), root + "/de/batch-rename.html");
    EXPECT_EQ(controller->loadedURL(), loads.back());
    EXPECT_EQ(controller->selectedChapterID(), "batch-rename");
    EXPECT_EQ(controller->sidebar()->currentRow(), 2);
    EXPECT_EQ(frontCalls, 1);
    EXPECT_TRUE(controller->webView()->toPlainText().contains("Platzhalter"));

    // A chapter without a page in either language keeps the page and moves the selection.
    controller->show(HelpTopic::terminal);
    EXPECT_EQ(loads.size(), 1u);
    EXPECT_EQ(controller->selectedChapterID(), "terminal");
    EXPECT_TRUE(controller->webView()->toPlainText().contains("Platzhalter"));
    // An unknown chapter changes nothing but still brings the window up.
    controller->show("nirgends", std::nullopt);
    EXPECT_EQ(controller->selectedChapterID(), "terminal");
    EXPECT_EQ(frontCalls, 3);
}

TEST_F(HelpWindowTest, ReselectingTheSelectedRowDoesNotReload) {
    controller->show(HelpTopic::keys);
    ASSERT_EQ(loads.size(), 1u);
    controller->sidebar()->clearSelection();
    controller->sidebar()->setCurrentRow(1, QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(loads.size(), 1u);
    controller->sidebar()->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(controller->selectedChapterID(), "start");
    EXPECT_FALSE(loads.back().hasFragment());
}

TEST_F(HelpWindowTest, QueryFiltersTitlesAndHidesTheSelectionUntilCleared) {
    controller->show(HelpTopic::start);
    QTest::keyClicks(controller->searchField(), "ubersicht");
    EXPECT_EQ(controller->sidebarTitles(), std::vector<std::string>{"Tastenübersicht"});
    EXPECT_TRUE(controller->sidebar()->selectedItems().isEmpty());
    EXPECT_EQ(controller->selectedChapterID(), "start");  // the page stays
    EXPECT_EQ(loads.size(), 1u);
    EXPECT_EQ(finds.back(), "ubersicht");

    controller->setSearchQuery("");
    EXPECT_EQ(controller->searchField()->text(), "");
    EXPECT_EQ(controller->sidebar()->count(), static_cast<int>(allHelpTopics.size()));
    EXPECT_EQ(controller->sidebar()->currentRow(), 0);
    ASSERT_EQ(controller->sidebar()->selectedItems().size(), 1);

    // Blanks list everything and are still searched for as they stand.
    const auto findsBefore = finds.size();
    controller->setSearchQuery("  ");
    EXPECT_EQ(controller->sidebar()->count(), static_cast<int>(allHelpTopics.size()));
    ASSERT_EQ(finds.size(), findsBefore + 1);
    EXPECT_EQ(finds.back(), "  ");
}

TEST_F(HelpWindowTest, RealFindSearchesThePageIgnoringCaseAndWraps) {
    controller->show(HelpTopic::keys);
    HelpWindowController real(makeIndex(), "de", "Help", root.toStdString());
    real.show(HelpTopic::keys);
    real.setSearchQuery("HILFE");
    EXPECT_EQ(real.webView()->textCursor().selectedText(), "Hilfe");
    real.setSearchQuery("DIE");
    real.setSearchQuery("die taste");  // past the end of the first match: wraps to the top
    EXPECT_EQ(real.webView()->textCursor().selectedText(), "Die Taste");
}

TEST_F(HelpWindowTest, LinkPolicyKeepsToTheHelpFolder) {
    EXPECT_EQ(controller->policy(page("en/start.html")), HelpWindowController::Policy::allow);
    EXPECT_EQ(controller->policy(page("de/escape.html")), HelpWindowController::Policy::cancel);
    EXPECT_EQ(controller->policy(QUrl::fromLocalFile(outside + "/secret.html")), HelpWindowController::Policy::cancel);
    EXPECT_EQ(controller->policy(page("de/../../../outside/secret.html")), HelpWindowController::Policy::cancel);
    EXPECT_EQ(controller->policy(QUrl()), HelpWindowController::Policy::cancel);
    EXPECT_TRUE(opened.empty());

    EXPECT_EQ(controller->policy(QUrl("HTTPS://example.org/x")), HelpWindowController::Policy::cancel);
    EXPECT_EQ(controller->policy(QUrl("mailto:hilfe@example.org")), HelpWindowController::Policy::cancel);
    EXPECT_EQ(controller->policy(QUrl("ftp://example.org/x")), HelpWindowController::Policy::cancel);
    EXPECT_EQ(controller->policy(QUrl("javascript:alert(1)")), HelpWindowController::Policy::cancel);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].scheme().toLower(), "https");
    EXPECT_EQ(opened[1].scheme(), "mailto");
}

TEST_F(HelpWindowTest, ClickedLinksFollowThePolicyAndOutsidePicturesStayUnloaded) {
    controller->show(HelpTopic::start);
    auto* browser = controller->webView();
    // The picture outside the help folder was not loaded.
    EXPECT_TRUE(browser->loadResource(QTextDocument::ImageResource, QUrl("../../../outside/picture.png")).isNull());
    EXPECT_FALSE(browser->loadResource(QTextDocument::HtmlResource, QUrl("../en/start.html")).isNull());

    Q_EMIT browser->anchorClicked(QUrl("escape.html"));
    EXPECT_FALSE(browser->toPlainText().contains("Geheim"));
    Q_EMIT browser->anchorClicked(QUrl("ftp://example.org/x"));
    EXPECT_TRUE(opened.empty());
    Q_EMIT browser->anchorClicked(QUrl("HTTPS://example.org/x"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(browser->toPlainText().contains("Willkommen"));
    Q_EMIT browser->anchorClicked(QUrl("../en/start.html"));
    EXPECT_TRUE(browser->toPlainText().contains("Welcome"));
}

TEST_F(HelpWindowTest, CtrlWAndEscapeCloseTheWindowCtrlShiftWDoesNot) {
    HelpWindowController real(makeIndex(), "de", "Help", root.toStdString());
    real.show(HelpTopic::start);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(real.window()));
    real.webView()->setFocus();
    QTest::keyClick(real.webView(), Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(real.window()->isVisible());
    QTest::keyClick(real.webView(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(real.window()->isVisible());
    // Closed, not gone: the next request shows the same window.
    real.show(HelpTopic::keys);
    EXPECT_TRUE(real.window()->isVisible());
    EXPECT_EQ(real.searchQuery(), "");
    // Escape closes it too, as it closes the palette and the other tool windows.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(real.window()));
    real.webView()->setFocus();
    QTest::keyClick(real.webView(), Qt::Key_Escape);
    EXPECT_FALSE(real.window()->isVisible());
}

TEST_F(HelpWindowTest, StandardRefusesAMissingOrBrokenIndex) {
    const auto missing = HelpWindowController::standard(folder.path().toStdString() + "/resources");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, HelpOpenError::Kind::missingResource);
    EXPECT_EQ(missing.error().path, "help/index.json");

    write(root + "/index.json", R"({"chapters": []})");
    const auto broken = HelpWindowController::standard(folder.path().toStdString() + "/resources");
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().index, HelpIndexError::missingChapter(HelpTopic::start));
}

// The shipped help for a locale given as LANG.
std::unique_ptr<HelpWindowController> shippedHelp(std::optional<std::string> lang) {
    const platform::EnvLookup env = [lang](std::string_view name) -> std::optional<std::string> {
        return name == "LANG" ? lang : std::nullopt;
    };
    auto made = HelpWindowController::standard(std::string(ZORVIK_STAGED_RESOURCES), nullptr, env);
    EXPECT_TRUE(made.has_value()) << made.error().describe();
    if (!made) return nullptr;
    (*made)->openExternal = [](const QUrl&) {};
    (*made)->orderFront = [] {};
    return std::move(*made);
}

TEST(HelpWindowShippedTest, TheLocaleChoosesTheLanguageFolderTitlesAndPages) {
    struct Case {
        std::optional<std::string> lang;
        const char* folder;
        const char* firstTitle;
        const char* pageText;
    };
    const Case cases[] = {
        {"de_DE.UTF-8", "de", "Willkommen", "Erste Schritte"},
        {"de_AT", "de", "Willkommen", "Erste Schritte"},
        {std::nullopt, "de", "Willkommen", "Erste Schritte"},
        {"C", "de", "Willkommen", "Erste Schritte"},
        {"C.UTF-8", "de", "Willkommen", "Erste Schritte"},
        {"POSIX", "de", "Willkommen", "Erste Schritte"},
        {"en_US.UTF-8", "en", "Welcome", "First steps"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lang.value_or("(unset)"));
        const auto help = shippedHelp(c.lang);
        ASSERT_NE(help, nullptr);
        EXPECT_EQ(help->language(), c.folder);
        help->show(HelpTopic::start);
        EXPECT_EQ(QFileInfo(help->loadedURL().toLocalFile()).dir().dirName(), c.folder);
        ASSERT_FALSE(help->sidebarTitles().empty());
        EXPECT_EQ(help->sidebarTitles().front(), c.firstTitle);
        EXPECT_TRUE(help->webView()->toPlainText().contains(c.pageText));
    }
}

TEST(HelpWindowShippedTest, GermanSearchFindsGermanTitlesAndWordsOnThePage) {
    const auto help = shippedHelp("de_DE.UTF-8");
    ASSERT_NE(help, nullptr);
    help->show(HelpTopic::start);
    // Without umlauts and in lower case, as typed on any keyboard.
    help->setSearchQuery("loschen");
    EXPECT_EQ(help->sidebarTitles(), std::vector<std::string>{"Kopieren, Verschieben, Löschen"});
    help->setSearchQuery("tastenubersicht");
    EXPECT_EQ(help->sidebarTitles(), std::vector<std::string>{"Tastenübersicht"});
    help->setSearchQuery("Welcome");
    EXPECT_TRUE(help->sidebarTitles().empty());
    // The shown page is searched for the words as well.
    help->setSearchQuery("papierkorb");
    EXPECT_EQ(help->webView()->textCursor().selectedText(), "Papierkorb");
}

TEST(HelpWindowShippedTest, ShippedHelpOpensAndLooksRight) {
    auto made = HelpWindowController::standard(std::string(ZORVIK_STAGED_RESOURCES), nullptr,
                                               [](std::string_view name) -> std::optional<std::string> {
                                                   if (name == "LANG") return "de_DE.UTF-8";
                                                   return std::nullopt;
                                               });
    ASSERT_TRUE(made.has_value()) << made.error().describe();
    auto& help = **made;
    help.openExternal = [](const QUrl&) {};
    help.show(HelpTopic::batchRename);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help.window()));
    EXPECT_TRUE(help.webView()->toPlainText().contains("Platzhalter"));
    help.show(HelpTopic::start);
    paneui::testing::saveScreenshot(help.window()->grab().toImage(), "help-window");
    help.show(HelpTopic::keys);
    paneui::testing::saveScreenshot(help.window()->grab().toImage(), "help-window-keys");
    help.show(HelpTopic::compare);
    EXPECT_TRUE(help.webView()->toPlainText().contains("Abgleichen"));
    paneui::testing::saveScreenshot(help.window()->grab().toImage(), "help-window-compare");
    help.window()->close();
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
