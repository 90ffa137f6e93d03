#pragma once
// The main window's content: both panes side by side above the terminal drawer, the
// function-key bar below, and the routing of every key press, modifier change and click of the
// application to the part that should get it. The controller also mirrors the workspace's active
// side, message, hidden-entries mark and extension column into the views, runs Undo and Redo for
// the menu, and re-applies colours after a change of theme or palette.
//
// Main thread only. Every callback handed to the workspace, the bar and the prompters holds the
// controller weakly and answers the neutral value once it is gone.

#include "Commands/PaneSide.h"
#include "FileKitCore/Concurrency/Observable.h"
#include "PaneUI/Palette/PaletteActivation.h"
#include "PaneUI/PaneHosting/PaneCompareHosting.h"
#include "PaneUI/PaneView/PaneViewController.h"
#include "PaneUI/Terminal/TerminalOptionKey.h"
#include "PaneUI/TerminalCoupling/TerminalWindowHost.h"
#include "PaneUI/Themes/AccessibilityDisplayOptions.h"
#include "PaneUI/Editor/EditorConflictPresentation.h"
#include "PaneUI/Window/EditorHostState.h"
#include "PaneUI/Window/WindowMenuHost.h"
#include "PaneUI/Window/WindowSettingsHost.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QKeyEvent;
class QSplitter;
class QVBoxLayout;

namespace zorvik::commands {
class EditorPrompting;
class EditorRecoveryStore;
class EditorStore;
class KeyChord;
struct EditorLoadRefusal;
struct Keymap;
struct EditorTextFormat;
struct LoadedFile;
class VisitStore;
class WorkspaceStore;
struct CompareMergeRequest;
}  // namespace zorvik::commands

namespace zorvik::highlighting {
class GrammarCatalog;
class SyntaxHighlighting;
class UserGrammarGate;
}  // namespace zorvik::highlighting

namespace zorvik::preview {
struct LoadedText;
struct PreviewPlan;
}  // namespace zorvik::preview

namespace zorvik::paneui {

class ArchivePasswordPrompter;
struct PreviewOutcome;
struct QuickViewState;
class FunctionKeyBar;
class PaletteFolderSource;
class PaletteOverlay;
class PaletteSource;
class QuickLookCoordinator;
class QuickLookPanel;
class SaveAsZipPrompter;

// The window's side of a folder comparison's detail: the detail, made at its first use and kept
// for the life of the window, and the row it shows in which pane (both absent while none shows).
struct CompareHostState {
    std::unique_ptr<CompareDetailController> detail;
    std::optional<commands::CompareRowID> shownRow;
    std::optional<commands::PaneSide> detailSide;
};

// The window's side of the command palette: the overlay, made at its first use and kept for the
// life of the window, the sources it opens with, and the view that had the keyboard before.
struct PaletteHostState {
    PaletteOverlay* overlay = nullptr;
    std::vector<std::shared_ptr<PaletteSource>> sources;
    QPointer<QWidget> returnFocus;
};

class TerminalDrawerController;

class DualPaneViewController final : public QWidget,
                                     public WindowMenuHost,
                                     public WindowSettingsHost,
                                     public TerminalWindowHost {
public:
    using PaneSide = commands::PaneSide;

    // Width the splitter handles take and the narrowest a pane may become.
    static constexpr int dividerThickness = 8;
    static constexpr int minimumPaneWidth = 240;

    // `grammarFolder`: the local folder of the user's own grammars, read through the workspace's
    // file system; without one only the shipped grammars are used.
    DualPaneViewController(std::shared_ptr<commands::WorkspaceStore> workspace,
                           PaneViewController::Collaborators collaborators,
                           std::optional<filekitcore::FSPath> grammarFolder = std::nullopt, QWidget* parent = nullptr);
    ~DualPaneViewController() override;

    commands::WorkspaceStore& workspace() const override { return *workspace_; }
    PaneViewController& pane(PaneSide side) const override {
        return side == PaneSide::right ? *rightPane_ : *leftPane_;
    }
    FunctionKeyBar& functionBar() const { return *functionBar_; }
    QSplitter& paneSplit() const { return *paneSplit_; }
    QSplitter& terminalSplit() const override { return *terminalSplit_; }
    // The terminal drawer below the panes.
    TerminalDrawerController& terminal() const { return *terminal_; }

    // Told after the bar was shown or hidden.
    std::function<void(bool visible)> onFunctionBarVisibilityChange;
    void setFunctionBarVisible(bool visible) override;
    void toggleFunctionBar();
    // Centres the pane divider, then lets both tables fit their columns again.
    void resetColumnWidths() override;
    // After the server connections changed: volume menus, listing states and tab bars again.
    void connectionsDidChange();

    // --- Highlighting -----------------------------------------------------------------------------
    // The grammar lookup shared by both panes' previews and editors, and its gate, which is open
    // while the workspace has no open work (no undo in flight).
    highlighting::GrammarCatalog& grammarCatalog() const { return *grammarCatalog_; }
    highlighting::UserGrammarGate& grammarGate() const { return *grammarGate_; }
    // The highlighter of a pane's preview and quick view; each pane's editor has its own
    // (PaneViewController::editorHighlighter()).
    const std::shared_ptr<highlighting::SyntaxHighlighting>& previewHighlighter(PaneSide side) const {
        return side == PaneSide::right ? rightPreviewHighlighter_ : leftPreviewHighlighter_;
    }

    // --- Keys and focus -------------------------------------------------------------------------
    void focusActivePane();
    // Renames the active pane's cursor entry in place; true when the name editor opened.
    bool beginInlineRenameOnActivePane();
    void focusListAfterPaletteJump(PaneSide side);
    // The terminal is focused and the keyboard is in its drawer.
    bool terminalHoldsKeyboard() const;
    bool terminalHasFocus() const;
    void toggleTerminal();
    void focusTerminal();
    void clearTerminal();
    bool canClearTerminal() const;
    // Takes a bound function-key chord away from a pane's focused filter field.
    bool consumesFilterFieldChord(const QKeyEvent& event);
    // A clicked function-key tile: the chord goes the way of the key it stands for.
    void handleFunctionTileChord(const commands::KeyChord& chord);
    // Shows the bar's layer for the modifiers held now.
    void syncFunctionBarModifiers();
    // Reads the modifiers held now; replaceable for tests.
    std::function<Qt::KeyboardModifiers()> modifierFlagsProbe;
    bool isWindowKey() const override { return isWindowKey_; }
    int windowActivationResyncCount() const { return windowActivationResyncCount_; }

    // --- Pane activity and mirrors --------------------------------------------------------------
    void applyPaneActivity() override;
    void mirrorExtensionColumn();
    // How often a mirror task has run (a burst of changes runs one).
    int mirrorRenderCount() const { return mirrorRenderCount_; }

    // --- Folder comparison ------------------------------------------------------------------------
    // Makes the window's compare detail over the workspace's files; installed by the application.
    // Without it no detail shows and the comparison keeps its detail row.
    using CompareDetailMaker =
        std::function<std::unique_ptr<CompareDetailController>(std::shared_ptr<commands::WorkspaceStore>)>;
    CompareDetailMaker compareDetailMaker;
    // Binds both panes' compare lists to the workspace's comparison (or unbinds the lists made
    // earlier), refreshes their chrome, then presents, keeps or closes the detail.
    void mirrorCompare();
    void mirrorCompareDetail();
    // Takes the detail view down and gives both panes their width back.
    void closeCompareDetail();
    // The window's detail, made on first access; null without a maker.
    CompareDetailController* compareDetail();
    // Closes the detail at once, then opens the merged text in the workspace's editor.
    void openCompareMerge(const commands::CompareMergeRequest& request);
    const CompareHostState& compareHost() const { return compareHost_; }

    // --- Full width (shared by the compare detail and the editor) -------------------------------
    // Gives the kept side's pane the whole width; the left pane's width is remembered once.
    void collapseForFullWidth(PaneSide keeping);
    // Shows both panes again, with the divider where it was.
    void restoreAfterFullWidth();
    std::optional<int> savedDividerPosition() const { return savedDividerPosition_; }

    // --- Editor hosting ---------------------------------------------------------------------------
    // What a side's pane shows: the editor where it is, else the quick view there, else the list.
    PaneContentMode desiredContentMode(PaneSide side) const;
    // Brings the panes in line with the workspace's editor: content modes, the store wired to the
    // pane's views, observation, follow and full width. Runs once per burst of workspace changes.
    void mirrorEditor();
    // Shows the store's state in the editor view: the text, the reason of a refusal, or "lädt …"
    // once a load has taken 0.3 s.
    void renderEditor();
    // Follows the source pane's cursor 0.12 s after it rests, unless the user works in the editor
    // and the cursor went elsewhere without a new open request.
    void scheduleEditorFollow();
    // Loads the entry under the source cursor again, at once.
    void retryEditorLoad();
    // Writes a crash copy of the unsaved text 0.12 s after the last edit.
    void scheduleRecoverySnapshot();
    // Collapses the other pane while the editor is to fill the window, and gives it back after.
    void applyEditorFullWidth();
    // Tells the store whether its server is connected (anything but connected counts as not).
    void syncEditorConnection();
    // Reconnects the editor's server through a source tab on it; answers whether it is back.
    void reconnectEditorServer(const filekitcore::FSEndpoint& endpoint, std::function<void(bool)> reply);
    // Shows a save conflict in the editor pane in place of the editor and answers its decision
    // once; a second conflict first cancels the first. `cancel` at once without an editor.
    void presentEditorCompare(const std::string& mine, std::optional<commands::LoadedFile> theirs,
                              std::optional<commands::EditorTextFormat> format,
                              std::function<void(commands::ConflictDecision)> answer);
    void finishEditorCompare(const commands::ConflictDecision& decision);
    // Ends a presented conflict with its cancel decision; nothing without one.
    void cancelEditorCompare();
    bool isPresentingEditorCompare() const { return editorHost_.comparePane != nullptr; }
    // Whether the conflict may offer a merge: none without the file or the editor's format.
    static std::optional<EditorConflictRequest::MergeOffer> mergeOffer(const commands::LoadedFile* theirs,
                                                                      const commands::EditorTextFormat* format);
    // The text of a refused load; "⌥F4" of a long line is the key map's chord of editing elsewhere
    // (the clause left out when nothing is bound to it).
    // What the editor's head shows in place of the encoding for a refused file.
    static std::string refusalHeadText(const commands::EditorLoadRefusal& refusal);
    static std::string refusalMessage(const commands::EditorLoadRefusal& refusal, bool isLocal,
                                      const commands::Keymap& keymap);
    // The concrete store behind the workspace's editor; null without one.
    commands::EditorStore* editorStore() const;
    // Hands the store's saved text to the editor view that shows the store's document.
    void adoptSavedText();
    // Supplied by the application: the crash-copy folder and the sheet prompter of the editor.
    const std::shared_ptr<const commands::EditorRecoveryStore>& editorRecovery() const { return editorHost_.recovery; }
    void setEditorRecovery(std::shared_ptr<const commands::EditorRecoveryStore> recovery);
    const std::shared_ptr<commands::EditorPrompting>& editorSheetPrompter() const { return editorHost_.sheetPrompter; }
    void setEditorSheetPrompter(std::shared_ptr<commands::EditorPrompting> prompter) {
        editorHost_.sheetPrompter = std::move(prompter);
    }
    // Makes the view a save conflict shows in; the side-by-side compare unless another is installed.
    EditorConflictViewMaker editorConflictViewMaker;
    // The clock of the editor's delays (the process's continuous clock unless replaced).
    void setEditorClock(filekitcore::Clock& clock) { editorHost_.clock = &clock; }
    const EditorHostState& editorHostState() const { return editorHost_; }

    // --- Palette --------------------------------------------------------------------------------
    // The sources every opening of the palette uses, in their order.
    void setPaletteSources(std::vector<std::shared_ptr<PaletteSource>> sources);
    // The visited folders over `visits`, carried out by this window (held weakly).
    std::shared_ptr<PaletteFolderSource> makePaletteFolderSource(std::shared_ptr<commands::VisitStore> visits);
    // Opens the palette over the window, or gives its field the keyboard when it is open already;
    // nothing while a pane renames in place.
    void showCommandPalette();
    bool commandPaletteIsOpen() const;
    // The overlay, made on first use and covering the window.
    PaletteOverlay& paletteOverlay();
    const PaletteHostState& paletteHost() const { return paletteHost_; }
    // Why a palette jump may not go to the other pane ("Die Gegenseite zeigt …"), or none.
    std::optional<std::string> paletteOtherSideRefusal() const;
    static std::optional<std::string> otherSideRefusal(bool showsPreview, bool isLocal);
    // Shows the folder where the activation asks; the pane store that took it, null when refused.
    commands::PaneStore* jumpToPaletteFolder(const filekitcore::FSPath& folder, PaletteActivation mode);

    // --- Appearance ----------------------------------------------------------------------------
    // Re-applies contrast and theme colours across the window and refreshes both panes.
    void reapplyAppearance() override;
    // Lets every view of the window re-resolve its colours and draw again; only the views of this
    // controller reset their colours and reload their visible rows.
    void reapplyContrast();
    int appearanceReapplyCount() const { return appearanceReapplyCount_; }
    // How many views the last walk visited.
    int lastContrastWalkCount() const { return lastContrastWalkCount_; }

    // --- Settings host -----------------------------------------------------------------------
    // The preview options go to both panes' previews (wrapping, colouring) and to the quick view
    // (tables), which keep them. The drawer's height, visibility, font and live follow go to the
    // drawer; the window keeps what the settings said of the server follow and the Alt key.
    struct ViewSettings {
        bool terminalServerFollow = true;
        TerminalOptionKey terminalOptionKey = TerminalOptionKey::both;
    };
    const ViewSettings& viewSettings() const { return viewSettings_; }
    void setPreviewWrapsLines(bool wraps) override;
    void setPreviewHighlightsSyntax(bool highlights) override;
    void setPreviewShowsDelimitedAsTable(bool asTable) override;
    void setTerminalHeight(double points) override;
    void setTerminalVisible(bool visible) override;
    void applyTerminalFontChange() override;
    void setTerminalLiveFollow(bool follows) override;
    void setTerminalServerFollow(bool follows) override;
    void setTerminalOptionKey(TerminalOptionKey key) override;
    void setOnFunctionBarVisibilityChange(std::function<void(bool visible)> handler) override;
    void setOnTerminalVisibilityChange(std::function<void(bool visible)> handler) override;
    void setOnTerminalHeightChange(std::function<void(double points)> handler) override;

    // --- Menu host ------------------------------------------------------------------------------
    QWidget* window() const override { return QWidget::window(); }
    bool isFunctionBarHidden() const override;
    PreviewRepresentation currentPreviewRepresentation() const override;
    bool isTerminalVisible() const override;
    ItemState undoItemState() const override;
    ItemState redoItemState() const override;
    void undo() override;
    void redo() override;
    bool isUndoInFlight() const { return undoInFlight_; }

    // --- Quick view -----------------------------------------------------------------------------
    // The pane on the quick-view side previews the item under the other pane's cursor: each change
    // of that pane starts a run that waits out quick moves, plans the item on a worker (copying
    // server and archive files first), shows "Lädt…" when it takes long, loads the body on a
    // worker and shows it; a newer run, closing and re-presenting make every older result void.
    QuickViewState& quickView() { return *quickView_; }
    const QuickViewState& quickView() const { return *quickView_; }
    bool quickViewIsActive() const;
    // The representation the preview shows now; none without a plan.
    PreviewHeadRepresentation currentQuickViewRepresentation() const;
    // Takes over the workspace's quick-view side (opening, closing, moving).
    void mirrorQuickView();
    // Starts a run for the source's cursor item; nothing while the quick view is off.
    void schedulePreviewUpdate();
    // Stops the running run and its loading hint.
    void cancelPreviewWork();
    // Moves the active side away from a closing preview pane.
    void returnFocusFromPreview(std::optional<PaneSide> side);
    // The user's pick of a representation; ignored when the plan cannot be shown that way.
    void setPreviewRepresentation(PreviewHeadRepresentation representation);
    // Stops a run that waits for a download from `endpoint` (every endpoint when none).
    void cancelViewDownloads(const std::optional<filekitcore::FSEndpoint>& endpoint);
    // Loads what the plan needs on a worker and shows it in `pane` while `run` is current.
    void present(const preview::PreviewPlan& plan, int run, PaneViewController& pane);
    // How often opening the quick view had the user grammars read again.
    int userGrammarInvalidationCount() const { return userGrammarInvalidations_; }

    // --- Preview options and observers ------------------------------------------------------
    // Whether the shown plan can be switched between text and hex (the window's menu items).
    bool canSwitchPreviewRepresentation() const;
    // Hands the same probe (or none) to both panes; nothing else.
    void setPreviewHighlightProbe(std::shared_ptr<PreviewHighlightProbe> probe);
    // Follows the accessibility display notices of `source`: after each one `refresh` runs, then
    // reapplyAppearance(). A later call replaces the observer, so one notice is handled once.
    void observeAccessibilityDisplayOptions(AccessibilityDisplaySource source, std::function<void()> refresh);
    bool observesAccessibilityDisplayOptions() const { return accessibilityDisplayObserver_.isActive(); }
    // How often the grammar gate was set from the workspace's open work.
    int grammarGateRefreshCount() const { return grammarGateRefreshes_; }
    // --- Quick Look panel -------------------------------------------------------------------------
    // The window's coordinator of its Quick Look panel; the application's opener toggles it.
    QuickLookCoordinator& quickLook() const { return *quickLook_; }
    // The panel over this window, made on first use when `create` is set; else null before then.
    QuickLookPanel* quickLookPanel(bool create);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    enum class Mirror : unsigned {
        activeSide = 1,
        transientStatus = 2,
        hiddenEntries = 4,
        extensionColumn = 8,
        compare = 16,
        editor = 32
    };

    void buildViews();
    void installStoreCallbacks();
    void observeWorkspace();
    // The function-key bar greys a key whose command cannot run now, as the menu does.
    void observeFunctionKeyStates();
    void probeFunctionKeyStates();
    // Editor hosting.
    void attachEditor(const std::shared_ptr<commands::EditorStore>& store, PaneViewController& pane);
    void cancelEditorWork();
    void observeEditorSource(std::int64_t token);
    void observeEditorStore(std::int64_t token);
    void startEditorLoadingHint(EditorView& view, const std::shared_ptr<commands::EditorStore>& store);
    // While a file just opened loads, its pane keeps the frame it showed instead of an empty
    // editor: the pane paints again with the text, the card or the loading hint.
    void holdEditorFrame(commands::PaneSide side);
    void releaseEditorFrame();
    std::optional<std::string> editorLocation(const filekitcore::FSPath& path) const;
    EditorConflictView& conflictView(PaneViewController& pane);
    // Follows the detail row, outcome and parking of the workspace's comparison.
    void observeCompare();
    QWidget* compareDetailFocusTarget(CompareDetailController& detail);
    void postMirror(Mirror mirror);
    void runMirrors();
    void mirrorHiddenEntries();
    void focusActiveSide() override;
    QWidget& contentView() override { return *this; }
    bool isPaletteShown() const override { return commandPaletteIsOpen(); }
    EditorHostState& editorHost() override { return editorHost_; }
    void paletteDidClose(PaletteCloseReason reason);
    void clearQuickSearch();
    bool belongsToThisWindow(const QObject* receiver) const;
    bool handleKeyPress(QObject* receiver, QKeyEvent& event);
    void setWindowKey(bool key);
    void applyStackInsets() override;
    void centreDivider();
    void walkContrast(QWidget* view, bool owned, std::unordered_set<QWidget*>& visited);
    void enqueueOnTable(PaneViewController& pane, const commands::KeyChord& chord);

    void wireQuickLook();
    void unwireQuickLook();

    struct QuickViewPresentation;
    // The workspace's host for archive entries the panes cannot follow (held weakly there).
    class QuickViewArchiveHost;
    void registerQuickViewArchiveHost();
    void wireQuickView();
    void unwireQuickView();
    void observeQuickView();
    void observeSourceCursor(int token);
    void startLoadingHint(int run);
    void applyOutcome(PreviewOutcome outcome, std::optional<filekitcore::FSPath> of, int run, PaneSide side);
    void presentAgain(const preview::PreviewPlan& plan, PaneSide side);
    // The user-grammar gate open exactly while the workspace has no open work.
    void observeGrammarGate();
    void refreshGrammarGate();
    void reapplyPreviewAppearance();
    void presentLoaded(const std::shared_ptr<QuickViewPresentation>& presentation);
    void presentWholeText(const std::shared_ptr<QuickViewPresentation>& presentation);
    void presentDocument(const std::shared_ptr<QuickViewPresentation>& presentation);
    void showFirstSlice(QuickViewPresentation& presentation, const preview::LoadedText& slice);
    void showOutcome(QuickViewPresentation& presentation);

    std::shared_ptr<commands::WorkspaceStore> workspace_;
    std::unique_ptr<TerminalDrawerController> terminal_;
    EditorHostState editorHost_;
    std::unique_ptr<PaneViewController> leftPane_;
    std::unique_ptr<PaneViewController> rightPane_;
    FunctionKeyBar* functionBar_ = nullptr;
    QVBoxLayout* chromeStack_ = nullptr;
    QSplitter* terminalSplit_ = nullptr;
    QSplitter* paneSplit_ = nullptr;
    std::shared_ptr<highlighting::UserGrammarGate> grammarGate_;
    std::shared_ptr<highlighting::GrammarCatalog> grammarCatalog_;
    std::shared_ptr<highlighting::SyntaxHighlighting> leftPreviewHighlighter_;
    std::shared_ptr<highlighting::SyntaxHighlighting> rightPreviewHighlighter_;
    std::shared_ptr<ArchivePasswordPrompter> archivePasswordPrompter_;
    std::shared_ptr<SaveAsZipPrompter> saveAsZipPrompter_;

    bool monitorInstalled_ = false;
    bool dividerPlaced_ = false;
    bool isWindowKey_ = true;
    int windowActivationResyncCount_ = 0;
    bool composing_ = false;  // an input method composes in the focused field
    bool undoInFlight_ = false;
    unsigned pendingMirrors_ = 0;
    int mirrorRenderCount_ = 0;
    bool appearancePending_ = false;
    int appearanceReapplyCount_ = 0;
    int lastContrastWalkCount_ = 0;
    filekitcore::Subscription workspaceObservation_;
    std::vector<filekitcore::Subscription> functionKeyObservations_;
    std::unordered_map<commands::CommandID, bool> functionKeyStates_;
    bool functionKeyProbeRunning_ = false;
    bool functionKeyProbeAgain_ = false;
    CompareHostState compareHost_;
    PaletteHostState paletteHost_;
    filekitcore::Subscription compareObservation_;
    std::optional<int> savedDividerPosition_;
    ViewSettings viewSettings_;
    std::shared_ptr<DualPaneViewController*> self_;
    std::unique_ptr<QuickViewState> quickView_;
    filekitcore::Subscription quickViewObservation_;
    filekitcore::Subscription sourceCursorObservation_;
    // Held by the quick view's posted work, weakly: gone once the window is.
    std::shared_ptr<DualPaneViewController*> quickViewSelf_;
    int userGrammarInvalidations_ = 0;
    filekitcore::Subscription accessibilityDisplayObserver_;
    filekitcore::Subscription grammarGateObservation_;
    int grammarGateRefreshes_ = 0;
    std::unique_ptr<QuickLookCoordinator> quickLook_;
    QPointer<QuickLookPanel> quickLookPanel_;
    QPointer<QObject> quickLookWindowWatch_;
    std::shared_ptr<QuickViewArchiveHost> quickViewArchiveHost_;
};

}  // namespace zorvik::paneui
