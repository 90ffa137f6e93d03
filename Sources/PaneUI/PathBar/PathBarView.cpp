#include "PaneUI/PathBar/PathBarView.h"

#include "PaneUI/FileTable/RowCellContent.h"
#include "PaneUI/Keys/KeyTranslator.h"
#include "PaneUI/PathBar/PathBarControls.h"
#include "PaneUI/Themes/PaneUIText.h"
#include "PaneUI/Themes/SymbolImages.h"
#include "PaneUI/Themes/SystemAppearance.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/ThemeSelection.h"
#include "PaneUI/Themes/Tooltips.h"
#include "PaneUI/Themes/ZorvikTheme.h"
#include "PaneUI/Widgets/ElidingLabel.h"
#include "PaneUI/Widgets/FirstShow.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

namespace zorvik::paneui {

using commands::WatcherStatus;
using filekitcore::FSPath;

// The dot whose colour tells how the pane's folder is watched.
class WatcherDot final : public QWidget {
public:
    explicit WatcherDot(QWidget* parent) : QWidget(parent) {
        const int side = static_cast<int>(ZorvikTheme::Metrics::watcherDotSide);
        setFixedSize(side, side);
        setFocusPolicy(Qt::NoFocus);
    }
    WatcherStatus status = WatcherStatus::unavailable;

    static ThemeRole role(WatcherStatus status) {
        switch (status) {
            case WatcherStatus::events: return ThemeRole::success;
            case WatcherStatus::polling: return ThemeRole::warning;
            case WatcherStatus::unavailable: break;
        }
        return ThemeRole::hidden;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ZorvikTheme::color(role(status)));
        painter.drawEllipse(QRectF(rect()));
    }
};

namespace {

QToolButton* archiveButton(QWidget* parent, std::string_view symbol, const char* title) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setIconSize(QSize(14, 14));
    // Shown only while an archive is indexed or a server archive can be read again: the symbol is
    // drawn when the button first shows.
    onFirstShow(*button, [button, symbol = std::string(symbol)] {
        button->setIcon(SymbolImages::tinted(symbol, QSize(14, 14), ZorvikTheme::text(), button->devicePixelRatioF()));
    });
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    const QString text = paneUIString(title);
    button->setAccessibleName(text);
    Tooltips::attach(text, button);
    button->hide();
    return button;
}

}  // namespace

PathBarView::PathBarView(QWidget* parent) : QWidget(parent) {
    increaseContrastReader = [] { return increaseContrast(); };
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);

    volumePopUp_ = new PathBarPopUpButton(*this, this);
    pathControl_ = new PathBarPathControl(*this, this);
    resultsLabel_ = new ElidingLabel(Qt::ElideRight, this);
    resultsLabel_->setFont(ZorvikTheme::bodyFont());
    resultsLabel_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    resultsLabel_->hide();
    archiveStatusLabel_ = new ElidingLabel(Qt::ElideRight, this);
    archiveStatusLabel_->setFont(ZorvikTheme::bodyFont());
    archiveStatusLabel_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    archiveStatusLabel_->hide();
    archiveCancelButton_ = archiveButton(this, "xmark.circle.fill", "Abbrechen");
    archiveReloadButton_ = archiveButton(this, "arrow.clockwise.circle.fill", "Neu laden");
    watcherDot_ = new WatcherDot(this);

    QObject::connect(archiveCancelButton_, &QToolButton::clicked, this, [this] {
        if (onCancelArchiveIndexing) onCancelArchiveIndexing();
    });
    QObject::connect(archiveReloadButton_, &QToolButton::clicked, this, [this] {
        if (onReloadServerArchive) onReloadServerArchive();
    });

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 6, 14, 6);
    row->setSpacing(6);
    row->addWidget(volumePopUp_);
    row->addWidget(pathControl_, 1);
    row->addWidget(resultsLabel_, 1);
    row->addWidget(archiveStatusLabel_);
    row->addWidget(archiveCancelButton_);
    row->addWidget(archiveReloadButton_);
    row->addWidget(watcherDot_);

    QMenu* menu = volumePopUp_->volumeMenu();
    QObject::connect(menu, &QMenu::aboutToShow, this, [this] { menuWillOpen(); });
    QObject::connect(menu, &QMenu::aboutToHide, this, [this] { menuDidClose(); });

    applyFieldStyle();
    setWatcher(WatcherStatus::unavailable);
    refreshChip();
    QPointer<PathBarView> self(this);
    systemColorsObserver_ = ZorvikTheme::observeSystemColors([self] {
        if (!self) return;
        self->applyFieldStyle();
        self->watcherDot_->update();
    });
}

PathBarView::~PathBarView() = default;

QWidget& PathBarView::watcherDot() const { return *watcherDot_; }

// ---- Updates

std::optional<FSPath> PathBarView::volumeRoot(const FSPath& path) const {
    if (!path.isLocal()) return std::nullopt;
    if (auto match = volumeMatch(path)) return match->path;
    return std::nullopt;
}

void PathBarView::update(const FSPath& path, WatcherStatus watcher) {
    if (lastAppliedChrome_) {
        if (const auto* last = std::get_if<DirectoryState>(&*lastAppliedChrome_);
            last && last->path.sameSpelling(path) && last->watcher == watcher) {
            return;
        }
    }
    ++appliedUpdates_;
    auto root = volumeRoot(path);
    lastAppliedChrome_ = DirectoryState{path, watcher, root};
    currentPath_ = path;
    hideArchiveLine();
    applyStations(PathBarModel::components(path, root), false);
    showResultsLabel({});
    setWatcher(watcher);
    selectVolume(path);
}

void PathBarView::update(const FSPath& archive, const FSPath& origin, const std::vector<FSPath>& outerOrigins,
                         const std::optional<commands::ArchiveStatus>& status, WatcherStatus watcher) {
    const FSPath& outermost = outerOrigins.empty() ? origin : outerOrigins.back();
    ArchiveState state{archive, origin, outerOrigins, watcher, status, volumeRoot(outermost)};
    if (lastAppliedChrome_ && *lastAppliedChrome_ == ChromeState(state)) return;
    ++appliedUpdates_;
    lastAppliedChrome_ = state;
    currentPath_ = outermost;
    applyStations(PathBarModel::components(archive, origin, outerOrigins, state.root), true);
    showResultsLabel({});
    showArchiveStatus(status);
    setWatcher(watcher);
    selectVolume(outermost);
}

void PathBarView::updateCompare(const std::string& title, const FSPath& root, WatcherStatus watcher, bool incomplete) {
    CompareState state{title, root, watcher, incomplete};
    if (lastAppliedChrome_ && *lastAppliedChrome_ == ChromeState(state)) return;
    ++appliedUpdates_;
    lastAppliedChrome_ = state;
    currentPath_ = root;
    hideArchiveLine();
    applyStations({}, false);
    showResultsLabel(QString::fromStdString(PathBarModel::compareText(title, incomplete)));
    setWatcher(watcher);
    selectVolume(root);
}

void PathBarView::update(const commands::SearchResultsSnapshot& results, WatcherStatus watcher) {
    ResultsState state{results.title(), results.root, watcher, results.isIncomplete(), results.origin()};
    if (lastAppliedChrome_ && *lastAppliedChrome_ == ChromeState(state)) return;
    ++appliedUpdates_;
    lastAppliedChrome_ = state;
    currentPath_ = results.root;
    hideArchiveLine();
    applyStations({}, false);
    showResultsLabel(QString::fromStdString(resultsText(state.title, state.origin, state.incomplete)));
    setWatcher(watcher);
    selectVolume(results.root);
}

void PathBarView::hideArchiveLine() {
    archiveReloadButton_->hide();
    archiveStatusLabel_->setText({});
    archiveStatusLabel_->hide();
    archiveCancelButton_->hide();
}

void PathBarView::applyStations(PathBarModel::Stations stations, bool archive) {
    ++stationApplies_;
    components_ = std::move(stations);
    std::vector<std::pair<QString, bool>> items;
    items.reserve(components_.size());
    for (const PathBarStation& station : components_) {
        const bool archiveRoot = archive && station.path.isArchive() && station.path.components().empty();
        items.emplace_back(RowCells::nameText(station.title), archiveRoot);
    }
    pathControl_->setStations(items);
}

void PathBarView::showResultsLabel(const QString& text) {
    resultsLabel_->setText(text);
    resultsLabel_->setVisible(!text.isEmpty());
    pathControl_->setVisible(text.isEmpty());
}

void PathBarView::setWatcher(WatcherStatus status) {
    currentWatcher_ = status;
    watcherDot_->status = status;
    Tooltips::attachInfo(QString::fromStdString(PathBarModel::watcherText(status)), watcherDot_);
    watcherDot_->update();
}

void PathBarView::rebuildStationsIfTheRootMoved() {
    if (!lastAppliedChrome_) return;
    if (auto* archive = std::get_if<ArchiveState>(&*lastAppliedChrome_)) {
        const FSPath& outermost = archive->outer.empty() ? archive->origin : archive->outer.back();
        auto root = volumeRoot(outermost);
        if (root == archive->root) return;
        archive->root = root;
        applyStations(PathBarModel::components(archive->path, archive->origin, archive->outer, root), true);
    } else if (auto* directory = std::get_if<DirectoryState>(&*lastAppliedChrome_)) {
        auto root = volumeRoot(directory->path);
        if (root == directory->root) return;
        directory->root = root;
        applyStations(PathBarModel::components(directory->path, root), false);
    }
}

void PathBarView::componentChosen(const QToolButton* button) {
    const auto& buttons = pathControl_->buttons();
    const auto found = std::find(buttons.begin(), buttons.end(), button);
    if (found == buttons.end()) return;
    const auto index = static_cast<std::size_t>(found - buttons.begin());
    if (index < components_.size() && onSelectComponent) onSelectComponent(components_[index].path);
}

void PathBarView::mouseUseEnded() {
    if (onMouseDone) onMouseDone();
}

// ---- Archive status and staging

void PathBarView::showArchiveStatus(const std::optional<commands::ArchiveStatus>& status) {
    if (!status) {
        hideArchiveLine();
        return;
    }
    const auto line = PathBarModel::archiveStatusText(*status);
    archiveReloadButton_->setVisible(line.showsReload);
    archiveStatusLabel_->setText(QString::fromStdString(line.text));
    archiveStatusLabel_->show();
    archiveCancelButton_->setVisible(line.showsCancel);
}

void PathBarView::showStaging(const std::optional<commands::ArchiveStagingStatus>& status) {
    if (status) {
        showsStaging_ = true;
        archiveStatusLabel_->setText(QString::fromStdString(PathBarModel::stagingText(*status)));
        archiveStatusLabel_->show();
        archiveCancelButton_->show();
        archiveReloadButton_->hide();
        return;
    }
    if (!showsStaging_) return;
    showsStaging_ = false;
    if (lastAppliedChrome_) {
        if (const auto* archive = std::get_if<ArchiveState>(&*lastAppliedChrome_)) {
            showArchiveStatus(archive->status);
            return;
        }
    }
    hideArchiveLine();
}

// ---- Look

void PathBarView::applyFieldStyle() {
    fieldBorderWidth_ = increaseContrastReader && increaseContrastReader() ? 2 : 1;
    pathControl_->refreshInk();
    QWidget::update();
}

void PathBarView::reapplyContrast() {
    applyFieldStyle();
    watcherDot_->update();
}

void PathBarView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double inset = fieldBorderWidth_ / 2.0;
    const QRectF field = QRectF(8, (height() - fieldHeight) / 2.0, width() - 16, fieldHeight)
                             .adjusted(inset, inset, -inset, -inset);
    painter.setBrush(ZorvikTheme::color(ThemeRole::pathFieldBackground));
    painter.setPen(QPen(ZorvikTheme::color(ThemeRole::boundaryEdge), fieldBorderWidth_));
    painter.drawRoundedRect(field, 6, 6);
}

void PathBarView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        applyFieldStyle();
        watcherDot_->update();
    }
}

// ---- Keyboard and focus

bool PathBarView::forwardKeyDown(const QKeyEvent& event) {
    if (!onKeyChord) return false;
    const auto chord = KeyTranslator::chord(event);
    if (!chord) return false;
    if (!forwardsChord || !forwardsChord(*chord)) return false;
    if (event.isAutoRepeat()) return true;
    keyChords_.enqueue([handler = onKeyChord, chord = *chord](KeyChordQueue::Done done) {
        handler(chord, [done = std::move(done)](bool) { done(); });
    });
    return true;
}

void PathBarView::controlTookFocus(Qt::FocusReason reason) {
    const bool byKeyboard =
        reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
    if (byKeyboard && onFocus) onFocus();
}

void PathBarView::setIdentifierPrefix(const std::optional<std::string>& prefix) {
    identifierPrefix_ = prefix;
    auto name = [&](const char* suffix) {
        return prefix ? QString::fromStdString(*prefix) + QLatin1String(suffix) : QString();
    };
    setObjectName(name(".path"));
    pathControl_->setObjectName(name(".breadcrumb"));
    watcherDot_->setObjectName(name(".watcher"));
    resultsLabel_->setObjectName(name(".results"));
    archiveStatusLabel_->setObjectName(name(".archiveStatus"));
    archiveCancelButton_->setObjectName(name(".archiveCancel"));
    archiveReloadButton_->setObjectName(name(".archiveReload"));
}

}  // namespace zorvik::paneui
