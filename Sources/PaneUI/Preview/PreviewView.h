#pragma once
// The view that fills a pane while it previews instead of listing: one host per kind of body
// (Quick Look, text, hex, state card, PDF, player, table), exactly one of them current. A switch
// hides the others, releases the document and media bodies that are not the new one and keeps
// the keyboard focus inside when it was there. Keys typed anywhere inside become chords for the
// owning pane's handler, strictly in the order they were typed (one queue for the whole preview).
// A large text shows its head at once and grows in slices, one per turn of the main queue.
// Built in code only. Main thread.

#include "Highlighting/Service/HighlightRequest.h"
#include "Highlighting/Service/HighlightEvent.h"
#include "PaneUI/Keys/KeyChordQueue.h"
#include "PaneUI/Preview/PreviewHighlightState.h"
#include "PaneUI/Preview/PreviewStateModel.h"

#include <QPoint>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAbstractScrollArea;
class QKeyEvent;
class QScrollArea;

namespace zorvik::filekitcore {
class Clock;
class MainQueue;
}  // namespace zorvik::filekitcore
namespace zorvik::highlighting {
class HighlightFeed;
class SyntaxHighlighting;
}  // namespace zorvik::highlighting
namespace zorvik::preview {
class HexPager;
struct DelimitedTable;
struct LoadedText;
struct PDFLoad;
struct PDFStamp;
}

namespace zorvik::paneui {

class DocumentPreviewView;
class HexTableController;
class PreviewFindBar;
class PreviewPDFDocument;
class PreviewPDFLockView;
class PreviewPDFView;
class PreviewPlayerView;
class PreviewStateView;
class PreviewTableView;
class PreviewTextView;
struct PreviewDocumentLoad;

class PreviewView final : public QWidget {
public:
    enum class Body : std::uint8_t { quickLook, text, hex, state, pdf, player, table };
    // Runs a unit of main-thread work later, in the order handed over.
    using SliceScheduler = std::function<void(std::function<void()> work)>;

    explicit PreviewView(QWidget* parent = nullptr);
    ~PreviewView() override;

    Body body() const { return body_; }

    // --- Seams: one chord handler, one focus callback and one queue for the whole preview ----
    const KeyChordHandler& onKeyChord() const { return onKeyChord_; }
    void setOnKeyChord(KeyChordHandler handler);
    void setOnBecomeFirstResponder(std::function<void()> callback);
    const std::shared_ptr<KeyChordQueue>& keyChords() const { return keyChords_; }
    // Whether the key map binds a chord; asked for modified Tab only.
    void setIsChordBound(std::function<bool(const commands::KeyChord&)> isChordBound);
    // Copies the seams into every focusable child.
    void distributeSeams();
    // The state card's retry action ("Erneut versuchen").
    void setOnRetry(std::function<void()> callback);

    // Called inside the switch to a new text, and after it is shown.
    std::function<void()> onTextWillShow;
    std::function<void()> onTextDidShow;

    // --- Bodies ------------------------------------------------------------------------------
    // Makes `body` current; `prepare` fills it in the middle of the switch.
    void switchBody(Body body, const std::function<void()>& prepare);
    // The state card for a model; none hides it.
    void showState(const std::optional<PreviewStateModel>& model);
    // Empties every body and shows the blank card.
    void clear();

    // --- Text body ---------------------------------------------------------------------------
    // Shows a loaded text for the file `url` (a local path); the same file keeps its scroll
    // position, another starts at the top. With `highlightAllowed` a highlight request is kept.
    void showText(const preview::LoadedText& text, const std::string& url, bool highlightAllowed);
    // The text body's scroll origin: x in pixels, y as the first line on screen (0-based).
    QPoint textScrollOrigin() const;
    // Scrolls the text body there, clamped to the text; (0, 0) is the top.
    void restoreTextScroll(QPoint origin);
    const std::optional<std::string>& textItem() const { return textItem_; }
    // Appends `full` after its first `afterUTF8Bytes` bytes (the head shown) in slices of
    // textSliceBytes, each ending after a line feed where the window holds one, never inside a
    // character. A newer growth, a change of body and clear() end it: then nothing more is
    // appended and `finished` never runs. After the last slice highlighting starts with
    // `highlight`, then `finished` runs.
    void appendTextInSlices(std::string full, std::int64_t afterUTF8Bytes, const std::string& url,
                            std::optional<highlighting::HighlightRequest> highlight, std::function<void()> finished);

    SliceScheduler textSliceScheduler;
    std::int64_t textSliceBytes = 524288;
    std::int64_t textGrowthNumber() const { return textGrowthNumber_; }
    bool isGrowingText() const { return growth_ != nullptr; }
    std::int64_t textSliceCountForTesting = 0;
    std::int64_t maxTextSliceUnitsForTesting = 0;

    bool wrapsLines() const { return wrapsLines_; }
    void setWrapsLines(bool wraps);

    // --- Hex body ----------------------------------------------------------------------------
    // Shows the pager's rows in a new hex table, which replaces the one before.
    void showHex(std::shared_ptr<const preview::HexPager> pager);
    // The controller of the hex table last shown; it stays while other bodies show, until clear().
    HexTableController* hexController() const { return hexController_.get(); }

    // --- Table body --------------------------------------------------------------------------
    // The delimited-table body, made hidden on first use and kept from then on.
    PreviewTableView& ensureTableBody();
    // Shows a parsed table of the file `url`; the same file keeps its scroll position.
    void showTable(const preview::DelimitedTable& table, const std::string& url);
    PreviewTableView* tableBody() const { return tableBody_; }
    const std::optional<std::string>& tableItem() const { return tableItem_; }

    // --- Documents: the PDF view or its password card, the player, the document view ----------
    // Shows a file of the document route, its disk reads done by PreviewDocumentLoad::prepare:
    // the PDF view or password card when the load answers for them, else the password card of an
    // encrypted PDF under any name, else the player for playable media, else the document view.
    void showQuickLook(const std::string& url, PreviewDocumentLoad load);
    // The stamp under which the view holds this file already (shown, on a card, or refused), for
    // the PDF loader's `previous`; none otherwise.
    std::optional<preview::PDFStamp> pdfStampForReload(const std::string& url) const;
    // The password card for `url` came from the lock test (not from a PDF load): showing the file
    // again keeps it, so its document need not be opened again.
    bool holdsFallbackCard(const std::string& url) const;
    // By the name alone: a movie or audio type that the media framework plays.
    static bool isPlayableMedia(const std::string& url);
    // The content types the media framework opens, found once, on the main thread.
    static const std::vector<std::string>& avFoundationTypes();
    void showPlayer(const std::string& url);
    void tearDownPlayer();
    // With `keepingPosition`, the reading position is remembered for one detour.
    void tearDownPDF(bool keepingPosition);
    void tearDownPDFLock();

    DocumentPreviewView* quickLook() const;
    const std::optional<std::string>& quickLookItem() const;
    PreviewPDFView* pdfView() const;
    const std::optional<std::string>& pdfItem() const;
    PreviewPDFLockView* pdfLockView() const;
    const std::optional<std::string>& pdfLockedItem() const;
    // Forgets the remembered reading position unless it is the one of `url`: the quick view calls
    // it before each preview it shows, so that the position survives exactly one other file.
    void dropPDFMemo(const std::string& unlessFor);
    // The file of the remembered reading position, and of the last refused PDF.
    std::optional<std::string> pdfMemoItem() const;
    std::optional<std::string> pdfRejectedItem() const;
    PreviewPlayerView* playerView() const;
    const std::optional<std::string>& playerItem() const;
    int quickLookRefreshCountForTesting = 0;
    int playbackPauseCountForTesting = 0;
    int pdfDocumentAttemptCountForTesting = 0;

    // --- Syntax colouring of the text ---------------------------------------------------------
    // The highlighter's blocks are applied to the text as they arrive (one line layout formats per
    // touched line, never an edit of the text); resets and re-colourings run from the end of the
    // text towards its start in slices of about 64 Ki UTF-16 units, one per colourSliceScheduler
    // turn. Offsets are UTF-16 units of the text shown.
    const std::optional<highlighting::HighlightRequest>& highlightRequest() const { return highlightRequest_; }
    void setHighlighter(std::shared_ptr<highlighting::SyntaxHighlighting> highlighter);
    // Told every change of state, and the state after every applied block.
    std::function<void(const PreviewHighlightState&)> onHighlightStateChange;
    bool highlightsSyntax() const { return highlightsSyntax_; }
    // A changed value restarts the colouring (true) or switches it off (false).
    void setHighlightsSyntax(bool highlights);
    const PreviewHighlightState& highlightState() const { return highlightState_; }
    // Every run applied since the text was set or the colours were last reset, in arrival order.
    const std::vector<highlighting::RoleRun>& highlightRuns() const { return highlightRuns_; }
    const std::optional<PreviewHighlightKey>& highlightKey() const { return highlightKey_; }
    std::uint64_t highlightGeneration() const { return highlightGeneration_; }
    std::int64_t colourRunNumber() const { return colourRunNumber_; }
    std::int64_t appliedBlockCount() const { return appliedBlockCount_; }
    std::int64_t maxBlockMilliseconds() const { return maxBlockMilliseconds_; }
    bool isColouring() const { return colourWork_ != nullptr; }
    SliceScheduler colourSliceScheduler;
    std::function<bool()> increaseContrastReader;
    std::function<ThemeID()> themeReader;
    std::int64_t highlightReapplyCountForTesting = 0;
    std::int64_t colourSliceCountForTesting = 0;
    // Where the highlighter's events are delivered (the application's main queue by default) and
    // the clock that times each block; both must outlive the view's colouring.
    void setHighlightMainQueue(filekitcore::MainQueue& queue) { highlightQueue_ = &queue; }
    void setHighlightClock(filekitcore::Clock& clock) { highlightClock_ = &clock; }

    // Starts a highlight job for the request; without a highlighter nothing starts and the
    // request stays.
    void startHighlighting();
    // Ends the job and forgets the request; the colours applied stay.
    void cancelHighlighting();
    void restartHighlighting();
    void switchHighlightingOff();
    // Re-colours the applied runs with fixed colours when the theme or colour variant changed.
    void reapplyHighlightRunsIfAppearanceChanged();
    PreviewHighlightKey currentHighlightKey() const;

    // --- Find bar ----------------------------------------------------------------------------
    // Opens the find bar over the text body (the pane's filter command) and counts the request.
    void showFind();
    // Hides the find bar when it is shown; true when it was. The focus goes back to the text
    // when it sat inside.
    bool hideFind();
    bool isFindShown() const;
    int findRequestCountForTesting = 0;

    // --- Focus -------------------------------------------------------------------------------
    bool focusSitsInside() const;
    // The view that takes the keyboard focus for the current body.
    QWidget* focusTarget() const;

    // --- Keys --------------------------------------------------------------------------------
    // Queues the chord for the handler; its answer is not needed.
    void enqueueKeyChord(const commands::KeyChord& chord);
    // The chord the preview takes before the window's shortcuts: a bound modified Tab, and in
    // the Quick Look and PDF bodies a zoom chord, while the focus sits inside.
    std::optional<commands::KeyChord> keyEquivalent(const QKeyEvent& event) const;

    // --- Zoom and scrolling ------------------------------------------------------------------
    // +1 for Ctrl++ and Ctrl+Shift++, −1 for Ctrl+-, 0 (reset) for Ctrl+0; none otherwise.
    static std::optional<int> zoomStep(const commands::KeyChord& chord);
    void zoom(int step);
    // The Quick Look body's zoom step, −8 to 8.
    int quickLookZoomStep() const { return zoomStep_; }
    // The scrolling view of the current body; none for Quick Look, state and player.
    QAbstractScrollArea* currentScrollView() const;
    // Scrolls the current body for a navigation chord; true when it did.
    bool scroll(const commands::KeyChord& chord);

    // --- Parts -------------------------------------------------------------------------------
    PreviewStateView& stateView() const { return *stateView_; }
    PreviewTextView& textView() const { return ensureText(); }
    // The text body's host: the text view with the find bar below it.
    QWidget& textHost() const { return *textHost_; }
    PreviewFindBar& findBar() const {
        ensureText();
        return *findBar_;
    }
    QScrollArea& hexScrollView() const { return *hexScrollView_; }
    QWidget& quickLookHost() const { return *quickLookHost_; }
    QWidget& pdfHost() const { return *pdfHost_; }
    QWidget& playerHost() const { return *playerHost_; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct TextGrowth;
    struct ColourWork;

    void setHighlightState(const PreviewHighlightState& state);
    void endHighlighting(const PreviewHighlightState& state);
    void receiveHighlightEvent(std::uint64_t generation, const highlighting::HighlightEvent& event);
    void stopHighlightFeed();
    bool applyHighlightBlock(const std::vector<highlighting::RoleRun>& runs);
    void startHighlightingAfterReset();
    void resetHighlightColors(std::function<void()> then);
    void runColourSlice(std::int64_t number);
    void initHighlighting();
    // A new text or none: the runs and any colouring under way are forgotten.
    void forgetColouring();

    struct Documents;

    bool showPDF(const std::string& url, PreviewDocumentLoad& load);
    void presentPDF(std::unique_ptr<PreviewPDFDocument> document, const std::string& url,
                    std::optional<preview::PDFStamp> stamp);
    PreviewPDFView* makePDFView();
    void showPDFLock(const std::string& url, std::optional<preview::PDFStamp> stamp,
                     std::unique_ptr<PreviewPDFDocument> document, int cardMode);
    PreviewPDFLockView* makePDFLockView();
    bool showLockedFallback(const std::string& url, PreviewDocumentLoad& load);
    // The document bodies' part of a switch to `body`, and of clear().
    void releaseDocumentBodies(Body body);
    void clearDocumentBodies();
    void distributeDocumentSeams();

    void addFullSize(QWidget* view);
    void configureText();
    // The text view, built on first use.
    PreviewTextView& ensureText() const;
    void applyWrapping();
    void runTextSlice(std::int64_t number);
    void findInText(bool forward, bool fromSelectionStart);
    // The find bar's count of matches in the text shown so far.
    void updateFindCount();
    int textRowsOnScreen() const;

    Body body_ = Body::state;
    KeyChordHandler onKeyChord_;
    std::function<void()> onBecomeFirstResponder_;
    std::function<bool(const commands::KeyChord&)> isChordBound_;
    std::shared_ptr<KeyChordQueue> keyChords_ = std::make_shared<KeyChordQueue>();
    std::optional<commands::KeyChord> pendingEquivalent_;

    QWidget* quickLookHost_ = nullptr;
    QWidget* textHost_ = nullptr;
    PreviewTextView* textView_ = nullptr;
    PreviewFindBar* findBar_ = nullptr;
    QScrollArea* hexScrollView_ = nullptr;
    PreviewStateView* stateView_ = nullptr;
    QWidget* pdfHost_ = nullptr;
    QWidget* playerHost_ = nullptr;
    // Made on first use by the table body; none until then.
    PreviewTableView* tableBody_ = nullptr;
    std::optional<std::string> tableItem_;

    std::unique_ptr<HexTableController> hexController_;

    std::optional<std::string> textItem_;
    int zoomStep_ = 0;
    bool wrapsLines_ = true;
    std::optional<highlighting::HighlightRequest> highlightRequest_;
    std::shared_ptr<highlighting::SyntaxHighlighting> highlighter_;
    std::shared_ptr<highlighting::HighlightFeed> highlightFeed_;
    filekitcore::MainQueue* highlightQueue_ = nullptr;
    filekitcore::Clock* highlightClock_ = nullptr;
    bool highlightsSyntax_ = true;
    std::uint64_t highlightGeneration_ = 0;
    PreviewHighlightState highlightState_;
    std::vector<highlighting::RoleRun> highlightRuns_;
    std::optional<PreviewHighlightKey> highlightKey_;
    std::shared_ptr<ColourWork> colourWork_;
    std::int64_t colourRunNumber_ = 0;
    std::int64_t appliedBlockCount_ = 0;
    std::int64_t maxBlockMilliseconds_ = 0;

    std::unique_ptr<Documents> documents_;
    std::unique_ptr<filekitcore::MainQueue> mainQueue_;
    std::unique_ptr<TextGrowth> growth_;
    std::int64_t textGrowthNumber_ = 0;
};

}  // namespace zorvik::paneui
