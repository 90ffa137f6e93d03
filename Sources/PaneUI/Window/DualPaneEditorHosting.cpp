// The editor in the window: which pane shows it and what, its store wired to the pane's views,
// the follow of the source cursor, the loading hint and the crash copies after edits, the full
// width, the connection of a server file and the save conflict shown in the editor pane.

#include "Commands/Editor/EditorStore.h"
#include "Commands/Editor/LoadedFile.h"
#include "Commands/GermanFormat.h"
#include "Commands/Keymap/Keymap.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "Highlighting/Catalog/GrammarCatalog.h"
#include "PaneUI/Editor/Compare/EditorConflictCompareView.h"
#include "PaneUI/Editor/EditorHeadView.h"
#include "PaneUI/Editor/EditorPromptHost.h"
#include "PaneUI/Editor/EditorTextView.h"
#include "PaneUI/Editor/EditorView.h"
#include "PaneUI/Keys/KeyChordGlyphs.h"
#include "PaneUI/PaneView/PaneViewController.h"
#include "PaneUI/TerminalCoupling/TerminalDrawerController.h"
#include "PaneUI/Themes/PaneUIText.h"
#include "PaneUI/Window/DualPaneViewController.h"
#include "Preview/PreviewLimits.h"

#include <QApplication>
#include <QSplitter>

#include <utility>

namespace zorvik::paneui {

using commands::EditorStore;
using commands::PaneSide;

namespace {

constexpr auto followDelay = preview::PreviewLimits::debounce;
constexpr auto snapshotDelay = preview::PreviewLimits::debounce;
constexpr auto loadingHintDelay = preview::PreviewLimits::loadingHintDelay;

std::string shownName(const filekitcore::FSPath& path) {
    if (auto last = path.lastComponent()) return *last;
    std::string joined = path.isAbsolute() ? "/" : "";
    for (std::size_t i = 0; i < path.components().size(); ++i) joined += (i ? "/" : "") + path.components()[i];
    return joined;
}

// Whether the store has the text, a card or a message to show; a store that has just been opened
// and not yet begun to load, or is loading, has none.
bool hasSomethingToShow(const commands::EditorLoadState& state) {
    using Kind = commands::EditorLoadState::Kind;
    return state.kind == Kind::ready || state.kind == Kind::refused || (state.kind == Kind::empty && !state.message.empty());
}

bool focusIsIn(const QWidget* widget) {
    const QWidget* focused = QApplication::focusWidget();
    return focused && widget && (focused == widget || widget->isAncestorOf(focused));
}

// Runs a change of what the editor view shows without letting the keyboard leave it: a text view
// that hides with the focus would hand it to the next widget, in the other pane, and that pane
// would become the active side. The view holds the keyboard meanwhile; shown text takes it back.
template <class Change>
void keepingKeyboard(EditorView& view, Change change) {
    const bool held = focusIsIn(&view);
    if (held && QApplication::focusWidget() != &view) view.setFocus(Qt::OtherFocusReason);
    change();
    if (held && view.showsText() && view.isVisible()) view.textView()->setFocus(Qt::OtherFocusReason);
}

}  // namespace

commands::EditorStore* DualPaneViewController::editorStore() const {
    // The one place that looks behind the workspace's editor.
    return dynamic_cast<EditorStore*>(workspace_->editor().get());
}

PaneContentMode DualPaneViewController::desiredContentMode(PaneSide side) const {
    if (workspace_->editorSide() == side) return PaneContentMode::editor;
    if (workspace_->quickViewSide() == side) return PaneContentMode::preview;
    return PaneContentMode::listing;
}

void DualPaneViewController::setEditorRecovery(std::shared_ptr<const commands::EditorRecoveryStore> recovery) {
    editorHost_.recovery = std::move(recovery);
    if (auto* store = editorStore()) {
        store->recovery = editorHost_.recovery ? std::optional(*editorHost_.recovery) : std::nullopt;
    }
}

// --- Mirror -----------------------------------------------------------------------------------

void DualPaneViewController::mirrorEditor() {
    EditorHostState& host = editorHost_;
    const std::optional<PaneSide> newSide = workspace_->editorSide();
    std::shared_ptr<EditorStore> newStore = std::dynamic_pointer_cast<EditorStore>(workspace_->editor());

    if (newSide == host.side && newStore == host.store) {
        if (host.side && !(host.lastActiveSide == workspace_->activeSide() &&
                           workspace_->editorOpenRequest() == host.honouredOpenRequest)) {
            host.lastActiveSide = workspace_->activeSide();
            scheduleEditorFollow();
        }
        return applyEditorFullWidth();
    }

    const std::optional<PaneSide> oldSide = host.side;
    host.side = newSide;
    host.store = newStore;
    // The pane that gets the editor goes first and, when it is the active side, takes the
    // keyboard at once: a pane that leaves the editor mode with the keyboard inside would hand it
    // to its list, and the list would make its side the active one. On closing, the other pane
    // goes first and takes the keyboard back from the editor when it is the active side.
    const PaneSide first = newSide ? *newSide : oldSide ? commands::otherSide(*oldSide) : PaneSide::left;
    QWidget* leaving = !newSide && oldSide ? pane(*oldSide).view() : nullptr;
    const bool keyboardLeaves = leaving && leaving->isAncestorOf(QApplication::focusWidget());
    pane(first).setContentMode(desiredContentMode(first));
    if ((newSide || keyboardLeaves) && workspace_->activeSide() == first) pane(first).focus();
    pane(commands::otherSide(first)).setContentMode(desiredContentMode(commands::otherSide(first)));
    if (host.comparePane) cancelEditorCompare();
    cancelEditorWork();
    ++host.generation;
    ++host.sourceObservation;
    ++host.storeObservation;
    host.sourceSubscription.cancel();
    host.storeSubscription.cancel();
    host.shownLoadID = -1;
    host.showsLoading = false;
    host.lastActiveSide = workspace_->activeSide();

    if (oldSide) {
        if (EditorView* old = pane(*oldSide).builtEditorView()) {
            old->onEdit = nullptr;
            old->showEmpty(QString(), false);
        }
    }
    if (newSide && newStore) {
        PaneViewController& shown = pane(*newSide);
        attachEditor(newStore, shown);
        // Only a fresh open reads changed user grammars again.
        if (!oldSide) grammarCatalog_->invalidateUserGrammars();
        if (workspace_->editorSource()) observeEditorSource(++host.sourceObservation);
        observeEditorStore(++host.storeObservation);
        if (!hasSomethingToShow(newStore->state())) holdEditorFrame(*newSide);
        renderEditor();
        scheduleEditorFollow();
        if (workspace_->activeSide() == *newSide) shown.focus();
    }
    applyEditorFullWidth();
}

void DualPaneViewController::cancelEditorWork() {
    editorHost_.recoveryTask.cancel();
    editorHost_.task.cancel();
    editorHost_.hintTask.cancel();
    releaseEditorFrame();
}

void DualPaneViewController::holdEditorFrame(PaneSide side) {
    releaseEditorFrame();
    pane(side).view()->setUpdatesEnabled(false);
    editorHost_.heldFrame = side;
    // At the latest when the loading hint would show.
    QPointer<DualPaneViewController> weak(this);
    editorHost_.frameTask = filekitcore::MainQueueDelay::schedule(*editorHost_.clock, loadingHintDelay,
                                                                  workspace_->mainQueue(), [weak] {
                                                                      if (weak) weak->releaseEditorFrame();
                                                                  });
}

void DualPaneViewController::releaseEditorFrame() {
    editorHost_.frameTask.cancel();
    const std::optional<PaneSide> side = std::exchange(editorHost_.heldFrame, std::nullopt);
    if (side) pane(*side).view()->setUpdatesEnabled(true);
}

void DualPaneViewController::attachEditor(const std::shared_ptr<EditorStore>& store, PaneViewController& pane) {
    EditorView& view = pane.buildEditorView();
    QPointer<EditorView> weakView(&view);
    QPointer<DualPaneViewController> weak(this);
    std::weak_ptr<EditorStore> weakStore = store;

    store->liveText = [weakView, weakStore] {
        if (weakView) return weakView->textView()->string().toStdString();
        const auto held = weakStore.lock();
        return held ? held->baseText() : std::string();
    };
    store->markSaved = [weakView] {
        if (weakView) weakView->setDirty(false);
    };
    store->replaceText = [weakView](const std::string& text) {
        if (weakView) weakView->replaceUndoably(QString::fromStdString(text));
    };
    store->registerMergeUndo = [weakView](std::function<void()> undo, std::function<void()> redo) {
        if (weakView) weakView->textView()->registerSwitch(std::move(undo), std::move(redo));
    };
    store->shownLoadID = [weak]() -> std::int64_t { return weak ? weak->editorHost_.shownLoadID : -1; };
    view.onEdit = [weak, weakView, weakStore] {
        const auto held = weakStore.lock();
        if (held) held->setDirty(weakView && weakView->isDirty());
        if (weak) weak->scheduleRecoverySnapshot();
    };
    if (editorHost_.recovery) store->recovery = *editorHost_.recovery;
    const auto label = [weak](const filekitcore::FSEndpoint& endpoint) -> std::optional<filekitcore::RemoteLabel> {
        if (!weak || !weak->terminal_ || !weak->terminal_->state().remoteLabel) return std::nullopt;
        return weak->terminal_->state().remoteLabel(endpoint);
    };
    store->connectionNameProvider = [label](const filekitcore::FSEndpoint& endpoint) -> std::optional<std::string> {
        const auto found = label(endpoint);
        return found ? std::optional(found->hostText()) : std::nullopt;
    };
    store->connectionAccountProvider = [label](const filekitcore::FSEndpoint& endpoint) -> std::optional<std::string> {
        const auto found = label(endpoint);
        return found ? std::optional(found->accountText()) : std::nullopt;
    };
    store->reconnect = [weak](const filekitcore::FSEndpoint& endpoint, std::function<void(bool)> reply) {
        if (!weak) return reply(false);
        weak->reconnectEditorServer(endpoint, std::move(reply));
    };
    EditorHeadView* head = view.head();
    head->onSave = [weak] {
        if (!weak) return;
        std::weak_ptr<commands::WorkspaceStore> workspace = weak->workspace_;
        weak->workspace_->mainQueue().post([workspace] {
            if (auto held = workspace.lock()) held->perform(commands::CommandID::saveEditor, [](commands::CommandResult) {});
        });
    };
    head->onToggleFullWidth = [weak] {
        if (weak) weak->workspace_->toggleEditorFullWidth();
    };
    head->onClose = [weak] {
        if (weak) weak->workspace_->closeEditor(commands::EditorExitWay::closeEditor);
    };
    view.onRetry = [weak] {
        if (weak) weak->retryEditorLoad();
    };
    if (!editorHost_.prompter) editorHost_.prompter = std::make_shared<EditorPromptHost>(this);
    store->prompter = editorHost_.prompter;
    store->onNotice = [weak](const std::string& text) {
        if (weak) weak->workspace_->post(commands::TransientStatus{text, false, commands::TransientStatus::defaultDuration});
    };
}

// --- Observation ------------------------------------------------------------------------------

void DualPaneViewController::observeEditorSource(std::int64_t token) {
    commands::PaneStore* source = workspace_->editorSource();
    if (!source) return;
    QPointer<DualPaneViewController> weak(this);
    editorHost_.sourceSubscription = source->observe([weak, token](commands::PaneStore::Change change) {
        if (!weak || change != commands::PaneStore::Change::stack || weak->editorHost_.followPosted) return;
        weak->editorHost_.followPosted = true;
        weak->workspace_->mainQueue().post([weak, token] {
            if (!weak) return;
            EditorHostState& host = weak->editorHost_;
            host.followPosted = false;
            if (token != host.sourceObservation) return;
            weak->scheduleEditorFollow();
            if (weak->workspace_->editorSource()) weak->observeEditorSource(++host.sourceObservation);
        });
    });
}

void DualPaneViewController::observeEditorStore(std::int64_t token) {
    auto* store = editorStore();
    if (!store) return;
    QPointer<DualPaneViewController> weak(this);
    editorHost_.storeSubscription = store->observe([weak, token](EditorStore::Field field) {
        using F = EditorStore::Field;
        if (weak && field == F::baseText) weak->adoptSavedText();
        if (!weak || (field != F::state && field != F::loadID && field != F::readOnly)) return;
        if (weak->editorHost_.renderPosted) return;
        weak->editorHost_.renderPosted = true;
        weak->workspace_->mainQueue().post([weak, token] {
            if (!weak) return;
            EditorHostState& host = weak->editorHost_;
            host.renderPosted = false;
            if (token != host.storeObservation) return;
            weak->renderEditor();
            if (weak->editorStore()) weak->observeEditorStore(++host.storeObservation);
        });
    });
}

void DualPaneViewController::adoptSavedText() {
    // A save while the user typed on leaves the text dirty against the newly saved text; the
    // view's text of another load than the store's is measured against that load's own text.
    const auto* store = editorStore();
    EditorView* view = editorHost_.side ? pane(*editorHost_.side).builtEditorView() : nullptr;
    if (store && view && store->loadID() == editorHost_.shownLoadID && view->showsText())
        view->setSavedText(store->baseText());
}

// --- Rendering --------------------------------------------------------------------------------

std::string DualPaneViewController::refusalMessage(const commands::EditorLoadRefusal& refusal, bool isLocal,
                                                   const commands::Keymap& keymap) {
    using Kind = commands::EditorLoadRefusal::Kind;
    switch (refusal.kind) {
        case Kind::tooLarge: return paneUIResolved("Diese Datei ist zu groß für den Editor (über 20 MB).");
        case Kind::lineTooLong: {
            const auto elsewhere = KeyChordGlyphs::preferredChord(commands::CommandID::editExternally, keymap);
            if (isLocal && elsewhere) {
                return paneUIResolved({"Eine Zeile dieser Datei ist zu lang für den Editor (über 1 Mio. Zeichen). F3 "
                                       "zeigt sie in der Vorschau, %@ öffnet sie extern.",
                                       {KeyChordGlyphs::text(*elsewhere)}});
            }
            return paneUIResolved(
                "Eine Zeile dieser Datei ist zu lang für den Editor (über 1 Mio. Zeichen). F3 zeigt sie in der Vorschau.");
        }
        case Kind::binary: return paneUIResolved("Das ist eine Binärdatei. Der Editor öffnet nur Text.");
        case Kind::invalidEncoding: return paneUIResolved("Diese Kodierung kann der Editor nicht bearbeiten.");
        case Kind::unresponsive: return paneUIResolved("Server antwortet nicht");
    }
    return {};
}

std::string DualPaneViewController::refusalHeadText(const commands::EditorLoadRefusal& refusal) {
    using Kind = commands::EditorLoadRefusal::Kind;
    switch (refusal.kind) {
        case Kind::tooLarge: return commands::GermanFormat::byteSize(refusal.size);
        case Kind::lineTooLong: return paneUIResolved("Zeile zu lang");
        case Kind::binary: return paneUIResolved("Binärdatei");
        case Kind::invalidEncoding:
            if (!refusal.encoding) return paneUIResolved("Kodierung unbekannt");
            return paneUIResolved(
                {"%@ fehlerhaft", {EditorHeadView::encodingName(*refusal.encoding).toStdString()}});
        case Kind::unresponsive: return {};
    }
    return {};
}

std::optional<std::string> DualPaneViewController::editorLocation(const filekitcore::FSPath& path) const {
    if (path.endpoint().isLocal()) return std::nullopt;
    const auto& remoteLabel = terminal_->state().remoteLabel;
    if (remoteLabel) {
        if (auto label = remoteLabel(path.endpoint())) return label->hostText();
    }
    return std::string("SFTP");
}

void DualPaneViewController::renderEditor() {
    EditorHostState& host = editorHost_;
    const auto store = std::dynamic_pointer_cast<EditorStore>(workspace_->editor());
    if (!host.side || !store) return;
    ++host.renderCount;
    PaneViewController& shown = pane(*host.side);
    EditorView& view = shown.buildEditorView();
    const commands::EditorLoadState& state = store->state();
    using Kind = commands::EditorLoadState::Kind;
    // Whatever comes now is painted: the text, the card, or the loading hint once it is due.
    if (hasSomethingToShow(state)) releaseEditorFrame();
    switch (state.kind) {
        case Kind::ready: {
            host.hintTask.cancel();
            if (!store->path() || !store->format()) return;
            if ((store->loadID() == host.shownLoadID && !host.showsLoading) || view.isDirty()) {
                view.textView()->setReadOnly(store->readOnly().has_value());
                view.head()->setReadOnly(store->readOnly());
                return;
            }
            if (view.width() < 1 || view.height() < 1) view.setGeometry(0, 0, 480, 320);
            const bool recovered = store->recoveredText().has_value();
            const std::string& text = recovered ? *store->recoveredText() : store->baseText();
            const filekitcore::FSPath path = *store->path();
            const auto location = editorLocation(path);
            keepingKeyboard(view, [&] {
                view.showDocumentUTF8(text, QString::fromStdString(shownName(path)),
                                  location ? std::optional(QString::fromStdString(*location)) : std::nullopt,
                                  *store->format(), store->readOnly());
            });
            host.shownLoadID = store->loadID();
            host.showsLoading = false;
            terminal_->applyPendingCaret(view, path);
            if (recovered) {
                view.setDirty(true);
                view.setSavedText(store->baseText());
                store->clearRecoveredText();
                store->writeRecoverySnapshot();
            }
            return;
        }
        case Kind::loading: return startEditorLoadingHint(view, store);
        case Kind::refused: {
            host.hintTask.cancel();
            if (view.isDirty()) return;
            const bool isLocal = !store->path() || store->path()->endpoint().isLocal();
            const commands::EditorLoadRefusal refusal = state.refusal.value_or(commands::EditorLoadRefusal{});
            const auto entry = store->cardEntry();
            const auto location = entry ? editorLocation(*entry) : std::nullopt;
            keepingKeyboard(view, [&] {
                view.showEmpty(QString::fromStdString(refusalMessage(refusal, isLocal, workspace_->keymap())),
                               refusal.kind == commands::EditorLoadRefusal::Kind::unresponsive,
                               entry ? QString::fromStdString(shownName(*entry)) : QString(),
                               location ? std::optional(QString::fromStdString(*location)) : std::nullopt,
                               QString::fromStdString(refusalHeadText(refusal)));
            });
            host.shownLoadID = store->loadID();
            host.showsLoading = false;
            return;
        }
        case Kind::empty: {
            host.hintTask.cancel();
            if (view.isDirty()) return;
            const auto entry = store->cardEntry();
            const auto location = entry ? editorLocation(*entry) : std::nullopt;
            keepingKeyboard(view, [&] {
                view.showEmpty(QString::fromStdString(state.message), false,
                               entry ? QString::fromStdString(shownName(*entry)) : QString(),
                               location ? std::optional(QString::fromStdString(*location)) : std::nullopt, QString());
            });
            host.shownLoadID = store->loadID();
            host.showsLoading = false;
            return;
        }
    }
}

void DualPaneViewController::startEditorLoadingHint(EditorView& view, const std::shared_ptr<EditorStore>& store) {
    EditorHostState& host = editorHost_;
    if (host.hintTask.isPending()) return;
    QPointer<DualPaneViewController> weak(this);
    QPointer<EditorView> weakView(&view);
    std::weak_ptr<EditorStore> weakStore = store;
    host.hintTask = filekitcore::MainQueueDelay::schedule(
        *host.clock, loadingHintDelay, workspace_->mainQueue(), [weak, weakView, weakStore] {
            if (!weak || !weakView) return;
            weak->releaseEditorFrame();
            const auto held = weakStore.lock();
            if (!held || held->state().kind != commands::EditorLoadState::Kind::loading || weakView->isDirty()) return;
            if (weak->editorStore() != held.get()) return;
            keepingKeyboard(*weakView, [&] { weakView->showLoading(); });
            weak->editorHost_.showsLoading = true;
        });
}

// --- Following --------------------------------------------------------------------------------

void DualPaneViewController::retryEditorLoad() {
    auto store = std::dynamic_pointer_cast<EditorStore>(workspace_->editor());
    commands::PaneStore* source = workspace_->editorSource();
    if (!store || !source) return;
    const std::optional<filekitcore::FileItem> item = source->cursorItem();
    editorHost_.task.cancel();
    std::weak_ptr<EditorStore> weakStore = store;
    std::weak_ptr<commands::WorkspaceStore> workspace = workspace_;
    workspace_->mainQueue().post([weakStore, workspace, item] {
        const auto held = weakStore.lock();
        const auto ws = workspace.lock();
        if (!held || !ws || !ws->editorSource()) return;
        held->follow(item, *ws->editorSource());
    });
}

void DualPaneViewController::scheduleEditorFollow() {
    EditorHostState& host = editorHost_;
    auto store = std::dynamic_pointer_cast<EditorStore>(workspace_->editor());
    commands::PaneStore* source = workspace_->editorSource();
    if (!host.side || !store || !source) return;
    host.task.cancel();
    const std::int64_t generation = ++host.generation;
    const std::optional<filekitcore::FileItem> item = source->cursorItem();
    const std::optional<filekitcore::FSPath> cursorPath =
        item ? std::optional(source->pane().path(*item)) : std::nullopt;
    const std::int64_t request = workspace_->editorOpenRequest();
    const PaneSide side = *host.side;
    QPointer<DualPaneViewController> weak(this);
    std::weak_ptr<EditorStore> madeFor = store;
    // A new editor the user asked for (F4) loads the file under the cursor at once; the cursor
    // walking over the list is followed once it rests, and so is an editor that already holds a
    // file (a crash copy taken back, a merge).
    const bool opening = request != host.honouredOpenRequest && !store->path() && store->loadID() == 0;
    auto follow = [weak, generation, item, cursorPath, request, side, madeFor] {
        if (!weak) return;
        EditorHostState& now = weak->editorHost_;
        auto* current = weak->editorStore();
        const auto held = madeFor.lock();
        if (now.generation != generation || !current || current != held.get()) return;
        const std::int64_t previous = std::exchange(now.honouredOpenRequest, request);
        // The user works in the editor and the cursor went elsewhere on its own: stay.
        if (request == previous && weak->workspace_->activeSide() == side && held->loadID() > 0 &&
            cursorPath != held->path())
            return;
        commands::PaneStore* source = weak->workspace_->editorSource();
        if (!source) return;
        ++now.followCount;
        held->follow(item, *source);
    };
    if (opening) {
        return workspace_->mainQueue().post([weak, madeFor, generation, follow = std::move(follow)] {
            const auto held = madeFor.lock();
            if (!weak || !held || weak->editorHost_.generation != generation) return;
            // Filled in the meantime (a crash copy taken back): followed as a resting cursor is.
            if (held->path() || held->loadID() > 0) return weak->scheduleEditorFollow();
            follow();
        });
    }
    host.task = filekitcore::MainQueueDelay::schedule(*host.clock, followDelay, workspace_->mainQueue(), std::move(follow));
}

void DualPaneViewController::scheduleRecoverySnapshot() {
    EditorHostState& host = editorHost_;
    auto store = std::dynamic_pointer_cast<EditorStore>(workspace_->editor());
    if (!host.recovery || !store || !store->isDirty()) return;
    host.recoveryTask.cancel();
    std::weak_ptr<EditorStore> weakStore = store;
    host.recoveryTask =
        filekitcore::MainQueueDelay::schedule(*host.clock, snapshotDelay, workspace_->mainQueue(), [weakStore] {
            if (auto held = weakStore.lock()) held->writeRecoverySnapshot();
        });
}

// --- Full width -------------------------------------------------------------------------------

void DualPaneViewController::applyEditorFullWidth() {
    EditorHostState& host = editorHost_;
    const std::optional<PaneSide> side = workspace_->editorSide();
    const bool wanted = workspace_->editorIsFullWidth() && side.has_value();
    if (wanted == host.fullWidth) {
        if (!wanted) return;
        // Something may have given the other pane its width back meanwhile.
        QWidget* other = pane(commands::otherSide(*side)).view();
        if (paneSplit_->indexOf(other) < 0 || other->isHidden()) return;
    } else {
        host.fullWidth = wanted;
        if (!wanted) return restoreAfterFullWidth();
    }
    if (!side) return restoreAfterFullWidth();
    collapseForFullWidth(*side);
}

// --- Server connection ------------------------------------------------------------------------

void DualPaneViewController::syncEditorConnection() {
    auto* store = editorStore();
    if (!store || !store->path()) return;
    const filekitcore::FSEndpoint& endpoint = store->path()->endpoint();
    if (!endpoint.isServer()) return;
    const auto state = editorHost_.connectionState ? editorHost_.connectionState(endpoint) : std::nullopt;
    const bool connected = state && state->kind() == filekitcore::ConnectionState::Kind::connected;
    store->connectionChanged(endpoint, connected);
}

void DualPaneViewController::reconnectEditorServer(const filekitcore::FSEndpoint& endpoint,
                                                   std::function<void(bool)> reply) {
    const auto& actions = terminal_->state().serverActions;
    if (!endpoint.isServer() || !actions) return reply(false);
    const std::optional<PaneSide> side = workspace_->editorSide();
    commands::PaneStore* source = workspace_->editorSource();
    if (!side || !source) return reply(false);
    std::optional<filekitcore::Uuid> tab;
    const auto* store = editorStore();
    if (store && store->anchorTabID()) {
        for (const auto& each : source->stack().tabs) {
            if (each.id == *store->anchorTabID() && each.pane.location.path.endpoint() == endpoint) tab = each.id;
        }
    }
    if (!tab && source->pane().location.path.endpoint() == endpoint) tab = source->activeTabID();
    if (!tab) {
        workspace_->post(commands::TransientStatus{
            paneUIResolved("Kein Tab der anderen Seite steht auf dem Server. Es wurde nicht neu verbunden und nichts gesichert."),
            true, commands::TransientStatus::defaultDuration});
        return reply(false);
    }
    actions->reconnectAndWait(*endpoint.sftpID(), commands::otherSide(*side), tab, std::move(reply));
}

// --- Save conflict ----------------------------------------------------------------------------

std::optional<EditorConflictRequest::MergeOffer> DualPaneViewController::mergeOffer(
    const commands::LoadedFile* theirs, const commands::EditorTextFormat* format) {
    if (!theirs || !format) return std::nullopt;
    const auto onDisk = theirs->textFormat();
    if (!onDisk) return EditorConflictRequest::MergeOffer{false, paneUIResolved("Geht nicht: Die Datei auf der Platte lässt sich nicht als Text lesen.")};
    if (onDisk->encoding == format->encoding) return EditorConflictRequest::MergeOffer{true, {}};
    return EditorConflictRequest::MergeOffer{false, paneUIResolved("Geht nicht: Kodierung oder BOM der beiden Fassungen sind verschieden.")};
}

EditorConflictView& DualPaneViewController::conflictView(PaneViewController& shown) {
    if (!editorConflictViewMaker) {
        editorConflictViewMaker = [] { return std::make_unique<EditorConflictCompareView>(); };
    }
    return shown.buildConflictView(editorConflictViewMaker);
}

void DualPaneViewController::presentEditorCompare(const std::string& mine, std::optional<commands::LoadedFile> theirs,
                                                  std::optional<commands::EditorTextFormat> format,
                                                  std::function<void(commands::ConflictDecision)> answer) {
    EditorHostState& host = editorHost_;
    auto* store = editorStore();
    if (!host.side || !store) return answer(commands::ConflictDecision::cancel());
    if (host.comparePane) cancelEditorCompare();
    PaneViewController& shown = pane(*host.side);
    EditorConflictView& view = conflictView(shown);
    QPointer<DualPaneViewController> weak(this);
    view.keymap = [weak]() -> commands::Keymap {
        return weak ? weak->workspace_->keymap() : commands::Keymap::builtInPreset();
    };

    EditorConflictRequest request;
    request.fileName = store->path() ? store->path()->lastComponent().value_or(std::string()) : std::string();
    request.mine = mine;
    if (theirs) {
        request.theirs = theirs->displayText();
        request.modified = theirs->identity.ownership.modified;
    }
    if (store->path() && !store->path()->endpoint().isLocal()) request.location.server = editorLocation(*store->path());
    request.merge = mergeOffer(theirs ? &*theirs : nullptr, format ? &*format : nullptr);

    host.comparePane = &shown;
    host.compareWasFullWidth = workspace_->editorIsFullWidth();
    host.compareResume = [answer = std::move(answer)](const commands::ConflictDecision& decision) { answer(decision); };
    workspace_->setEditorFullWidth(true);
    view.onDecision = [weak](const commands::ConflictDecision& decision) {
        if (weak) weak->finishEditorCompare(decision);
    };
    view.show(request);
    view.widget()->raise();
    // The keyboard moves before the editor hides, so that it never passes through the other pane.
    if (shown.view() && shown.view()->window()->isVisible()) view.focusTarget()->setFocus(Qt::OtherFocusReason);
    shown.buildEditorView().hide();
}

void DualPaneViewController::finishEditorCompare(const commands::ConflictDecision& decision) {
    EditorHostState& host = editorHost_;
    if (!host.comparePane || !host.compareResume) return;
    PaneViewController* shown = std::exchange(host.comparePane, nullptr);
    const auto resume = std::exchange(host.compareResume, nullptr);
    EditorConflictView* view = shown->builtConflictView();
    bool hadKeyboard = false;
    if (view) {
        view->onDecision = nullptr;
        hadKeyboard = focusIsIn(view->widget());
    }
    EditorView* editor = shown->builtEditorView();
    if (editor) editor->setVisible(shown->contentMode() == PaneContentMode::editor);
    if (hadKeyboard && editor && editor->isVisible() && editor->window()->isVisible())
        editor->textView()->setFocus(Qt::OtherFocusReason);
    if (view) view->widget()->hide();
    if (!host.compareWasFullWidth) workspace_->setEditorFullWidth(false);
    resume(decision);
}

void DualPaneViewController::cancelEditorCompare() {
    if (!editorHost_.comparePane) return;
    conflictView(*editorHost_.comparePane).cancel();
}

}  // namespace zorvik::paneui
