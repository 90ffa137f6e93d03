// The pane view: construction and wiring, the view tree, the render loop, focus and the active state.

#include "PaneUI/PaneView/PaneViewController.h"

#include "Commands/Archives/ArchiveGuard.h"
#include "Commands/CommandSets/PathCopy.h"
#include "Commands/Jobs/Submission.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "Platform/Log.h"
#include "PaneUI/ContextMenu/PaneContextMenu.h"
#include "PaneUI/Editor/EditorTextView.h"
#include "PaneUI/Editor/EditorConflictPresentation.h"
#include "PaneUI/Editor/EditorHeadView.h"
#include "PaneUI/Editor/EditorView.h"
#include "PaneUI/FileTable/IconCache.h"
#include "PaneUI/FileTable/PaneTableController.h"
#include "PaneUI/FileTable/PaneTableHeaderView.h"
#include "PaneUI/FileTable/PaneTableView.h"
#include "PaneUI/PaneCovers/ListingStateView.h"
#include "PaneUI/PaneCovers/PaneCardView.h"
#include "PaneUI/PaneHosting/PaneCompareHosting.h"
#include "PaneUI/PaneView/FilterBarView.h"
#include "PaneUI/PaneView/PaneChrome.h"
#include "PaneUI/PaneView/QuickSearchOverlay.h"
#include "PaneUI/PathBar/PathBarControls.h"
#include "PaneUI/PathBar/PathBarView.h"
#include "PaneUI/PathBar/VolumeEntry.h"
#include "PaneUI/Preview/PreviewHeadView.h"
#include "PaneUI/Preview/PreviewView.h"
#include "PaneUI/StatusLine/StatusLineView.h"
#include "PaneUI/TabStrip/PaneTabBarView.h"
#include "Preview/PreviewPlan.h"

#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QScrollBar>
#include <QVBoxLayout>

namespace zorvik::paneui {

using commands::CommandID;
using commands::PaneSide;
using commands::WorkspaceStore;

namespace {

const platform::Log& commandLog() {
    static const platform::Log log("quintaris.zorvik.paneui", "commands");
    return log;
}

std::string sideName(PaneSide side) { return side == PaneSide::left ? "left" : "right"; }

}  // namespace

// The content area: the table, the cover, the preview and the middle children each fill it; the
// type-to-find bubble sits 8 px from its leading and bottom edges, never closer than 8 px to its
// trailing edge. Where it would hide the row the search found, it moves onto the table's header
// line instead, so the found row stays in view.
class PaneViewController::ContentArea final : public QWidget {
public:
    explicit ContentArea(QWidget* parent = nullptr) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    QPointer<QWidget> overlay;
    std::function<void()> onResized;
    // The row the bubble points at, in this area's coordinates; none when it shows no such row.
    std::function<std::optional<QRect>()> pointedRow;
    // The band at the top that holds no rows (the table's header); empty when there is none.
    std::function<QRect()> headerBand;

    void placeChildren() {
        for (QObject* object : children()) {
            auto* child = qobject_cast<QWidget*>(object);
            if (!child || child == overlay) continue;
            child->setGeometry(rect());
        }
        placeOverlay();
    }
    void placeOverlay() {
        if (!overlay) return;
        const QSize hint = overlay->sizeHint();
        const int width = std::max(0, std::min(hint.width(), this->width() - 16));
        QRect place(8, height() - 8 - hint.height(), width, hint.height());
        const std::optional<QRect> row = pointedRow && overlay->isVisible() ? pointedRow() : std::nullopt;
        if (row && row->intersects(place)) {
            const QRect band = headerBand ? headerBand() : QRect();
            const int top = band.isEmpty() ? 8 : std::max(0, band.center().y() + 1 - hint.height() / 2);
            place.moveTop(top);
        }
        overlay->setGeometry(place);
        overlay->raise();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        placeChildren();
        if (onResized) onResized();
    }
    void childEvent(QChildEvent* event) override {
        QWidget::childEvent(event);
        if (event->type() == QEvent::ChildAdded) {
            if (auto* child = qobject_cast<QWidget*>(event->child()); child && child != overlay) {
                child->setGeometry(rect());
            }
        }
    }
    bool event(QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest) placeOverlay();
        return QWidget::event(event);
    }
};

PaneViewController::PaneViewController(std::shared_ptr<WorkspaceStore> workspace, PaneSide side,
                                       Collaborators collaborators)
    : workspace_(std::move(workspace)),
      side_(side),
      store_(workspace_->pane(side)),
      collaborators_(std::move(collaborators)),
      previewHighlight_(std::make_unique<PreviewHighlightState>()),
      volumes_(std::make_unique<std::vector<VolumeEntry>>()),
      self_(std::make_shared<PaneViewController*>(this)) {
    connectionCardClock = &workspace_->clock();

    // 1. The views.
    pathBar_ = new PathBarView;
    filterBar_ = new FilterBarView;
    statusLine_ = new StatusLineView;
    auto* area = new ContentArea;
    contentArea_ = area;
    listingState_ = new ListingStateView;
    quickSearchOverlay_ = new QuickSearchOverlay;
    previewHead_ = new PreviewHeadView;
    previewView_ = new PreviewView;

    // 2.–4. The menu, the chrome feeder, the tab strip and the table.
    rowMenu_ = std::make_unique<PaneContextMenu>(workspace_);
    chrome_ = PaneChrome::make(store_, workspace_->services().volumes, collaborators_.volumeListing);
    tabBar_ = new PaneTabBarView(store_);
    QPointer<PaneViewController> weak(this);
    table_ = std::make_unique<PaneTableController>(
        store_,
        [weak](const commands::CursorRow& row) {
            if (!weak) return;
            weak->makeActiveSide();
            weak->store_->setCursor(row);
            std::weak_ptr<WorkspaceStore> workspace = weak->workspace_;
            weak->workspace_->mainQueue().post([workspace] {
                if (auto ws = workspace.lock()) run(CommandID::enter, *ws);
            });
        },
        [weak](commands::SortKey key) {
            if (!weak) return;
            const commands::SortSpec current = weak->store_->pane().sort;
            weak->store_->setSort({key, key == current.key ? !current.ascending : true});
        },
        std::make_shared<IconCache>(IconCache::LoadPolicy::deferred, 4096), collaborators_.volumeNotifications);

    // 6. Identifiers.
    const std::string prefix = "zorv.pane." + sideName(side_);
    const QString qprefix = QString::fromStdString(prefix);
    table_->tableView().setObjectName(qprefix + QStringLiteral(".table"));
    table_->identifierPrefix = qprefix;
    listingState_->setIdentifierPrefix(prefix + ".state");
    pathBar_->setIdentifierPrefix(prefix);
    pathBar_->volumePopUp().setObjectName(qprefix + QStringLiteral(".volumes"));
    statusLine_->setStatusIdentifier(prefix + ".status");
    statusLine_->setSpaceIdentifier(prefix + ".space");
    tabBar_->setIdentifierPrefix(prefix);
    rowMenu_->identifierPrefix = prefix;

    // 7.
    pathBar_->offersServers = collaborators_.serverActions != nullptr;
    tabBar_->remoteLabel = collaborators_.remoteLabel;

    dropRunner = [weak](std::vector<FSPath> sources, FSPath target, bool move, std::optional<PaneSide> sourceSide,
                        PaneSide targetSide, std::function<void(std::expected<void, filekitcore::AnyError>)> done) {
        if (!weak) return;
        WorkspaceStore& ws = *weak->workspace_;
        commands::RunnerEnvironment env{ws.weak_from_this(), &ws.mainQueue(), &ws.workers()};
        commands::OperationRunner::planAndSubmitDrop(env, std::move(sources), std::move(target), move, sourceSide,
                                                     targetSide, std::move(done));
    };

    wire();
    buildViews();
    render();
    locationDidChange(store_->pane().location.path);
    reloadVolumes();
    observeVolumeChanges();
    observeConnectionChanges();
}

PaneViewController::~PaneViewController() {
    *self_ = nullptr;
    releaseConflictView();
    volumeObservation_.cancel();
    jobWritesObservation_.cancel();
    pendingExternalUnmounts_.clear();
    if (inlineRename_) store_->resumeInvalidations();
    armingStop_.request_stop();
    storeObservation_.cancel();
    store_->onLocationChanged = nullptr;
    table_.reset();
    delete cardAlive_.data();
}

QWidget* PaneViewController::view() const { return cardAlive_.data(); }

void PaneViewController::makeActiveSide() {
    if (workspace_->activeSide() != side_) workspace_->setActiveSide(side_);
}

void PaneViewController::wire() {
    QPointer<PaneViewController> weak(this);
    PaneTableView& tableView = table_->tableView();

    table_->onMouseInteraction = [weak] {
        if (weak) weak->endQuickSearch();
    };
    table_->onRenameEditEnded = [weak](bool aborting, bool restoreFocus) {
        if (weak) weak->renameEditEnded(aborting, restoreFocus);
    };
    rowMenu_->beginInlineRename = [weak] { return weak && weak->beginInlineRename(); };
    table_->onToggleExtensionColumn = [weak] {
        if (weak) weak->workspace_->toggleExtensionColumn();
    };
    table_->contextMenuBuilder = [weak](const commands::ContextMenuTarget& target) -> std::unique_ptr<QMenu> {
        if (!weak) return std::make_unique<QMenu>();
        return weak->rowMenu_->build(target, weak->side_);
    };
    table_->onDropRefusedByWriteProtection = [weak] {
        if (!weak) return;
        WorkspaceStore& ws = *weak->workspace_;
        const bool archive = ws.source().pane().location.isArchiveLocation() ||
                             ws.target().pane().location.isArchiveLocation();
        ws.post(archive ? commands::ArchiveGuard::status() : commands::status(commands::WriteProtection::drop));
    };
    table_->onDrop = [weak](std::vector<FSPath> sources, FSPath target, bool move, DropSourceKind kind) {
        if (!weak) return;
        std::optional<PaneSide> sourceSide;
        if (kind == DropSourceKind::samePane) sourceSide = weak->side_;
        if (kind == DropSourceKind::otherPane) sourceSide = commands::otherSide(weak->side_);
        weak->workspace_->mainQueue().post([weak, sources = std::move(sources), target = std::move(target), move,
                                            sourceSide]() mutable {
            if (!weak || !weak->dropRunner) return;
            weak->dropRunner(std::move(sources), std::move(target), move, sourceSide, weak->side_,
                             [](std::expected<void, filekitcore::AnyError> result) {
                                 if (!result) report(result.error());
                             });
        });
    };
    tableView.onRemoteDragEndedOutside = [weak] {
        if (!weak) return;
        weak->workspace_->post(commands::ArchiveGuard::dragOutStatus(weak->store_->pane().location));
    };

    const KeyChordHandler chords = [weak](const commands::KeyChord& chord, KeyChordReply reply) {
        if (!weak) return reply(false);
        weak->handle(chord, std::move(reply));
    };
    const auto bound = [weak](const commands::KeyChord& chord) { return weak && weak->isBound(chord); };
    tableView.onKeyChord = chords;
    tableView.isChordBound = bound;
    tableView.onBecomeFirstResponder = [weak] {
        if (!weak) return;
        weak->makeActiveSide();
        weak->endQuickSearch();
    };
    listingState_->onKeyChord = chords;
    listingState_->isChordBound = bound;
    listingState_->onBecomeFirstResponder = [weak] {
        if (weak) weak->makeActiveSide();
    };
    wirePreview();

    // Path bar.
    pathBar_->onSelectVolume = [weak](const VolumeEntry& volume) {
        if (weak) weak->store_->navigate(volume.path);
    };
    pathBar_->onEjectVolume = [weak](const VolumeEntry& volume) {
        if (weak) weak->ejectVolume(volume);
    };
    pathBar_->onSelectComponent = [weak](const FSPath& path) {
        if (weak) weak->store_->navigate(path);
    };
    pathBar_->onSelectServer = [weak](const ServerEntry& entry) {
        if (weak && weak->collaborators_.serverActions) weak->collaborators_.serverActions->open(entry, weak->side_);
    };
    pathBar_->onDisconnectServer = [weak](const filekitcore::SFTPConnectionID& id) {
        if (!weak || !weak->collaborators_.serverActions) return;
        std::weak_ptr<ServerActions> actions = weak->collaborators_.serverActions;
        weak->workspace_->mainQueue().post([actions, id] {
            if (auto a = actions.lock()) a->disconnect(id);
        });
    };
    pathBar_->onOpenConnectionWindow = [weak] {
        if (weak && weak->collaborators_.serverActions)
            weak->collaborators_.serverActions->openConnectionWindow(weak->side_, ConnectionWindowFocus::list);
    };
    pathBar_->onCancelArchiveIndexing = [weak] {
        if (weak) weak->store_->cancelArchiveIndexing();
    };
    pathBar_->onReloadServerArchive = [weak] {
        if (!weak) return;
        std::weak_ptr<commands::PaneStore> store = weak->store_;
        weak->workspace_->mainQueue().post([store] {
            if (auto s = store.lock()) s->reloadServerArchive();
        });
    };
    pathBar_->onKeyChord = chords;
    pathBar_->forwardsChord = [weak](const commands::KeyChord& chord) {
        return weak && weak->commandIs(chord, CommandID::help);
    };
    const auto focusGained = [weak] {
        if (!weak) return;
        weak->makeActiveSide();
        weak->endQuickSearch();
    };
    pathBar_->onFocus = focusGained;
    pathBar_->onMouseDone = [weak] {
        if (weak) weak->focus();
    };
    filterBar_->onFocus = focusGained;

    // Tab strip.
    tabBar_->onCloseOutcome = [weak](commands::TabCloseOutcome outcome) {
        if (weak) weak->workspace_->reportTabClose(outcome);
    };
    tabBar_->closeNeedsQuestion = [weak](const filekitcore::Uuid& tab) {
        return weak && weak->workspace_->tabCloseNeedsQuestion(*weak->store_, tab);
    };
    tabBar_->confirmedClose = [weak](const filekitcore::Uuid& tab,
                                     std::function<void(std::optional<commands::TabCloseOutcome>)> done) {
        if (!weak) return done(std::nullopt);
        weak->workspace_->closeTabConfirming(*weak->store_, tab, std::move(done));
    };
    tabBar_->rootTitle = [weak](const FSPath& path) -> std::optional<std::string> {
        if (!weak) return std::nullopt;
        if (path.isArchive()) {
            auto origin = weak->store_->archiveOrigin(path);
            if (!origin) return std::nullopt;
            return origin->lastComponent();
        }
        for (const VolumeEntry& volume : *weak->volumes_) {
            if (volume.path == path) return volume.name;
        }
        return std::nullopt;
    };
    tabBar_->archiveOrigin = [weak](const FSPath& path) -> std::optional<FSPath> {
        if (!weak) return std::nullopt;
        return weak->store_->archiveOrigin(path);
    };

    // The folder's "Pfad kopieren" in the context menu.
    std::weak_ptr<WorkspaceStore> workspace = workspace_;
    rowMenu_->folderPathCopy.repoRoot = [workspace](const FSPath& folder,
                                                    std::function<void(std::optional<FSPath>)> root) {
        auto ws = workspace.lock();
        if (!ws) return root(std::nullopt);
        commands::PathCopy::sharedRepoRoot({folder}, *ws, std::move(root));
    };
    rowMenu_->folderPathCopy.copy = [workspace](const CommandID& form, const FSPath& folder,
                                                std::function<void()> done) {
        auto ws = workspace.lock();
        if (!ws) return done();
        const commands::PathCopyStyle style = form == CommandID::copyName           ? commands::PathCopyStyle::name
                                              : form == CommandID::copyRelativePath ? commands::PathCopyStyle::relativeToRepo
                                                                                    : commands::PathCopyStyle::full;
        commands::PathCopy::copy({folder}, style, *ws, std::move(done));
    };

    // Filter bar.
    filterBar_->onPatternChange = [weak](const std::string& text) {
        if (weak) weak->store_->setFilter(text);
    };
    filterBar_->onDismiss = [weak] {
        if (weak) weak->dismissFilterBar();
    };
    filterBar_->onCommit = [weak] {
        if (weak) weak->focus();
    };
    filterBar_->onBacktab = [weak] {
        if (!weak || !weak->filterBar_->window()) return false;
        QWidget* previous = weak->filterBar_->field().previousInFocusChain();
        if (!previous || !weak->pathBar_->isAncestorOf(previous)) return false;
        previous->setFocus(Qt::BacktabFocusReason);
        return true;
    };

    // Store.
    store_->onLocationChanged = [weak](const FSPath& path) {
        if (weak) weak->locationDidChange(path);
    };
}

void PaneViewController::buildViews() {
    PaneTableView& tableView = table_->tableView();
    tableView.setFrameShape(QFrame::NoFrame);
    tableView.setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    tableView.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    auto* area = static_cast<ContentArea*>(contentArea_);
    tableView.setParent(contentArea_);
    listingState_->setParent(contentArea_);
    listingState_->hide();
    previewView_->setParent(contentArea_);
    previewView_->hide();
    QPointer<PaneViewController> weak(this);
    listingState_->onRetry = [weak] {
        if (weak) weak->retryFromCard();
    };
    listingState_->onCancel = [weak] {
        if (weak) weak->cancelFromCard();
    };
    listingState_->onDisconnect = [weak] {
        if (weak) weak->disconnectFromCard();
    };
    const auto attemptAction = [weak](void (ServerActions::*action)(const filekitcore::Uuid&)) {
        return [weak, action] {
            if (!weak || !weak->shownCard_ || !weak->collaborators_.serverActions) return;
            const auto* attempt = std::get_if<CardSource::Attempt>(&weak->shownCard_->value);
            if (attempt) (weak->collaborators_.serverActions.get()->*action)(attempt->id);
        };
    };
    listingState_->onShowPrompt = attemptAction(&ServerActions::showPrompt);
    listingState_->onEditConnection = attemptAction(&ServerActions::editConnection);
    listingState_->onClose = attemptAction(&ServerActions::dismissAttempt);
    listingState_->onDetails = [weak] {
        if (!weak || !weak->lastCard_ || !weak->lastCardLabel_ || !weak->collaborators_.serverActions) return;
        if (const auto* change = weak->lastCard_->hostKeyChange())
            weak->collaborators_.serverActions->showDetails(*change, *weak->lastCardLabel_);
    };

    quickSearchOverlay_->setParent(contentArea_);
    area->overlay = quickSearchOverlay_;
    area->pointedRow = [weak, area]() -> std::optional<QRect> {
        if (!weak || !weak->quickSearchText_) return std::nullopt;
        const auto& cursor = weak->store_->pane().cursor;
        if (!cursor) return std::nullopt;
        PaneTableView& view = weak->table_->tableView();
        if (!view.isVisible()) return std::nullopt;
        const auto rect = weak->table_->visibleRowRect(*cursor);
        if (!rect) return std::nullopt;
        return QRect(view.viewport()->mapTo(area, rect->topLeft()), rect->size());
    };
    area->headerBand = [weak, area]() -> QRect {
        if (!weak) return {};
        const PaneTableHeaderView& header = weak->table_->headerView();
        if (!header.isVisible() || !weak->table_->tableView().isVisible()) return {};
        return QRect(header.mapTo(area, QPoint(0, 0)), header.size());
    };
    // The found row can move under the bubble when the table scrolls to it.
    QObject::connect(table_->tableView().verticalScrollBar(), &QScrollBar::valueChanged, area, [area] {
        if (area->overlay && area->overlay->isVisible()) area->placeOverlay();
    });
    // The page of the paging commands is what the table shows; the last pane laid out wins.
    area->onResized = [weak] {
        if (weak) weak->workspace_->setPageSize(std::max(1, weak->table_->visibleRowCount()));
    };
    quickSearchOverlay_->hide();

    tabBar_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    filterBar_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    statusLine_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    previewHead_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    previewHead_->hide();

    stackHolder_ = new QWidget;
    headStack_ = new QVBoxLayout(stackHolder_);
    headStack_->setContentsMargins(0, 0, 0, 0);
    headStack_->setSpacing(0);
    for (QWidget* part : {static_cast<QWidget*>(tabBar_), static_cast<QWidget*>(pathBar_),
                          static_cast<QWidget*>(previewHead_), static_cast<QWidget*>(filterBar_)})
        headStack_->addWidget(part);
    headStack_->addWidget(contentArea_, 1);
    headStack_->addWidget(statusLine_);

    card_ = new PaneCardView(stackHolder_, tabBar_, ThemeRole::cardBackground);
    cardAlive_ = card_;
    card_->setMinimumSize(200, 160);

    tabBar_->onSelectedTabFrameChange = [weak](std::optional<QRect>) {
        if (weak) weak->syncCardOpening();
    };
}

// --- Render loop ---------------------------------------------------------------------------------

void PaneViewController::render() {
    // A listing whose rows are other entries than those shown takes the name editor away.
    if (inlineRename_ && table_->rowIdentitiesChanged()) endInlineRename(true, true);
    table_->reload();
    tabBar_->reload();
    updateListingState();
    syncFilterBar(false);
    updateChrome();
    syncCardOpening();
    if (quickSearchOverlay_->isVisible()) placeQuickSearchOverlay();
    ++renderCount_;
    armObservation();
    for (auto& waiter : std::exchange(renderWaiters_, {})) waiter();
}

void PaneViewController::armObservation() {
    // One change after a render posts one render; later changes before it runs are absorbed.
    renderPending_ = false;
    std::weak_ptr<PaneViewController*> weak = self_;
    storeObservation_ = store_->observe([weak](commands::PaneStore::Change change) {
        using Change = commands::PaneStore::Change;
        if (change == Change::suppressionDepth || change == Change::listingCount) return;
        auto self = weak.lock();
        if (!self || !*self) return;
        (*self)->scheduleRender();
    });
}

void PaneViewController::scheduleRender() {
    if (renderPending_) return;
    renderPending_ = true;
    storeObservation_.cancel();
    std::weak_ptr<PaneViewController*> weak = self_;
    workspace_->mainQueue().post([weak] {
        auto self = weak.lock();
        if (self && *self) (*self)->render();
    });
}

void PaneViewController::awaitRendered(std::function<void()> done) { renderWaiters_.push_back(std::move(done)); }

void PaneViewController::locationDidChange(const FSPath& path) {
    endInlineRename(true, true);
    endQuickSearch();
    filterBarExplicitlyOpen_ = false;
    syncFilterBar(true);
    table_->syncColumns();
    if (store_->pane().isVirtual()) {
        chrome_->cancelPendingStatus();
    } else {
        chrome_->locationDidChange(path);
    }
    fetchFreeSpace(path);
}

// --- Focus and state --------------------------------------------------------------------------------

QWidget* PaneViewController::focusTarget() const {
    switch (contentMode_) {
        case PaneContentMode::preview: return previewView_->focusTarget();
        case PaneContentMode::editor: return const_cast<PaneViewController*>(this)->editorFocusTarget();
        case PaneContentMode::listing: break;
    }
    if (compareDetailView_ && compareDetailFocusTarget_ && compareDetailView_->isVisible()) return compareDetailFocusTarget_;
    if (builtCompareList_ && builtCompareList_->view() && builtCompareList_->view()->isVisible()) {
        return builtCompareList_->view();
    }
    if (table_->tableView().isHidden()) return listingState_;
    return &table_->tableView();
}

void PaneViewController::focus() {
    if (!cardAlive_ || !card_->window()->isVisible()) return;
    QWidget* target = focusTarget();
    if (QApplication::focusWidget() == target) return;
    target->setFocus(Qt::OtherFocusReason);
}

bool PaneViewController::focusWasIn(const QWidget* widget) const {
    if (!widget) return false;
    const QWidget* focused = QApplication::focusWidget();
    // While another window has the keyboard (a sheet that is closing, a tool window), the control
    // this window gives it back to counts: the keyboard returns there.
    if (!focused || focused->window() != widget->window()) focused = widget->window()->focusWidget();
    return focused && (focused == widget || widget->isAncestorOf(focused));
}

void PaneViewController::setPaneActive(bool active) {
    if (active == isPaneActive_) return;
    isPaneActive_ = active;
    card_->setActive(active);
    pathBar_->applyFieldStyle();
    tabBar_->setPaneActive(active);
    table_->setPaneActive(active);
    if (builtCompareList_) builtCompareList_->setPaneActive(active);
}

void PaneViewController::setActiveSide(bool active) {
    if (active == isActiveSide_) return;
    isActiveSide_ = active;
    applyTransientStatus();
}

void PaneViewController::setPaneSource(bool source) {
    isPaneSource_ = source;
    card_->setSource(source);
}

void PaneViewController::addMiddleChild(QWidget* child, const std::vector<QWidget*>& below) {
    QWidget* reference = quickSearchOverlay_;
    for (QWidget* candidate : below) {
        if (candidate && candidate->parentWidget() == contentArea_) {
            reference = candidate;
            break;
        }
    }
    child->setParent(contentArea_);
    child->setGeometry(contentArea_->rect());
    child->stackUnder(reference);
    child->show();
}

const std::vector<VolumeEntry>& PaneViewController::volumes() const { return *volumes_; }

void PaneViewController::setVolumes(std::vector<VolumeEntry> volumes) {
    *volumes_ = volumes;
    pathBar_->update(volumes);
    tabBar_->reload();
}

void PaneViewController::showVolumeMenu() { pathBar_->showVolumeMenu(); }

// --- Commands ---------------------------------------------------------------------------------------

void PaneViewController::run(const CommandID& id, WorkspaceStore& workspace, std::function<void()> done) {
    workspace.perform(id, [done = std::move(done)](commands::CommandResult result) {
        if (!result) {
            const auto* refusal = result.error().as<commands::CommandError>();
            if (!refusal || refusal->kind != commands::CommandError::Kind::disabled) report(result.error());
        }
        if (done) done();
    });
}

void PaneViewController::report(const filekitcore::AnyError& error) {
    commandLog().error("Kommando gescheitert: {}", platform::Private(error.describe()));
}

}  // namespace zorvik::paneui
