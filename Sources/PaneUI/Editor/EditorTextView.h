#pragma once
// The widget the user types into: a scroll area over the exact UTF-16 text (a gap buffer) with
// the line index as its line table. Only lines on screen are laid out, one QTextLayout per
// logical line, cached; the vertical position counts logical lines plus the row inside a wrapped
// line, so nothing off screen is measured. string() is exactly the text set, typed and pasted:
// Return, paste and foreign drops use the document's line ending, nothing else is converted.
// Main thread only.

#include "Commands/Editor/EditorTextFormat.h"
#include "Highlighting/SyntaxRole.h"
#include "PaneUI/Editor/EditorLineIndex.h"
#include "PaneUI/Editor/TextFinding.h"
#include "PaneUI/Keys/KeyChordQueue.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QTextLayout>

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QMimeData;

namespace zorvik::paneui {

class EditorFindBar;
class EditorLineNumberView;
class EditorTextStore;

class EditorTextView : public QAbstractScrollArea {
public:
    // The MIME type that marks a drag that started in an editor text view.
    static QString ownDragType();

    // Find actions by number: show, next, previous, use the selection, hide, replace interface.
    enum FindAction : int { showFind = 1, nextMatch = 2, previousMatch = 3, useSelection = 7, hideFind = 11,
                            showReplace = 12 };

    struct ForegroundRun {
        std::int64_t start = 0;
        std::int64_t length = 0;
        highlighting::SyntaxRole role = highlighting::SyntaxRole::plain;
        // A fixed colour; invalid: the theme's colour of the role when the line is drawn.
        QColor color = QColor();
        bool operator==(const ForegroundRun&) const = default;
    };
    struct BackgroundRange {
        std::int64_t start = 0;
        std::int64_t length = 0;
        QColor color = QColor();
        bool operator==(const BackgroundRange&) const = default;
    };
    // A logical line on screen: its 1-based number and the baseline of its first row in the
    // viewport's coordinates.
    struct VisibleLine {
        std::int64_t number = 0;
        qreal firstBaseline = 0;
    };

    explicit EditorTextView(QWidget* parent = nullptr);
    ~EditorTextView() override;

    // Asks the application to run a chord that belongs to it; a declined one comes back here.
    void setKeyChordHandler(KeyChordHandler handler) { keyChordHandler_ = std::move(handler); }
    std::function<void()> onTextChange;
    std::function<void()> onSelectionChange;
    std::function<void()> onFocusIn;

    commands::LineEnding lineEnding() const { return lineEnding_; }
    void setLineEnding(commands::LineEnding ending) { lineEnding_ = ending; }
    bool isReadOnly() const { return readOnly_; }
    void setReadOnly(bool readOnly);
    // Soft wrapping at the view's width (on) or horizontal scrolling (off).
    bool wraps() const { return wraps_; }
    void setWrapping(bool wraps);
    void setLineNumbersVisible(bool visible);
    // Lines end at LF alone (a lone CR stays inside its line), as the compare columns show them.
    // With setReadOnly and no wrapping this is the compare columns' form.
    void setBreaksAtLineFeedsOnly(bool only);

    // The exact text.
    QString string() const;
    std::int64_t length() const;
    // Whether the text is exactly `text`; nothing is copied.
    bool textEquals(std::u16string_view text) const;
    const EditorLineIndex& lineIndex() const { return index_; }

    // Shows a new document's text: rebuilds the index, puts the caret at 0, empties the undo
    // history. Reports no text change.
    void replaceAll(const QString& text);
    void replaceAll(std::u16string text);
    // The same for well-formed UTF-8 (a decoded file), converted straight into the store.
    void replaceAllUTF8(std::string_view text);

    // Adds text at the end without an undo step, keeping the caret, the selection and the scroll
    // position (a read-only view that grows in slices). Reports no text change.
    void appendText(std::u16string_view text);
    // Makes room for a text of `units` UTF-16 units, so that appending up to it moves nothing.
    void reserveCapacity(std::int64_t units);

    // 1-based line and 1-based column in UTF-16 units of the caret.
    std::pair<std::int64_t, std::int64_t> cursorPosition() const;
    // The caret's line and column as the user counts them: characters as the caret steps over
    // them (grapheme clusters), not UTF-16 units; both from 1.
    std::pair<std::int64_t, std::int64_t> caretCharacterPosition() const;
    // Moves the caret to a line and column (1-based; the column defaults to 1, a line beyond the
    // last means the last, a column beyond the content stops before the line break) and scrolls
    // it into view.
    void placeCaret(std::int64_t line, std::optional<std::int64_t> column = std::nullopt);
    std::int64_t caret() const { return caret_; }
    std::int64_t anchor() const { return anchor_; }
    void setSelection(std::int64_t anchor, std::int64_t caret);
    QString selectedText() const;

    // Edits as the user makes them (undoable, reported).
    void insertText(const QString& text);
    // Replaces the whole text as one undo step of its own, reported as an edit; the caret goes to
    // the start. Nothing happens while the view is read-only.
    void replaceAllUndoably(const QString& text);
    void undo();
    void redo();
    bool canUndo() const { return !undoStack_.empty(); }
    bool canRedo() const { return !redoStack_.empty(); }
    void copy();
    void cut();
    void paste();
    void selectAll();
    // One undo step whose undo runs `undo` and whose redo runs `redo`, alternating.
    void registerSwitch(std::function<void()> undo, std::function<void()> redo);

    // Syntax colouring and marks, per UTF-16 range; they move with edits, an edited range becomes
    // plain.
    void setForegroundRuns(std::vector<ForegroundRun> runs);
    // Adds runs to those there (one block of a colouring, in increasing order); only the lines
    // they touch are laid out again.
    void addForegroundRuns(const std::vector<ForegroundRun>& runs);
    const std::vector<ForegroundRun>& foregroundRuns() const { return foreground_; }
    // Puts `runs` (in increasing order, inside from..to) in place of the runs that start from
    // `from` up to before `to`; only the lines, or pieces of a long line, whose colours differ
    // are laid out again.
    void replaceForegroundRuns(std::int64_t from, std::int64_t to, std::vector<ForegroundRun> runs);
    // Gives each run's range the run's role and colour: the stored run that starts there changes
    // in place (role plain leaves the range uncoloured), a range without one is added. Only the
    // lines touched are laid out again.
    void recolourForegroundRuns(const std::vector<ForegroundRun>& runs);
    void setBackgroundRanges(std::vector<BackgroundRange> ranges);
    const std::vector<BackgroundRange>& backgroundRanges() const { return background_; }
    // Gives the range at `index` (in start order) another colour; only its lines are laid out
    // again.
    void recolourBackgroundRange(std::size_t index, const QColor& color);
    // A background range that holds a line's break fills that line's whole row, from the left
    // edge to the right one, as the compare columns mark changed and filler lines.
    void setBackgroundFillsRows(bool fills);
    // The row of the line holding `offset`, in viewport coordinates, as wide as the viewport;
    // none past the text.
    std::optional<QRect> lineRect(std::int64_t offset);

    // Find.
    EditorFindBar* findBar() const { return findBar_; }
    EditorLineNumberView* lineNumbers() const { return ruler_; }
    bool findBarHoldsKeyboard() const;
    static std::optional<FindAction> findAction(const commands::KeyChord& chord);
    void performFindAction(int action);
    // Selects the next match of `search` after the selection (from its start when
    // `fromSelectionStart`), or the previous one before it, wrapping around; false when the text
    // has none.
    bool findMatch(const QString& search, bool forward, bool fromSelectionStart);
    // Replaces every match of the search text, as one undo step; the count of replacements.
    std::int64_t replaceAllMatches(const QString& search, const QString& replacement);
    // Whether case counts and where a match may stand, for finding, counting and replacing.
    const FindOptions& findOptions() const { return findOptions_; }
    void setFindOptions(const FindOptions& options);
    // The matches of `search` in the whole text.
    std::int64_t countMatches(const QString& search);

    // What a drag from this view carries: the selected text and this view's mark.
    std::unique_ptr<QMimeData> dragData() const;

    // The logical lines on screen, for the line numbers.
    std::vector<VisibleLine> visibleLines();
    // The caret's rectangle in viewport coordinates.
    QRect caretRect();
    // The text position under a viewport point.
    std::int64_t positionAt(const QPoint& point);
    // Layouts made so far (for tests of the off-screen laziness).
    std::int64_t layoutsMade() const { return layoutsMade_; }
    // The text units laid out so far, for tests of the work a key costs.
    std::int64_t unitsLaidOut() const { return unitsLaidOut_; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    enum class EditKind { typing, deleting, other };
    struct Edit {
        std::int64_t at = 0;
        std::u16string removed;
        std::u16string inserted;
    };
    struct Step {
        EditKind kind = EditKind::other;
        std::vector<Edit> edits;
        std::int64_t caretBefore = 0, anchorBefore = 0, caretAfter = 0, anchorAfter = 0;
        std::function<void()> undoSwitch, redoSwitch;
    };

    static void installAccessibility();
    void handleOwnKey(QKeyEvent* event);
    void handleFindKey(QKeyEvent* event, bool& handled);
    // The one way text changes: the store, the index, the runs, the layouts, the history.
    void applyRaw(std::int64_t at, std::int64_t removed, std::u16string_view inserted);
    void edit(std::int64_t at, std::int64_t removed, std::u16string inserted, EditKind kind);
    void replaceSelection(std::u16string inserted, EditKind kind);
    void applyStep(const Step& step, bool undoing);
    void textChanged();
    void closeCoalescing() { coalescing_ = false; }

    void moveCaret(std::int64_t position, bool extend);
    void setCaretInternal(std::int64_t anchor, std::int64_t caret, bool notify);
    std::int64_t nextPosition(std::int64_t from, bool word);
    std::int64_t previousPosition(std::int64_t from, bool word);
    std::int64_t verticalTarget(std::int64_t from, int rows);
    // The characters (grapheme clusters) from `from` to `to`.
    std::int64_t charactersBetween(std::int64_t from, std::int64_t to) const;
    // The position `characters` characters after `from`, at most `limit`.
    std::int64_t afterCharacters(std::int64_t from, std::int64_t characters, std::int64_t limit) const;
    std::int64_t contentEnd(std::int64_t line0) const;
    std::int64_t lineEndWithBreak(std::int64_t line0) const;

    // A logical line's layouts. A line of up to a few ten thousand units is one piece; a longer
    // one, when wrapped, is cut into pieces of a few thousand units, each laid out only when a row
    // of it is needed, so that a key on it costs the pieces near the caret, not the whole line.
    struct LineLayouts {
        std::vector<std::int64_t> bounds;  // the pieces' starts, then the content end, from the line's start
        std::vector<std::unique_ptr<QTextLayout>> pieces;  // null: not laid out yet
    };
    // A row of a logical line.
    struct RowPlace {
        QTextLayout* layout = nullptr;
        QTextLine row;
        std::int64_t start = 0;  // where the row's piece starts in the text
        int piece = 0;
        int index = 0;  // the row's number in its line, from 0
        qreal top = 0;  // its top below the line's top
    };
    LineLayouts& lineLayouts(std::int64_t line0);
    std::vector<std::int64_t> pieceBounds(std::int64_t line0) const;
    QTextLayout& pieceLayout(std::int64_t line0, int piece);
    // Where a piece starts (piece count: where the line's content ends) in the text.
    std::int64_t pieceStart(std::int64_t line0, int piece);
    // The piece that holds `position` (a piece's end belongs to the next one, the line's end to
    // the last one).
    int pieceOf(std::int64_t line0, std::int64_t position);
    // The row numbered `row` in the line; beyond the last, the last.
    RowPlace rowAt(std::int64_t line0, int row);
    // The row that shows `position`.
    RowPlace rowOf(std::int64_t line0, std::int64_t position);
    int rowCount(std::int64_t line0);
    // The line's height, measured only until it reaches `limit` (its rows beyond are not made).
    qreal heightUpTo(std::int64_t line0, qreal limit);
    qreal lineHeight(std::int64_t line0) { return heightUpTo(line0, std::numeric_limits<qreal>::max()); }
    void invalidateLayouts(std::int64_t fromLine0);
    // Forgets the layouts of lines first0 to last0, keeping in line first0 the pieces that end at
    // or before `unchangedUpTo` (their text and colours are as before).
    void forgetLayouts(std::int64_t first0, std::int64_t last0, std::int64_t unchangedUpTo = -1);
    // Forgets the layouts that show units from..to.
    void forgetLayoutsOf(std::int64_t from, std::int64_t to);
    qreal layoutWidth() const;
    int rowHeight() const;
    int visibleRowCount() const;
    void ensureCaretVisible();
    void updateScrollBars();
    void updateMargins();
    void find(bool forward, bool fromSelectionStart);
    // The find bar's count of matches, while it is shown.
    void updateMatchCount();
    bool selectionMatches(const QString& search);
    std::u16string dropText(const QMimeData& mime, bool fromThisView) const;
    std::u16string converted(std::u16string_view text) const;
    void publishSelection();
    void startDrag();
    QByteArray dragToken() const;

    std::unique_ptr<EditorTextStore> store_;
    EditorLineIndex index_;
    EditorLineIndex::Breaks breaks_ = EditorLineIndex::Breaks::lineBreaks;
    commands::LineEnding lineEnding_ = commands::LineEnding::lf;
    KeyChordHandler keyChordHandler_;
    KeyChordQueue queue_;
    bool readOnly_ = false;
    bool wraps_ = true;
    std::int64_t caret_ = 0, anchor_ = 0;
    // The column Up and Down keep, in characters from the start of the row they left.
    std::optional<std::int64_t> stickyColumn_;
    std::int64_t topLine_ = 0;  // 0-based logical line at the top
    int topRow_ = 0;            // row inside it
    std::map<std::int64_t, LineLayouts> layouts_;
    std::int64_t layoutsMade_ = 0;
    std::int64_t unitsLaidOut_ = 0;
    mutable int rowHeight_ = 0;  // 0: to be measured
    // A grapheme boundary in the caret's line and the characters before it there; an edit at or
    // before it lets it go.
    struct ColumnMark {
        std::int64_t lineStart = -1;
        std::int64_t at = -1;
        std::int64_t characters = 0;
    };
    mutable ColumnMark columnMark_;
    qreal widestSeen_ = 0;
    qreal widestInScrollBar_ = 0;  // the widest line when the horizontal range was last set
    std::vector<Step> undoStack_, redoStack_;
    bool coalescing_ = false;
    std::vector<ForegroundRun> foreground_;
    std::vector<BackgroundRange> background_;
    QString preedit_;
    bool selecting_ = false;
    bool dragCandidate_ = false;
    QPoint pressPoint_;
    std::int64_t dropCaret_ = -1;
    EditorFindBar* findBar_ = nullptr;
    FindOptions findOptions_;
    EditorLineNumberView* ruler_ = nullptr;
    bool rulerVisible_ = true;
    bool backgroundFillsRows_ = false;
    // The focus left the find bar in this turn of the event loop (cleared by a zero-time shot);
    // hiding the bar then gives the focus back to the text.
    bool focusLeftBarThisTurn_ = false;
    bool focusWasInBar_ = false;
};

}  // namespace zorvik::paneui
