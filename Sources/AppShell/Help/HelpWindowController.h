#pragma once
// The help window: a search field above a sidebar of chapter titles and the page of the selected
// chapter. Pages are shown by a text browser that runs no scripts; it loads only files inside the
// help folder, hands web and mail links to the desktop and ignores every other link. One window
// per run, kept while closed. Main thread only.

#include "AppShell/Help/HelpIndex.h"

#include <QUrl>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QListWidget;
class QTextBrowser;

namespace zorvik::platform {
class UserDefaults;
}  // namespace zorvik::platform

namespace zorvik::appshell {

class TopicWindow;

// Why the help could not be opened.
struct HelpOpenError {
    enum class Kind { missingResource, unreadable, index };
    Kind kind = Kind::missingResource;
    std::string path;       // the resource's path inside the resources, for the first two
    int code = 0;           // errno for `unreadable`
    HelpIndexError index;   // for `index`
    bool operator==(const HelpOpenError&) const = default;
    // German, for the log line.
    std::string describe() const;
};

class HelpWindowController {
public:
    enum class Policy { allow, cancel };

    // Loads help/index.json from the resources and picks the language for the environment's
    // locale; no window on failure.
    static std::expected<std::unique_ptr<HelpWindowController>, HelpOpenError> standard(
        const std::optional<std::string>& resources, platform::UserDefaults* frames = nullptr,
        const platform::EnvLookup& env = platform::systemEnvironment());

    // `helpRoot` is the help folder; pages and links outside it are never loaded.
    HelpWindowController(HelpIndex index, std::string language, const std::string& frameAutosaveName,
                         std::optional<std::string> helpRoot, platform::UserDefaults* frames = nullptr);
    ~HelpWindowController();
    HelpWindowController(const HelpWindowController&) = delete;
    HelpWindowController& operator=(const HelpWindowController&) = delete;

    // Selects the topic's chapter at its anchor (when the index has it) and brings the window up.
    void show(HelpTopic topic);
    void show(std::string_view chapterID, std::optional<std::string_view> anchor);

    const HelpIndex& index() const { return index_; }
    const std::string& language() const { return language_; }
    const std::vector<HelpChapter>& visibleChapters() const { return visibleChapters_; }
    std::vector<std::string> sidebarTitles() const;
    const std::optional<std::string>& selectedChapterID() const { return selectedChapterID_; }
    const QUrl& loadedURL() const { return loadedURL_; }
    const std::string& searchQuery() const { return searchQuery_; }
    // Filters the sidebar and searches the shown page, when the text changed.
    void setSearchQuery(const std::string& query);

    // The navigation decision for a link or a page load.
    Policy policy(const QUrl& url);

    TopicWindow* window() const { return window_; }
    QLineEdit* searchField() const { return searchField_; }
    QListWidget* sidebar() const { return sidebar_; }
    QTextBrowser* webView() const { return webView_; }

    // Replaceable actions (tests watch them).
    std::function<void()> orderFront;
    std::function<QUrl(const HelpChapter&, const std::string&, std::optional<std::string_view>)> resolveURL;
    std::function<void(const QUrl&)> loadIntoWebView;
    std::function<void(const std::string&)> runFind;
    std::function<void(const QUrl&)> openExternal;

private:
    void select(std::string_view chapterID, std::optional<std::string_view> anchor);
    void synchroniseSelection();
    void sidebarSelectionChanged();
    void linkClicked(const QUrl& link);
    bool insideHelpRoot(const QUrl& url) const;
    void find(const QString& text);

    HelpIndex index_;
    std::string language_;
    std::optional<std::string> helpRoot_;
    std::vector<HelpChapter> visibleChapters_;
    std::optional<std::string> selectedChapterID_;
    QUrl loadedURL_;
    std::string searchQuery_;
    TopicWindow* window_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    QListWidget* sidebar_ = nullptr;
    QTextBrowser* webView_ = nullptr;
    bool synchronising_ = false;
};

}  // namespace zorvik::appshell
