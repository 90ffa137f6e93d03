#pragma once
// The view one terminal session runs in: it owns the shell's pseudo-terminal and the terminal
// engine, reads the output in slices between key presses and paints, draws the cells in the
// theme's font and colours, turns keys, pastes, the mouse and drops into input for the shell,
// and gives the application's key routing, link clicks and dropped files a say first.

#include "PaneUI/Terminal/TerminalEmulatorPalette.h"
#include "PaneUI/Terminal/TerminalOptionKey.h"

#include "Terminal/Emulator/TerminalCell.h"
#include "Terminal/Emulator/TerminalEngine.h"

#include "Commands/Keymap/KeyChord.h"
#include "FileKitCore/Paths/FSPath.h"

#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QPoint>
#include <QRawFont>
#include <QWidget>

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class QMimeData;
class QPainter;
class QSocketNotifier;
class QTimer;

namespace zorvik::terminal {
class PtyProcess;
class TerminalEngine;
struct LaunchSpec;
}  // namespace zorvik::terminal

namespace zorvik::paneui {

class TerminalHostView final : public QWidget {
public:
    using Bytes = std::span<const std::uint8_t>;

    explicit TerminalHostView(const QFont& font, int scrollbackLines, QWidget* parent = nullptr);
    ~TerminalHostView() override;

    // Routing of key chords, before the shell sees the key.
    std::function<bool(const commands::KeyChord&)> isRoutedChord;
    std::function<bool(const commands::KeyChord&)> onChord;
    std::function<bool(const commands::KeyChord&)> routesCommandChord;
    std::function<void(const commands::KeyChord&)> onCommandChord;
    // Gives the window's menu bar the first try at a taken Ctrl chord.
    std::function<bool(const QKeyEvent&)> menuPerformsKeyEquivalent;

    std::function<void(Bytes)> onBytes;
    std::function<void(Bytes)> onBytesToShell;
    std::function<void(const std::vector<filekitcore::FSPath>&)> onDroppedPaths;
    std::function<void()> onAppearanceChanged;
    std::function<void(bool)> onAlternateScreenChange;
    // Link text, the modifiers of the click (or the keyboard's), the clicked screen row when a
    // click asked.
    std::function<void(const std::string&, Qt::KeyboardModifiers, std::optional<int>)> onOpenLink;
    // The process observer: new column and row counts; the end of the process (raw wait status).
    std::function<void(int cols, int rows)> onSizeChanged;
    std::function<void(std::optional<int>)> onProcessEnded;
    bool acceptsDroppedPaths = true;
    TerminalOptionKey optionKey = TerminalOptionKey::off;

    // Alt+T and Alt+Shift+T.
    static const std::array<commands::KeyChord, 2>& routedChords();

    // Starts the program unless one runs (then nothing happens). 0, or the system's error.
    int startProcess(const terminal::LaunchSpec& spec, const std::filesystem::path& folder);
    pid_t processId() const;          // 0 when none
    int ptyDescriptor() const;        // -1 when none
    bool processRunning() const;
    // Input sent that the terminal has not taken yet.
    bool hasUnwrittenInput() const;

    terminal::TerminalEngine& engine() { return *engine_; }
    const terminal::TerminalEngine& engine() const { return *engine_; }

    // Input as if typed (user input: onBytesToShell sees it).
    void send(std::string_view bytes);
    // The application's own key sequences: they reach the shell but not onBytesToShell.
    void sendOwnSequence(std::string_view bytes);
    bool sendingOwnSequence() const { return sendingOwnSequence_; }
    void paste(const QString& text);
    // Bytes as they stand (names need not be UTF-8), bracketed where the program asked for it.
    void pasteBytes(std::string_view bytes);

    // The engine asks to open a link (Ctrl+click): with a click in progress its modifiers and
    // row, otherwise the keyboard's modifiers and no row.
    void requestLink(const std::string& text);
    // The screen row a click at `y` (from the top) that asked for `link` belongs to.
    int clickedRow(double y, const std::string& link) const;
    // The non-blank run around a column, continued into rows that wrap (filled to their last
    // column), without enclosing quotes or brackets and a trailing ".", "," or ";".
    static std::string linkTextAt(const std::vector<std::u32string>& rows, int row, int col);

    // Local files only; empty when anything else is in the drop.
    static std::vector<filekitcore::FSPath> droppedPaths(const QMimeData& data);

    // Font and colours.
    void setTerminalFont(const QFont& font);
    const QFont& terminalFont() const { return requestedFont_; }
    int fontChanges() const { return fontChanges_; }
    void setColors(const QColor& foreground, const QColor& background, const QColor& caret, const QColor& selection);
    void setAnsiPalette(std::span<const TerminalRgb16> colors);
    double lineSpacing() const { return 1.25; }
    QColor foreground() const { return foreground_; }
    QColor background() const { return background_; }
    const std::array<QColor, 16>& ansiColors() const { return ansi_; }
    QSize cellSize() const { return {cellWidth_, cellHeight_}; }

    // The absolute line (lines dropped from the scroll-back included) shown in the top row.
    std::int64_t firstDisplayedLine() const { return topLine(); }
    // Scroll-back viewing: lines above the bottom the view shows; 0 at the bottom.
    int viewOffset() const { return viewOffset_; }
    void scrollLines(int delta);
    bool canScroll() const;
    double scrollPosition() const;  // 1.0 at the bottom
    void clearScrollback();

    // Selection in absolute lines (lines dropped and the scroll-back included).
    struct CellPosition {
        std::int64_t line = 0;
        int col = 0;
        auto operator<=>(const CellPosition&) const = default;
    };
    bool hasSelection() const { return selection_.has_value(); }
    // Whether a frame is still to paint output or a change the view has not shown yet.
    bool frameDue() const;
    std::string selectedText() const;
    void selectRange(CellPosition from, CellPosition to);
    void clearSelection();
    void copySelection();

    // Reads what the shell printed until nothing waits (for tests and the end of a process).
    void drainOutput();

    static constexpr int frameIntervalMs = 16;
    static constexpr int readSliceMs = 8;
    // How long after a one-row frame its first cell is painted again (see flushFrame).
    static constexpr int settleDelayMs = 4;
    // How long a typed key's echo is looked for before the event loop goes on (see awaitEcho).
    static constexpr int echoWaitUs = 150;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    struct DrawCell;
    struct Click {
        QPoint point;
        Qt::KeyboardModifiers flags;
    };

    bool shellTakesKey(const QKeyEvent& event) const;
    bool routeKey(QKeyEvent& event);
    void sendKeyToShell(const QKeyEvent& event);
    void awaitEcho();
    void readSlice();
    void processEnded();
    bool showBottom();
    void requestFrame();
    void flushFrame();
    QRect cellsRect(int y, int first, int end) const;
    void setSelection(std::optional<std::pair<CellPosition, CellPosition>> selection);
    void repaintAll();
    void updateGrid();
    void watchInput();
    // A line's cells, one per column; of a screen line only the columns [first, end) are read
    // (end < 0: to the last), the others stay blank. A scroll-back line is read whole.
    std::vector<DrawCell> lineCells(std::int64_t line, int first = 0, int end = -1) const;
    std::u32string lineChars(std::int64_t line) const;
    std::int64_t firstLine() const;   // absolute line of the oldest scroll-back line
    std::int64_t topLine() const;     // absolute line shown in the top row
    CellPosition cellAt(QPointF point) const;
    QColor colorOf(std::uint32_t color, bool foreground) const;
    bool drawPlainGlyphs(QPainter& painter, QPointF origin, const QString& run);
    void selectWordOrLine(CellPosition at, bool line);
    void pastePrimary();

    std::unique_ptr<terminal::TerminalEngine> engine_;
    std::unique_ptr<terminal::PtyProcess> pty_;
    std::unique_ptr<QSocketNotifier> readNotifier_;
    std::unique_ptr<QSocketNotifier> writeNotifier_;
    std::unique_ptr<QSocketNotifier> exitNotifier_;
    QTimer* frameTimer_ = nullptr;
    QTimer* readTimer_ = nullptr;
    QTimer* settleTimer_ = nullptr;
    QRect settleCell_;
    QElapsedTimer lastFrame_;
    bool fullRepaint_ = true;
    terminal::TerminalCursor paintedCursor_;
    int paintedCols_ = 0;
    bool paintedAlternate_ = false;

    QFont requestedFont_;
    QFont font_;
    // The font in its four styles (plain, bold, italic, bold italic), made with the font.
    std::array<QFont, 4> styledFonts_;
    // The plain style's own glyphs, drawn a cell apart without the text layout.
    QRawFont plainGlyphs_;
    int fontChanges_ = 0;
    int cellWidth_ = 8;
    int cellHeight_ = 16;
    int ascent_ = 12;
    QColor foreground_{Qt::black};
    QColor background_{Qt::white};
    QColor caret_{Qt::blue};
    QColor selectionColor_{Qt::lightGray};
    std::array<QColor, 16> ansi_;

    int viewOffset_ = 0;
    std::optional<std::pair<CellPosition, CellPosition>> selection_;
    std::optional<CellPosition> selectionAnchor_;
    bool selecting_ = false;
    bool dragged_ = false;
    QPoint pressPoint_;
    QElapsedTimer doubleClickTime_;
    std::optional<Click> clickInProgress_;
    bool reportingMouse_ = false;
    HeldAltKeys heldAlt_;
    bool sendingOwnSequence_ = false;
    bool wroteInput_ = false;  // input reached the terminal since the key press began
    bool focused_ = false;
};

}  // namespace zorvik::paneui
