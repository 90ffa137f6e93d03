#include "AppShell/Help/HelpWindowController.h"

#include "AppShell/Windows/SmallWindow.h"
#include "AppShell/Windows/TopicWindow.h"
#include "Platform/WholeFile.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QSplitter>
#include <QTextBrowser>
#include <QTextCursor>
#include <QVBoxLayout>

#include <cstring>

namespace zorvik::appshell {

namespace {

// A text browser that loads no resource (page, picture, style sheet) from outside the help folder.
class HelpBrowser final : public QTextBrowser {
public:
    std::function<bool(const QUrl&)> mayLoad;

    QVariant loadResource(int type, const QUrl& name) override {
        const QUrl resolved = name.isRelative() ? source().resolved(name) : name;
        if (!mayLoad || !mayLoad(resolved)) return {};
        return QTextBrowser::loadResource(type, resolved);
    }
};

QString canonical(const QString& path) { return QFileInfo(path).canonicalFilePath(); }

}  // namespace

std::string HelpOpenError::describe() const {
    switch (kind) {
    case Kind::missingResource: return "Ressource fehlt: " + path;
    case Kind::unreadable: return path + " nicht lesbar: " + std::strerror(code);
    case Kind::index: return index.describe();
    }
    return {};
}

std::expected<std::unique_ptr<HelpWindowController>, HelpOpenError> HelpWindowController::standard(
    const std::optional<std::string>& resources, platform::UserDefaults* frames, const platform::EnvLookup& env) {
    const std::string relative(HelpBundle::indexPath);
    const auto root = HelpBundle::rootPath(resources);
    if (!root) return std::unexpected(HelpOpenError{HelpOpenError::Kind::missingResource, relative, 0, {}});
    const auto bytes = platform::readWholeRegularFile(*resources + "/" + relative);
    if (!bytes) return std::unexpected(HelpOpenError{HelpOpenError::Kind::unreadable, relative, bytes.error().code, {}});
    if (!*bytes) return std::unexpected(HelpOpenError{HelpOpenError::Kind::missingResource, relative, 0, {}});
    auto index = HelpIndex::load(**bytes);
    if (!index) return std::unexpected(HelpOpenError{HelpOpenError::Kind::index, {}, 0, index.error()});
    return std::make_unique<HelpWindowController>(std::move(*index), helpLanguage(env), "Help", root, frames);
}

HelpWindowController::HelpWindowController(HelpIndex index, std::string language, const std::string& frameAutosaveName,
                                           std::optional<std::string> helpRoot, platform::UserDefaults* frames)
    : index_(std::move(index)), language_(std::move(language)), helpRoot_(std::move(helpRoot)),
      visibleChapters_(index_.chapters()) {
    resolveURL = [this](const HelpChapter& chapter, const std::string& language, std::optional<std::string_view> anchor) {
        QUrl url = HelpBundle::url(chapter, language, anchor, helpRoot_);
        if (url.isEmpty()) url = HelpBundle::url(chapter, "en", anchor, helpRoot_);
        return url;
    };
    openExternal = [](const QUrl& url) { QDesktopServices::openUrl(url); };

    window_ = new TopicWindow();
    window_->setObjectName(QStringLiteral("HelpWindow"));
    window_->setHelpTopic(HelpTopic::start);
    window_->setWindowTitle(QStringLiteral("Zorvik-Hilfe"));

    searchField_ = new QLineEdit(window_);
    searchField_->setPlaceholderText(QStringLiteral("Hilfe durchsuchen"));
    searchField_->setClearButtonEnabled(true);

    sidebar_ = new QListWidget(window_);
    sidebar_->setSelectionMode(QAbstractItemView::SingleSelection);
    sidebar_->setMinimumWidth(180);
    sidebar_->setFrameShape(QFrame::NoFrame);
    sidebar_->setUniformItemSizes(true);

    auto* browser = new HelpBrowser();
    browser->setOpenLinks(false);
    browser->setOpenExternalLinks(false);
    browser->mayLoad = [this](const QUrl& url) { return insideHelpRoot(url); };
    webView_ = browser;

    auto* split = new QSplitter(Qt::Horizontal, window_);
    split->addWidget(sidebar_);
    split->addWidget(webView_);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setChildrenCollapsible(false);
    split->setSizes({230, 490});

    auto* stack = new QVBoxLayout(window_);
    stack->setContentsMargins(8, 8, 8, 0);
    stack->setSpacing(8);
    stack->addWidget(searchField_);
    stack->addWidget(split, 1);

    window_->setMinimumSize(720, 480);
    window_->resize(720, 480);
    SmallWindow::centre(*window_);
    SmallWindow::keepFrame(*window_, frames, frameAutosaveName);

    orderFront = [this] { SmallWindow::bringToFront(*window_); };
    loadIntoWebView = [this](const QUrl& url) { webView_->setSource(url); };
    runFind = [this](const std::string& query) { find(QString::fromStdString(query)); };

    QObject::connect(searchField_, &QLineEdit::textChanged, window_,
                     [this](const QString& text) { setSearchQuery(text.toStdString()); });
    QObject::connect(sidebar_, &QListWidget::itemSelectionChanged, window_, [this] { sidebarSelectionChanged(); });
    QObject::connect(webView_, &QTextBrowser::anchorClicked, window_, [this](const QUrl& link) { linkClicked(link); });
    synchroniseSelection();
}

HelpWindowController::~HelpWindowController() { delete window_; }

std::vector<std::string> HelpWindowController::sidebarTitles() const {
    std::vector<std::string> titles;
    for (const HelpChapter& chapter : visibleChapters_) titles.push_back(HelpIndex::title(chapter, language_));
    return titles;
}

void HelpWindowController::show(HelpTopic topic) {
    if (const HelpChapter* chapter = index_.chapter(topic)) select(chapter->id, anchor(topic));
    orderFront();
}

void HelpWindowController::show(std::string_view chapterID, std::optional<std::string_view> anchor) {
    select(chapterID, anchor);
    orderFront();
}

void HelpWindowController::select(std::string_view chapterID, std::optional<std::string_view> anchor) {
    const HelpChapter* chapter = index_.chapter(chapterID);
    if (!chapter) return;
    selectedChapterID_ = chapter->id;
    const QUrl url = resolveURL(*chapter, language_, anchor);
    if (!url.isEmpty()) {
        loadedURL_ = url;
        loadIntoWebView(url);
    }
    synchroniseSelection();
}

void HelpWindowController::synchroniseSelection() {
    synchronising_ = true;
    if (sidebar_->count() != static_cast<int>(visibleChapters_.size())) {
        sidebar_->clear();
        for (const HelpChapter& chapter : visibleChapters_) {
            auto* item = new QListWidgetItem(QString::fromStdString(HelpIndex::title(chapter, language_)));
            item->setSizeHint(QSize(0, 24));
            sidebar_->addItem(item);
        }
    }
    int row = -1;
    if (selectedChapterID_) {
        for (std::size_t i = 0; i < visibleChapters_.size(); ++i) {
            if (visibleChapters_[i].id == *selectedChapterID_) row = static_cast<int>(i);
        }
    }
    if (row >= 0) {
        sidebar_->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
        sidebar_->scrollToItem(sidebar_->item(row));
    } else {
        sidebar_->clearSelection();
    }
    synchronising_ = false;
}

void HelpWindowController::sidebarSelectionChanged() {
    if (synchronising_) return;
    const auto selected = sidebar_->selectedItems();
    if (selected.isEmpty()) return;
    const int row = sidebar_->row(selected.front());
    if (row < 0 || row >= static_cast<int>(visibleChapters_.size())) return;
    const HelpChapter& chapter = visibleChapters_[static_cast<std::size_t>(row)];
    if (selectedChapterID_ == chapter.id) return;
    select(std::string(chapter.id), std::nullopt);
}

void HelpWindowController::setSearchQuery(const std::string& query) {
    if (query == searchQuery_) return;
    searchQuery_ = query;
    const QString shown = QString::fromStdString(query);
    if (searchField_->text() != shown) {
        const QSignalBlocker quiet(searchField_);
        searchField_->setText(shown);
    }
    visibleChapters_ = index_.chapters(searchQuery_, language_);
    // Always rebuild: a filter can keep the count and still change the rows.
    synchronising_ = true;
    sidebar_->clear();
    synchronising_ = false;
    synchroniseSelection();
    if (!searchQuery_.empty()) runFind(searchQuery_);
}

void HelpWindowController::find(const QString& text) {
    if (webView_->find(text)) return;
    // Not found below the cursor: search once more from the top.
    QTextCursor top = webView_->textCursor();
    top.movePosition(QTextCursor::Start);
    webView_->setTextCursor(top);
    webView_->find(text);
}

bool HelpWindowController::insideHelpRoot(const QUrl& url) const {
    if (!helpRoot_ || !url.isLocalFile()) return false;
    const QString root = canonical(QString::fromStdString(*helpRoot_));
    const QString file = canonical(url.toLocalFile());
    if (root.isEmpty() || file.isEmpty()) return false;
    return file == root || file.startsWith(root + QLatin1Char('/'));
}

HelpWindowController::Policy HelpWindowController::policy(const QUrl& url) {
    if (insideHelpRoot(url)) return Policy::allow;
    if (url.isEmpty() || url.scheme().isEmpty()) return Policy::cancel;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto")) {
        if (openExternal) openExternal(url);
    }
    return Policy::cancel;
}

void HelpWindowController::linkClicked(const QUrl& link) {
    const QUrl target = link.isRelative() ? webView_->source().resolved(link) : link;
    if (policy(target) == Policy::allow) webView_->setSource(target);
}

}  // namespace zorvik::appshell
