#include "PaneUI/Window/DualPaneViewController.h"

#include "Commands/CommandRegistry.h"
#include "Commands/Keymap/KeyChord.h"
#include "Commands/Keymap/Keymap.h"
#include "Commands/Undo/UndoMenuTitle.h"
#include "Commands/Undo/UndoStack.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "Highlighting/Catalog/GrammarCatalog.h"
#include "Highlighting/Service/Highlighter.h"
#include "Highlighting/UserGrammars/FileSystemGrammarSource.h"
#include "Highlighting/UserGrammars/UserGrammarGate.h"
#include "PaneUI/Editor/EditorTextView.h"
#include "PaneUI/FileTable/PaneTableController.h"
#include "PaneUI/FileTable/PaneTableView.h"
#include "PaneUI/FunctionBar/FunctionKeyBar.h"
#include "PaneUI/FunctionBar/FunctionKeyTile.h"
#include "PaneUI/Keys/KeyTranslator.h"
#include "PaneUI/PaneView/FilterBarView.h"
#include "PaneUI/QuickView/QuickLookCoordinator.h"
#include "PaneUI/QuickView/QuickLookPanel.h"
#include "PaneUI/QuickView/QuickViewState.h"
#include "PaneUI/Prompters/ArchivePasswordPrompter.h"
#include "PaneUI/Prompters/SaveAsZipPrompter.h"
#include "PaneUI/TabStrip/PaneTabBarView.h"
#include "PaneUI/TerminalCoupling/TerminalDrawerController.h"
#include "PaneUI/TerminalCoupling/TerminalLaunch.h"
#include "PaneUI/Themes/ContrastReapplying.h"
#include "PaneUI/Themes/PaneUIText.h"
#include "PaneUI/Themes/ZorvikTheme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSplitter>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace zorvik::paneui {

using commands::KeyChord;
using commands::KeyKind;
using commands::PaneSide;
using commands::WorkspaceStore;

namespace {

// The modifier a modifier key stands for; none for other keys.
Qt::KeyboardModifiers modifierOfKey(int key) {
    switch (key) {
        case Qt::Key_Shift: return Qt::ShiftModifier;
        case Qt::Key_Control: return Qt::ControlModifier;
        case Qt::Key_Alt: return Qt::AltModifier;
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R: return Qt::MetaModifier;
        default: return {};
    }
}

// The modifiers held after a key event: platforms differ in whether the event of a modifier key
// itself counts that modifier, so its own flag is set on press and cleared on release.
Qt::KeyboardModifiers heldAfter(const QKeyEvent& event) {
    const Qt::KeyboardModifiers own = modifierOfKey(event.key());
    return event.type() == QEvent::KeyRelease ? event.modifiers() & ~own : event.modifiers() | own;
}

bool inside(const QWidget* widget, const QWidget* root) {
    return widget && root && (widget == root || root->isAncestorOf(widget));
}

// The focused text object whose own undo Undo and Redo use; none when the keyboard is elsewhere.
struct TextUndo {
    bool present = false;
    bool canUndo = false;
    bool canRedo = false;
    std::function<void()> undo;
    std::function<void()> redo;
};

TextUndo focusedTextUndo(const QWidget* window) {
    QWidget* focused = QApplication::focusWidget();
    if (!focused || !window || focused->window() != window) return {};
    if (auto* line = qobject_cast<QLineEdit*>(focused)) {
        return {true, line->isUndoAvailable(), line->isRedoAvailable(), [line] { line->undo(); },
                [line] { line->redo(); }};
    }
    if (auto* text = qobject_cast<QTextEdit*>(focused)) {
        auto* doc = text->document();
        return {true, doc->isUndoAvailable(), doc->isRedoAvailable(), [text] { text->undo(); },
                [text] { text->redo(); }};
    }
    // The editor's text keeps its own history.
    if (auto* editor = dynamic_cast<EditorTextView*>(focused)) {
        return {true, editor->canUndo(), editor->canRedo(), [editor] { editor->undo(); }, [editor] { editor->redo(); }};
    }
    if (auto* plain = qobject_cast<QPlainTextEdit*>(focused)) {
        auto* doc = plain->document();
        return {true, doc->isUndoAvailable(), doc->isRedoAvailable(), [plain] { plain->undo(); },
                [plain] { plain->redo(); }};
    }
    return {};
}

// A divider that paints itself in the chrome colour of the moment. Not a style sheet on the
// splitter: that would put every widget of both panes under the style-sheet style, polished
// again as it joins and slower at every paint.
class ChromeSplitterHandle : public QSplitterHandle {
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), ZorvikTheme::chromeBackground());
    }
};

class ChromeSplitter : public QSplitter {
public:
    using QSplitter::QSplitter;

protected:
    QSplitterHandle* createHandle() override { return new ChromeSplitterHandle(orientation(), this); }
};

// A splitter whose handles take the chrome colour.
QSplitter* chromeSplitter(Qt::Orientation orientation, QWidget* parent) {
    auto* split = new ChromeSplitter(orientation, parent);
    split->setHandleWidth(DualPaneViewController::dividerThickness);
    split->setChildrenCollapsible(false);
    return split;
}

// Repaints a splitter's dividers in the current chrome colour.
void repaintHandles(QSplitter& split) {
    for (int i = 0; i < split.count(); ++i) {
        if (auto* handle = split.handle(i)) handle->update();
    }
}

}  // namespace

DualPaneViewController::DualPaneViewController(std::shared_ptr<WorkspaceStore> workspace,
                                               PaneViewController::Collaborators collaborators,
                                               std::optional<filekitcore::FSPath> grammarFolder, QWidget* parent)
    : QWidget(parent), workspace_(std::move(workspace)) {
    modifierFlagsProbe = [] { return QGuiApplication::queryKeyboardModifiers(); };
    // The drawer's record is filled before the panes exist; the launch only with a folder for the
    // shells' session folders.
    editorHost_.clock = &filekitcore::ContinuousClock::shared();
    if (collaborators.connectionState) editorHost_.connectionState = collaborators.connectionState;
    terminal_ = std::make_unique<TerminalDrawerController>(*this);
    TerminalDrawerState& drawer = terminal_->state();
    drawer.serverActions = collaborators.serverActions;
    drawer.remoteLabel = collaborators.remoteLabel;
    drawer.launchApplicationSupport = collaborators.terminalApplicationSupport;
    drawer.launchHome = collaborators.terminalHome;
    if (collaborators.terminalApplicationSupport) {
        drawer.launch = [support = *collaborators.terminalApplicationSupport, home = collaborators.terminalHome] {
            return TerminalLaunch::make(support, home);
        };
    }
    collaborators.terminalEjectGuard = terminal_->makeTerminalEjectGuard();
    leftPane_ = std::make_unique<PaneViewController>(workspace_, PaneSide::left, collaborators);
    rightPane_ = std::make_unique<PaneViewController>(workspace_, PaneSide::right, collaborators);
    functionBar_ = new FunctionKeyBar(*workspace_, FunctionKeyBar::defaultKeys());

    // One catalog for the window; user grammars only with a folder, read as the panes read files.
    grammarGate_ = std::make_shared<highlighting::UserGrammarGate>();
    std::shared_ptr<highlighting::GrammarSource> userSource;
    if (grammarFolder)
        userSource = std::make_shared<highlighting::FileSystemGrammarSource>(workspace_->services().fileSystem);
    grammarCatalog_ = std::make_shared<highlighting::GrammarCatalog>(
        highlighting::BundledGrammars::module(), std::move(userSource), std::move(grammarFolder), grammarGate_);
    // The shared clock lives for the process.
    const std::shared_ptr<filekitcore::Clock> clock(std::shared_ptr<filekitcore::Clock>(),
                                                    &filekitcore::ContinuousClock::shared());
    auto highlighter = [&] { return std::make_shared<highlighting::Highlighter>(grammarCatalog_, clock); };
    leftPreviewHighlighter_ = highlighter();
    rightPreviewHighlighter_ = highlighter();
    leftPane_->setEditorHighlighter(highlighter());
    rightPane_->setEditorHighlighter(highlighter());

    QPointer<DualPaneViewController> weak(this);
    auto windowOf = [weak]() -> QWidget* { return weak ? weak->window() : nullptr; };
    archivePasswordPrompter_ = std::make_shared<ArchivePasswordPrompter>(windowOf);
    saveAsZipPrompter_ = std::make_shared<SaveAsZipPrompter>(windowOf);
    workspace_->services().archivePasswordPrompter = archivePasswordPrompter_;
    workspace_->saveAsZipPrompter = saveAsZipPrompter_;

    installStoreCallbacks();
    functionBar_->onChord = [weak](const KeyChord& chord) {
        if (weak) weak->handleFunctionTileChord(chord);
    };

    buildViews();
    terminal_->prepareTerminalSplit(*terminalSplit_);

    // Loading: activity once, then the mirrors, the monitor and the key-state observers.
    applyPaneActivity();
    leftPane_->showTransientStatus(workspace_->transientStatus());
    rightPane_->showTransientStatus(workspace_->transientStatus());
    mirrorExtensionColumn();
    observeWorkspace();
    observeFunctionKeyStates();
    mirrorCompare();
    observeCompare();
    mirrorEditor();
    wireQuickView();
    registerQuickViewArchiveHost();
    wireQuickLook();
    // User grammars are read only while no job or undo may be changing files.
    observeGrammarGate();
    if (!monitorInstalled_) {
        qApp->installEventFilter(this);
        monitorInstalled_ = true;
    }
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) syncFunctionBarModifiers();
    });
    // A drawer the settings asked for before the view was ready joins now.
    terminal_->applyTerminalState();
    terminal_->observeTerminalSource();
}

DualPaneViewController::~DualPaneViewController() {
    accessibilityDisplayObserver_.cancel();
    grammarGateObservation_.cancel();
    unwireQuickLook();
    unwireQuickView();
    if (monitorInstalled_) qApp->removeEventFilter(this);
    // The drawer, its sessions' views and their shells go first.
    terminal_.reset();
    workspaceObservation_.cancel();
    compareObservation_.cancel();
    // A conflict still on screen gets its cancel; the editor's delays and observations end.
    if (auto resume = std::exchange(editorHost_.compareResume, nullptr)) {
        editorHost_.comparePane = nullptr;
        resume(commands::ConflictDecision::cancel());
    }
    cancelEditorWork();
    editorHost_.sourceSubscription.cancel();
    editorHost_.storeSubscription.cancel();
    // The detail's view lives in a pane while shown: it leaves before the panes go.
    closeCompareDetail();
    compareHost_.detail.reset();
    workspace_->onCommandWillPerform = nullptr;
    workspace_->onCommandPerformed = nullptr;
    workspace_->typingPreviewState = nullptr;
    workspace_->localTerminalFolders = nullptr;
    workspace_->onUndoInFlightChange = nullptr;
    leftPane_.reset();
    rightPane_.reset();
    // Releasing the highlighters cancels their requests; their threads end once the job they
    // run has seen it.
    leftPreviewHighlighter_.reset();
    rightPreviewHighlighter_.reset();
}

void DualPaneViewController::buildViews() {
    setAutoFillBackground(true);
    QPalette chrome = palette();
    chrome.setColor(QPalette::Window, ZorvikTheme::chromeBackground());
    setPalette(chrome);

    chromeStack_ = new QVBoxLayout(this);
    chromeStack_->setSpacing(dividerThickness);

    paneSplit_ = chromeSplitter(Qt::Horizontal, nullptr);
    paneSplit_->setObjectName(QStringLiteral("paneSplit"));
    for (auto* pane : {leftPane_.get(), rightPane_.get()}) {
        pane->view()->setMinimumWidth(minimumPaneWidth);
        paneSplit_->addWidget(pane->view());
    }
    paneSplit_->setStretchFactor(0, 1);
    paneSplit_->setStretchFactor(1, 1);

    // The drawer joins below the panes in this split.
    terminalSplit_ = chromeSplitter(Qt::Vertical, this);
    terminalSplit_->setObjectName(QStringLiteral("terminalSplit"));
    terminalSplit_->addWidget(paneSplit_);

    auto* splitRow = new QHBoxLayout;
    splitRow->setContentsMargins(dividerThickness, 0, dividerThickness, 0);
    splitRow->addWidget(terminalSplit_);
    chromeStack_->addLayout(splitRow, 1);
    chromeStack_->addWidget(functionBar_, 0);
    applyStackInsets();
}

void DualPaneViewController::applyStackInsets() {
    chromeStack_->setContentsMargins(0, dividerThickness, 0, isFunctionBarHidden() ? dividerThickness : 0);
}

void DualPaneViewController::installStoreCallbacks() {
    QPointer<DualPaneViewController> weak(this);
    auto clear = [weak](const commands::CommandID&) {
        if (weak) weak->clearQuickSearch();
    };
    workspace_->onCommandWillPerform = clear;
    workspace_->onCommandPerformed = clear;
    workspace_->typingPreviewState = [weak] {
        if (!weak || !weak->terminal_) return commands::TypingPreviewState::none();
        return weak->terminal_->typingPreviewState();
    };
    workspace_->localTerminalFolders = [weak] {
        if (!weak || !weak->terminal_) return std::vector<std::string>{};
        return weak->terminal_->localTerminalTabFolders();
    };
}

// --- Function-key bar ------------------------------------------------------------------------

bool DualPaneViewController::isFunctionBarHidden() const { return functionBar_->isHidden(); }

void DualPaneViewController::setFunctionBarVisible(bool visible) {
    if (visible == !isFunctionBarHidden()) return;
    functionBar_->setVisible(visible);
    applyStackInsets();
    if (onFunctionBarVisibilityChange) onFunctionBarVisibilityChange(visible);
}

void DualPaneViewController::toggleFunctionBar() { setFunctionBarVisible(isFunctionBarHidden()); }

void DualPaneViewController::syncFunctionBarModifiers() {
    functionBar_->reload(KeyTranslator::modifiers(modifierFlagsProbe()));
}

// --- Layout ----------------------------------------------------------------------------------

void DualPaneViewController::centreDivider() {
    if (paneSplit_->count() != 2) return;
    const int available = paneSplit_->width() - paneSplit_->handleWidth();
    if (available <= 0) return;
    const int half = available / 2;
    paneSplit_->setSizes({half, available - half});
    paneSplit_->refresh();
}

void DualPaneViewController::resetColumnWidths() {
    centreDivider();
    leftPane_->table().fitColumnsToClip(true);
    rightPane_->table().fitColumnsToClip(true);
}

void DualPaneViewController::connectionsDidChange() {
    for (auto* pane : {leftPane_.get(), rightPane_.get()}) {
        pane->updateListingState();
        pane->tabBar().reload();
        pane->reloadVolumes();
    }
    syncEditorConnection();
}

// --- Keys and focus --------------------------------------------------------------------------

bool DualPaneViewController::beginInlineRenameOnActivePane() {
    return pane(workspace_->activeSide()).beginInlineRename();
}

void DualPaneViewController::focusActivePane() { focusActiveSide(); }

void DualPaneViewController::focusActiveSide() {
    terminal_->resignTerminalFocus();
    applyPaneActivity();
    PaneViewController& active = pane(workspace_->activeSide());
    if (inside(QApplication::focusWidget(), active.view())) return;
    active.focus();
}

void DualPaneViewController::focusListAfterPaletteJump(PaneSide side) {
    applyPaneActivity();
    pane(side).focus();
}

void DualPaneViewController::enqueueOnTable(PaneViewController& target, const KeyChord& chord) {
    PaneTableView& table = target.table().tableView();
    QPointer<PaneTableView> view(&table);
    table.keyChords->enqueue([view, chord](KeyChordQueue::Done done) {
        if (!view || !view->onKeyChord) return done();
        view->onKeyChord(chord, [done](bool) { done(); });
    });
}

bool DualPaneViewController::consumesFilterFieldChord(const QKeyEvent& event) {
    const auto chord = KeyTranslator::chord(event);
    if (!chord || chord->key().kind() != KeyKind::f) return false;
    if (!workspace_->keymap().command(*chord)) return false;
    if (composing_) return false;
    QWidget* focused = QApplication::focusWidget();
    for (auto* candidate : {leftPane_.get(), rightPane_.get()}) {
        if (!inside(focused, &candidate->filterBar())) continue;
        enqueueOnTable(*candidate, *chord);
        return true;
    }
    return false;
}

void DualPaneViewController::handleFunctionTileChord(const KeyChord& chord) {
    PaneViewController& active = pane(workspace_->activeSide());
    if (terminalHoldsKeyboard()) return;
    if (leftPane_->table().isRenaming() || rightPane_->table().isRenaming()) return;
    const int index = paneSplit_->indexOf(active.view());
    if (index >= 0 && paneSplit_->sizes().value(index) == 0 && paneSplit_->isVisible()) return;
    enqueueOnTable(active, chord);
}

bool DualPaneViewController::belongsToThisWindow(const QObject* receiver) const {
    const auto* widget = qobject_cast<const QWidget*>(receiver);
    return widget && widget->window() == QWidget::window();
}

bool DualPaneViewController::handleKeyPress(QObject* receiver, QKeyEvent& event) {
    // A key press travels up the parents of the focused widget; the monitor looks at it once.
    QWidget* focused = QApplication::focusWidget();
    const auto* widget = qobject_cast<const QWidget*>(receiver);
    if (!widget || (focused ? widget != focused : !widget->isWindow())) return false;
    functionBar_->reload(KeyTranslator::modifiers(heldAfter(event)));
    if (!belongsToThisWindow(receiver)) return false;
    // While the palette is open every key goes to its field.
    if (commandPaletteIsOpen()) return false;
    // The terminal's own chords, then its word keys and Alt as Meta, before the filter field.
    if (terminal_->consumesTerminalChord(event) || terminal_->prepareTerminalKey(event)) return true;
    return consumesFilterFieldChord(event);
}

bool DualPaneViewController::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress: {
            auto& key = static_cast<QKeyEvent&>(*event);
            if (handleKeyPress(watched, key)) {
                event->accept();
                return true;
            }
            break;
        }
        case QEvent::KeyRelease: {
            auto& key = static_cast<QKeyEvent&>(*event);
            if (modifierOfKey(key.key()) != Qt::NoModifier && watched == QApplication::focusWidget()) {
                functionBar_->reload(KeyTranslator::modifiers(heldAfter(key)));
            }
            break;
        }
        case QEvent::MouseButtonPress: {
            auto& mouse = static_cast<QMouseEvent&>(*event);
            if (qobject_cast<QWidget*>(watched) &&
                (mouse.button() == Qt::LeftButton || mouse.button() == Qt::RightButton)) {
                functionBar_->reload(KeyTranslator::modifiers(mouse.modifiers()));
            }
            // A click moves the terminal's focus ring; the click itself goes on.
            if (mouse.button() == Qt::LeftButton && belongsToThisWindow(watched))
                terminal_->followTerminalFocus(mapFromGlobal(mouse.globalPosition().toPoint()));
            break;
        }
        case QEvent::InputMethod: {
            if (watched == QApplication::focusWidget()) {
                composing_ = !static_cast<QInputMethodEvent&>(*event).preeditString().isEmpty();
            }
            break;
        }
        case QEvent::FocusIn:
            if (watched == QApplication::focusWidget()) composing_ = false;
            break;
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
            if (watched == QWidget::window()) {
                const bool key = event->type() == QEvent::WindowActivate;
                if (key) {
                    ++windowActivationResyncCount_;
                    syncFunctionBarModifiers();
                }
                setWindowKey(key);
            }
            break;
        default: break;
    }
    return false;
}

void DualPaneViewController::setWindowKey(bool key) {
    if (key == isWindowKey_) return;
    isWindowKey_ = key;
    applyPaneActivity();
}

void DualPaneViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Both panes start equally wide, whatever their contents ask for.
    if (!dividerPlaced_) {
        dividerPlaced_ = true;
        if (layout()) layout()->activate();
        centreDivider();
    }
    focusActiveSide();
    syncFunctionBarModifiers();
}

// --- Terminal drawer -------------------------------------------------------------------------

bool DualPaneViewController::terminalHoldsKeyboard() const { return terminal_ && terminal_->terminalHoldsKeyboard(); }
bool DualPaneViewController::terminalHasFocus() const { return terminal_->terminalHasFocus(); }
bool DualPaneViewController::isTerminalVisible() const { return terminal_->isTerminalVisible(); }
void DualPaneViewController::toggleTerminal() { terminal_->toggleTerminal(); }
void DualPaneViewController::focusTerminal() { terminal_->focusTerminal(); }
void DualPaneViewController::clearTerminal() { terminal_->clearTerminal(); }
bool DualPaneViewController::canClearTerminal() const { return terminal_->canClearTerminal(); }

// --- Pane activity and mirrors ----------------------------------------------------------------

void DualPaneViewController::applyPaneActivity() {
    for (auto* p : {leftPane_.get(), rightPane_.get()}) {
        const bool activeSide = workspace_->activeSide() == p->side();
        if (p->isActiveSide() != activeSide) {
            p->setActiveSide(activeSide);
            p->applyTransientStatus();
        }
    }
    const bool terminal = terminalHoldsKeyboard();
    for (auto* p : {leftPane_.get(), rightPane_.get()}) {
        const bool activeSide = workspace_->activeSide() == p->side();
        const bool paneActive = activeSide && isWindowKey_ && !terminal;
        const bool paneSource = activeSide && isWindowKey_ && terminal;
        if (p->isPaneActive() != paneActive) p->setPaneActive(paneActive);
        if (p->isPaneSource() != paneSource) p->setPaneSource(paneSource);
    }
}

void DualPaneViewController::observeWorkspace() {
    QPointer<DualPaneViewController> weak(this);
    workspaceObservation_ = workspace_->observe([weak](WorkspaceStore::Change change) {
        if (!weak) return;
        switch (change) {
            case WorkspaceStore::Change::activeSide:
                weak->postMirror(Mirror::activeSide);
                weak->postMirror(Mirror::editor);
                break;
            case WorkspaceStore::Change::editorSide:
            case WorkspaceStore::Change::editor:
            case WorkspaceStore::Change::editorIsFullWidth:
            case WorkspaceStore::Change::editorOpenRequest: weak->postMirror(Mirror::editor); break;
            case WorkspaceStore::Change::transientStatus: weak->postMirror(Mirror::transientStatus); break;
            case WorkspaceStore::Change::showsHiddenEntries: weak->postMirror(Mirror::hiddenEntries); break;
            case WorkspaceStore::Change::showsExtensionColumn: weak->postMirror(Mirror::extensionColumn); break;
            case WorkspaceStore::Change::compare: weak->postMirror(Mirror::compare); break;
            default: break;
        }
    });
}

void DualPaneViewController::observeFunctionKeyStates() {
    functionBar_->commandEnabled = [this](const commands::CommandID& id) -> std::optional<bool> {
        const auto known = functionKeyStates_.find(id);
        if (known == functionKeyStates_.end()) return std::nullopt;
        return known->second;
    };
    // Observers may be told on any thread: each change only asks the main thread for a probe.
    QPointer<DualPaneViewController> weak(this);
    filekitcore::MainQueue* main = &workspace_->mainQueue();
    auto changed = [weak, main] {
        main->post([weak] {
            if (weak) weak->probeFunctionKeyStates();
        });
    };
    functionKeyObservations_.clear();
    functionKeyObservations_.push_back(workspace_->observe([changed](WorkspaceStore::Change) { changed(); }));
    functionKeyObservations_.push_back(workspace_->left().observe([changed](commands::PaneStore::Change) { changed(); }));
    functionKeyObservations_.push_back(workspace_->right().observe([changed](commands::PaneStore::Change) { changed(); }));
    probeFunctionKeyStates();
}

void DualPaneViewController::probeFunctionKeyStates() {
    if (functionKeyProbeRunning_) {
        functionKeyProbeAgain_ = true;
        return;
    }
    functionKeyProbeRunning_ = true;
    QPointer<DualPaneViewController> weak(this);
    filekitcore::MainQueue* main = &workspace_->mainQueue();
    workspace_->context([weak, main](commands::CommandContext context) {
        main->post([weak, context = std::move(context)] {
            if (!weak) return;
            std::unordered_map<commands::CommandID, bool> states;
            for (const auto& [id, command] : weak->workspace_->registry().commands()) {
                states[id] = command.hasHandler() && (!command.isEnabled || command.isEnabled(context));
            }
            weak->functionKeyStates_ = std::move(states);
            weak->functionBar_->refreshEnabled();
            weak->functionKeyProbeRunning_ = false;
            if (std::exchange(weak->functionKeyProbeAgain_, false)) weak->probeFunctionKeyStates();
        });
    });
}

void DualPaneViewController::postMirror(Mirror mirror) {
    const bool posted = pendingMirrors_ != 0;
    pendingMirrors_ |= static_cast<unsigned>(mirror);
    if (posted) return;
    QMetaObject::invokeMethod(this, [this] { runMirrors(); }, Qt::QueuedConnection);
}

void DualPaneViewController::runMirrors() {
    const unsigned pending = std::exchange(pendingMirrors_, 0);
    if (pending == 0) return;
    ++mirrorRenderCount_;
    if (pending & static_cast<unsigned>(Mirror::editor)) mirrorEditor();
    if (pending & static_cast<unsigned>(Mirror::activeSide)) {
        clearQuickSearch();
        applyPaneActivity();
        focusActiveSide();
    }
    if (pending & static_cast<unsigned>(Mirror::transientStatus)) {
        leftPane_->showTransientStatus(workspace_->transientStatus());
        rightPane_->showTransientStatus(workspace_->transientStatus());
    }
    if (pending & static_cast<unsigned>(Mirror::hiddenEntries)) mirrorHiddenEntries();
    if (pending & static_cast<unsigned>(Mirror::extensionColumn)) mirrorExtensionColumn();
    if (pending & static_cast<unsigned>(Mirror::compare)) {
        mirrorCompare();
        observeCompare();
    }
}

void DualPaneViewController::mirrorHiddenEntries() {
    const bool shows = workspace_->showsHiddenEntries();
    for (FunctionKeyTile* tile : functionBar_->tiles()) {
        const auto& model = tile->model();
        const bool wanted = shows && model.commandID == commands::CommandID::toggleHiddenEntries;
        if (wanted == model.isChecked) continue;
        FunctionKeyTileModel marked = model;
        marked.isChecked = wanted;
        tile->apply(std::move(marked));
    }
}

void DualPaneViewController::mirrorExtensionColumn() {
    const bool shows = workspace_->showsExtensionColumn();
    leftPane_->table().setExtensionColumnVisible(shows);
    rightPane_->table().setExtensionColumnVisible(shows);
}

void DualPaneViewController::clearQuickSearch() {
    leftPane_->endQuickSearch();
    rightPane_->endQuickSearch();
}

// --- Undo and Redo ---------------------------------------------------------------------------

WindowMenuHost::ItemState DualPaneViewController::undoItemState() const {
    // A save conflict on screen waits for its decision: nothing is undone meanwhile.
    if (editorHost_.comparePane) return {false, commands::UndoMenuTitle::text(nullptr)};
    const TextUndo text = focusedTextUndo(QWidget::window());
    if (text.present) return {text.canUndo, commands::UndoMenuTitle::text(nullptr)};
    const commands::UndoRecord* top = workspace_->undo().top();
    ItemState state{false, commands::UndoMenuTitle::text(top)};
    if (top) state.enabled = !workspace_->topUndoIsRefusedByWriteProtectionForMenu();
    return state;
}

WindowMenuHost::ItemState DualPaneViewController::redoItemState() const {
    if (editorHost_.comparePane) return {false, {}};
    const TextUndo text = focusedTextUndo(QWidget::window());
    return {text.present && text.canRedo, {}};
}

void DualPaneViewController::undo() {
    if (editorHost_.comparePane) return;
    const TextUndo text = focusedTextUndo(QWidget::window());
    if (text.present) {
        if (text.canUndo) text.undo();
        return;
    }
    clearQuickSearch();
    if (undoInFlight_) return;
    undoInFlight_ = true;
    QPointer<DualPaneViewController> weak(this);
    workspace_->undoLast([weak] {
        if (weak) weak->undoInFlight_ = false;
    });
}

void DualPaneViewController::redo() {
    if (editorHost_.comparePane) return;
    const TextUndo text = focusedTextUndo(QWidget::window());
    if (text.present && text.canRedo) text.redo();
}

// --- Appearance ------------------------------------------------------------------------------

bool DualPaneViewController::event(QEvent* event) {
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange) {
        if (!appearancePending_) {
            appearancePending_ = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    appearancePending_ = false;
                    reapplyAppearance();
                },
                Qt::QueuedConnection);
        }
    }
    return QWidget::event(event);
}

void DualPaneViewController::reapplyAppearance() {
    ++appearanceReapplyCount_;
    // File symbols are kept per tint, so new colours draw new symbols by themselves. The terminal
    // sessions re-colour themselves here once they join the window.
    reapplyContrast();
    reapplyPreviewAppearance();
}

void DualPaneViewController::reapplyContrast() {
    std::unordered_set<QWidget*> visited;
    walkContrast(QWidget::window(), false, visited);
    lastContrastWalkCount_ = static_cast<int>(visited.size());
}

void DualPaneViewController::walkContrast(QWidget* view, bool owned, std::unordered_set<QWidget*>& visited) {
    if (!visited.insert(view).second) return;
    owned = owned || view == this;
    if (auto* reapplying = dynamic_cast<ContrastReapplying*>(view)) reapplying->reapplyContrast();
    if (auto* tile = dynamic_cast<FunctionKeyTile*>(view)) tile->reapplyContrast();
    if (owned) {
        if (view == this) {
            QPalette chrome = palette();
            chrome.setColor(QPalette::Window, ZorvikTheme::chromeBackground());
            setPalette(chrome);
            repaintHandles(*paneSplit_);
            repaintHandles(*terminalSplit_);
            leftPane_->table().reapplyContrast();
            rightPane_->table().reapplyContrast();
        }
        // Rows are painted from the model: repainting the visible ones reads them anew.
        if (auto* table = qobject_cast<QAbstractItemView*>(view)) table->viewport()->update();
    }
    view->update();
    view->updateGeometry();
    for (QObject* child : view->children()) {
        if (auto* widget = qobject_cast<QWidget*>(child)) walkContrast(widget, owned, visited);
    }
}

// --- Palette hosting -------------------------------------------------------------------------

std::optional<std::string> DualPaneViewController::otherSideRefusal(bool showsPreview, bool isLocal) {
    if (showsPreview) return paneUIResolved("Die Gegenseite zeigt die Vorschau");
    if (!isLocal) return paneUIResolved("Die Gegenseite zeigt einen Server");
    return std::nullopt;
}

std::optional<std::string> DualPaneViewController::paletteOtherSideRefusal() const {
    const PaneSide other = commands::otherSide(workspace_->activeSide());
    const auto& path = workspace_->pane(other)->pane().location.path;
    return otherSideRefusal(workspace_->quickViewSide() == other, path.isLocal() && !path.isArchive());
}

commands::PaneStore* DualPaneViewController::jumpToPaletteFolder(const filekitcore::FSPath& folder,
                                                                 PaletteActivation mode) {
    const PaneSide active = workspace_->activeSide();
    switch (mode) {
        case PaletteActivation::otherSide: {
            if (auto refusal = paletteOtherSideRefusal()) {
                workspace_->post({*refusal, false, commands::TransientStatus::defaultDuration});
                return nullptr;
            }
            const PaneSide other = commands::otherSide(active);
            commands::PaneStore& target = *workspace_->pane(other);
            target.navigate(folder);
            workspace_->setActiveSide(other);
            focusListAfterPaletteJump(other);
            return &target;
        }
        case PaletteActivation::newTab:
        case PaletteActivation::here: {
            commands::PaneStore& target = *workspace_->pane(active);
            if (mode == PaletteActivation::newTab) {
                target.openTab(folder);
            } else {
                target.navigate(folder);
            }
            workspace_->setActiveSide(active);
            focusListAfterPaletteJump(active);
            return &target;
        }
    }
    return nullptr;
}

}  // namespace zorvik::paneui
