#include "PaneUI/Terminal/TerminalHostView.h"

#include "PaneUI/Keys/KeyTranslator.h"

#include "Terminal/Emulator/PtyProcess.h"
#include "Terminal/Emulator/TerminalEngine.h"
#include "Terminal/Launch/LaunchSpec.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

namespace zorvik::paneui {

using commands::Key;
using commands::KeyChord;
using commands::Modifier;
using terminal::CellAttributes::bold;
using terminal::CellAttributes::italic;
using terminal::CellAttributes::reverse;
using terminal::CellAttributes::strike;
using terminal::CellAttributes::underlineMask;
using terminal::TerminalCell;
using terminal::TerminalColor;
using terminal::TerminalEngine;
using terminal::TerminalKey;

namespace Mods = terminal::KeyModifiers;

struct TerminalHostView::DrawCell {
    char32_t ch = 0;     // 0 blank; a code point otherwise
    QString cluster;     // a character with combining marks
    TerminalColor fg;
    TerminalColor bg;
    std::uint16_t attrs = 0;
    std::uint8_t width = 1;
    bool tail = false;   // the right half of a wide character
};

namespace {

std::u32string decodeUtf8(std::string_view text) {
    const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    const QList<uint> ucs = s.toUcs4();
    return std::u32string(ucs.begin(), ucs.end());
}

std::string encodeUtf8(const std::u32string& text) {
    return QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size())).toStdString();
}

bool isBlank(char32_t c) { return c == 0 || c == U' ' || c == U'\t'; }

unsigned engineModifiers(Qt::KeyboardModifiers m, bool meta) {
    unsigned out = Mods::none;
    if (m & Qt::ShiftModifier) out |= Mods::shift;
    if (m & Qt::ControlModifier) out |= Mods::ctrl;
    if (meta) out |= Mods::alt;
    return out;
}

std::optional<TerminalKey> namedKey(int key) {
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return TerminalKey::enter;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return TerminalKey::tab;
    case Qt::Key_Backspace: return TerminalKey::backspace;
    case Qt::Key_Escape: return TerminalKey::escape;
    case Qt::Key_Up: return TerminalKey::up;
    case Qt::Key_Down: return TerminalKey::down;
    case Qt::Key_Left: return TerminalKey::left;
    case Qt::Key_Right: return TerminalKey::right;
    case Qt::Key_Insert: return TerminalKey::insert;
    case Qt::Key_Delete: return TerminalKey::del;
    case Qt::Key_Home: return TerminalKey::home;
    case Qt::Key_End: return TerminalKey::end;
    case Qt::Key_PageUp: return TerminalKey::pageUp;
    case Qt::Key_PageDown: return TerminalKey::pageDown;
    default: break;
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return static_cast<TerminalKey>(static_cast<int>(TerminalKey::f1) + (key - Qt::Key_F1));
    return std::nullopt;
}

// The control character Ctrl+key types, for the letters and @ [ \ ] ^ _ (and Space).
std::optional<char> controlCharacter(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<char>(key - Qt::Key_A + 1);
    switch (key) {
    case Qt::Key_At:
    case Qt::Key_Space: return '\0';
    case Qt::Key_BracketLeft: return '\x1b';
    case Qt::Key_Backslash: return '\x1c';
    case Qt::Key_BracketRight: return '\x1d';
    case Qt::Key_AsciiCircum: return '\x1e';
    case Qt::Key_Underscore: return '\x1f';
    default: return std::nullopt;
    }
}

// Whether any action of the menu (and its submenus) with this key sequence was triggered.
bool triggerMatching(const QList<QAction*>& actions, const QKeySequence& pressed) {
    for (QAction* action : actions) {
        if (QMenu* menu = action->menu()) {
            if (triggerMatching(menu->actions(), pressed)) return true;
            continue;
        }
        if (!action->isEnabled()) continue;
        for (const QKeySequence& shortcut : action->shortcuts()) {
            if (shortcut == pressed) {
                action->trigger();
                return true;
            }
        }
    }
    return false;
}

}  // namespace

const std::array<KeyChord, 2>& TerminalHostView::routedChords() {
    static const std::array<KeyChord, 2> chords{KeyChord(Key::character("t"), {Modifier::option}),
                                                KeyChord(Key::character("t"), {Modifier::option, Modifier::shift})};
    return chords;
}

TerminalHostView::TerminalHostView(const QFont& font, int scrollbackLines, QWidget* parent)
    : QWidget(parent), engine_(std::make_unique<TerminalEngine>(24, 80, static_cast<std::size_t>(scrollbackLines))) {
    isRoutedChord = [](const KeyChord& chord) {
        const auto& routed = routedChords();
        return std::find(routed.begin(), routed.end(), chord) != routed.end();
    };
    routesCommandChord = [](const KeyChord&) { return false; };
    menuPerformsKeyEquivalent = [this](const QKeyEvent& event) {
        QWidget* top = window();
        if (!top) return false;
        const QKeySequence pressed(event.keyCombination());
        for (QMenuBar* bar : top->findChildren<QMenuBar*>())
            if (triggerMatching(bar->actions(), pressed)) return true;
        return false;
    };
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAcceptDrops(true);
    setMouseTracking(false);
    frameTimer_ = new QTimer(this);
    frameTimer_->setSingleShot(true);
    QObject::connect(frameTimer_, &QTimer::timeout, this, [this] { requestFrame(); });
    readTimer_ = new QTimer(this);
    readTimer_->setSingleShot(true);
    QObject::connect(readTimer_, &QTimer::timeout, this, [this] { readSlice(); });
    settleTimer_ = new QTimer(this);
    settleTimer_->setSingleShot(true);
    QObject::connect(settleTimer_, &QTimer::timeout, this, [this] {
        if (!settleCell_.isEmpty()) repaint(settleCell_);
    });
    lastFrame_.start();
    for (std::size_t i = 0; i < ansi_.size(); ++i) ansi_[i] = QColor(Qt::gray);

    engine_->onBytes = [this](Bytes chunk) {
        if (onBytes) onBytes(chunk);
    };
    engine_->onBytesToShell = [this](Bytes chunk) {
        if (onBytesToShell) onBytesToShell(chunk);
    };
    engine_->writeToShell = [this](Bytes chunk) {
        if (!pty_ || !pty_->running()) return;
        pty_->write(chunk);
        wroteInput_ = true;
        watchInput();
    };
    engine_->onAlternateScreenChange = [this](bool alternate) {
        viewOffset_ = 0;
        clearSelection();
        requestFrame();
        if (onAlternateScreenChange) onAlternateScreenChange(alternate);
    };
    setTerminalFont(font);
}

TerminalHostView::~TerminalHostView() {
    readNotifier_.reset();
    writeNotifier_.reset();
    exitNotifier_.reset();
}

int TerminalHostView::startProcess(const terminal::LaunchSpec& spec, const std::filesystem::path& folder) {
    if (pty_ && pty_->running()) return 0;
    readNotifier_.reset();
    writeNotifier_.reset();
    exitNotifier_.reset();
    pty_.reset();
    errno = 0;
    auto started = terminal::PtyProcess::start(spec, folder, {engine_->rows(), engine_->cols()});
    if (!started) {
        errno = started.error().code;
        return started.error().code != 0 ? started.error().code : EINVAL;
    }
    pty_ = std::move(*started);
    readNotifier_ = std::make_unique<QSocketNotifier>(pty_->masterFd(), QSocketNotifier::Read);
    QObject::connect(readNotifier_.get(), &QSocketNotifier::activated, this, [this] { readSlice(); });
    exitNotifier_ = std::make_unique<QSocketNotifier>(pty_->pidFd(), QSocketNotifier::Read);
    QObject::connect(exitNotifier_.get(), &QSocketNotifier::activated, this, [this] { processEnded(); });
    return 0;
}

pid_t TerminalHostView::processId() const { return pty_ ? pty_->pid() : 0; }
int TerminalHostView::ptyDescriptor() const { return pty_ ? pty_->masterFd() : -1; }
bool TerminalHostView::processRunning() const { return pty_ && pty_->running(); }
bool TerminalHostView::hasUnwrittenInput() const { return pty_ && pty_->hasPendingInput(); }

void TerminalHostView::watchInput() {
    if (!pty_ || !pty_->hasPendingInput()) {
        if (writeNotifier_) writeNotifier_->setEnabled(false);
        return;
    }
    if (!writeNotifier_) {
        writeNotifier_ = std::make_unique<QSocketNotifier>(pty_->masterFd(), QSocketNotifier::Write);
        QObject::connect(writeNotifier_.get(), &QSocketNotifier::activated, this, [this] {
            if (pty_) pty_->flushInput();
            watchInput();
        });
    }
    writeNotifier_->setEnabled(true);
}

void TerminalHostView::readSlice() {
    if (!pty_) return;
    const auto stop = pty_->readAvailable(std::chrono::milliseconds(readSliceMs),
                                          [this](Bytes chunk) { engine_->consumeOutput(chunk); });
    requestFrame();
    if (!readNotifier_) return;
    switch (stop) {
    case terminal::PtyProcess::ReadStop::drained: readNotifier_->setEnabled(true); break;
    case terminal::PtyProcess::ReadStop::budgetSpent:
        // The rest after the events that queued meanwhile (keys, paints).
        readNotifier_->setEnabled(false);
        readTimer_->start(0);
        break;
    case terminal::PtyProcess::ReadStop::endOfOutput: readNotifier_->setEnabled(false); break;
    }
}

void TerminalHostView::drainOutput() {
    if (!pty_) return;
    while (pty_->readAvailable(std::chrono::milliseconds(readSliceMs), [this](Bytes chunk) { engine_->consumeOutput(chunk); }) ==
           terminal::PtyProcess::ReadStop::budgetSpent) {
    }
    requestFrame();
}

void TerminalHostView::processEnded() {
    if (!pty_) return;
    const std::optional<int> status = pty_->pollExit();
    if (!status) return;
    drainOutput();
    exitNotifier_.reset();
    readNotifier_.reset();
    writeNotifier_.reset();
    readTimer_->stop();
    if (onProcessEnded) onProcessEnded(status);
}

void TerminalHostView::requestFrame() {
    if (lastFrame_.elapsed() >= frameIntervalMs) {
        frameTimer_->stop();
        flushFrame();
        return;
    }
    if (!frameTimer_->isActive()) frameTimer_->start(static_cast<int>(frameIntervalMs - lastFrame_.elapsed()));
}

bool TerminalHostView::frameDue() const {
    return frameTimer_->isActive() || fullRepaint_ || engine_->damaged() || !(engine_->cursor() == paintedCursor_) ||
           engine_->alternateScreenActive() != paintedAlternate_ || engine_->cols() != paintedCols_;
}

void TerminalHostView::repaintAll() {
    fullRepaint_ = true;
    update();
}

// Paints the cells the engine reports changed since the last frame, and the cursor's old and
// new cell: at once, not after another turn of the event loop (what a typed key waits for), at
// most once a frame interval. The scroll-back shown, a screen switch or a new size repaints the
// whole view.
void TerminalHostView::flushFrame() {
    const int cols = engine_->cols();
    const auto cursor = engine_->cursor();
    const bool whole = fullRepaint_ || viewOffset_ != 0 || paintedCols_ != cols ||
                       engine_->alternateScreenActive() != paintedAlternate_;
    QRegion dirty;
    auto addCells = [&](int y, int first, int end) {
        if (!whole) dirty += cellsRect(y, first, end);
    };
    if (engine_->damaged()) {
        const auto& damage = engine_->damage();
        for (int y = 0; y < static_cast<int>(damage.size()); ++y)
            if (!damage[static_cast<std::size_t>(y)].empty()) addCells(y, damage[static_cast<std::size_t>(y)].first, damage[static_cast<std::size_t>(y)].end);
        engine_->clearDamage();
    }
    if (!(cursor == paintedCursor_)) {
        addCells(cursor.row, cursor.col, cursor.col + 1);
        addCells(paintedCursor_.row, paintedCursor_.col, paintedCursor_.col + 1);
    }
    paintedCursor_ = cursor;
    paintedCols_ = cols;
    paintedAlternate_ = engine_->alternateScreenActive();
    if (whole) {
        fullRepaint_ = false;
        lastFrame_.restart();
        update();
    } else if (!dirty.isEmpty()) {
        lastFrame_.restart();
        repaint(dirty);
        // The toolkit's X11 backing store waits for the display server (a round trip) before it
        // paints over an area it handed over since its last wait, and a typed key's frame always
        // overlaps the last one (the cursor's old cell). Painting the first cell of a one-row
        // frame again, a moment after it, spends that wait while nothing is due: the next key's
        // frame, right of that cell, has nothing to wait for. (Without it the echo of a key took
        // a round trip longer to reach the screen.)
        const QRect bounds = dirty.boundingRect();
        if (bounds.height() <= cellHeight_) {
            settleCell_ = QRect(bounds.left(), bounds.top(), cellWidth_, cellHeight_);
            settleTimer_->start(settleDelayMs);
        }
    }
}

// The cells [first, end) of row y and one on each side (the other half of a wide character, a
// slanted glyph's overhang); the last column takes the margin right of it along. Empty when none.
QRect TerminalHostView::cellsRect(int y, int first, int end) const {
    const int cols = engine_->cols();
    if (end <= first || y < 0 || y >= engine_->rows()) return {};
    first = std::max(0, first - 1);
    end = std::min(cols, end + 1);
    if (end <= first) return {};
    const int right = end >= cols ? width() : end * cellWidth_;
    return QRect(first * cellWidth_, y * cellHeight_, right - first * cellWidth_, cellHeight_);
}

// Input shows the screen again when the scroll-back was shown: the whole screen is painted anew,
// since the rows on the view were the scroll-back's, whatever the cells compared last say. True
// when the view moved.
bool TerminalHostView::showBottom() {
    if (viewOffset_ == 0) return false;
    viewOffset_ = 0;
    fullRepaint_ = true;
    return true;
}

// Input changes the view only when it leaves the scroll-back (the echo comes as output): no frame
// is asked for otherwise, so that nothing stands between the key and the shell's answer.
void TerminalHostView::send(std::string_view bytes) {
    const bool moved = showBottom();
    engine_->sendBytes(bytes);
    if (moved) requestFrame();
}

void TerminalHostView::sendOwnSequence(std::string_view bytes) {
    sendingOwnSequence_ = true;
    engine_->sendBytes(bytes, true);
    sendingOwnSequence_ = false;
}

void TerminalHostView::paste(const QString& text) { pasteBytes(text.toStdString()); }

void TerminalHostView::pasteBytes(std::string_view bytes) {
    if (bytes.empty()) return;
    const bool moved = showBottom();
    engine_->paste(bytes);
    if (moved) requestFrame();
}

// --- font, colours, size ---

void TerminalHostView::setTerminalFont(const QFont& font) {
    requestedFont_ = font;
    font_ = font;
    font_.setKerning(false);
    font_.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    ++fontChanges_;
    const QFontMetricsF natural(font_);
    const double advance = natural.horizontalAdvance(QLatin1Char('M'));
    cellWidth_ = std::max(1, static_cast<int>(std::ceil(advance)));
    // Every glyph advances by exactly one cell, so runs stay on the grid.
    font_.setLetterSpacing(QFont::AbsoluteSpacing, cellWidth_ - advance);
    const QFontMetricsF metrics(font_);
    cellHeight_ = std::max(1, static_cast<int>(std::ceil(metrics.height() * lineSpacing())));
    ascent_ = static_cast<int>(std::round((cellHeight_ - metrics.height()) / 2 + metrics.ascent()));
    styledFonts_.fill(font_);
    styledFonts_[1].setBold(true);
    styledFonts_[2].setItalic(true);
    styledFonts_[3].setBold(true);
    styledFonts_[3].setItalic(true);
    plainGlyphs_ = QRawFont::fromFont(styledFonts_[0]);
    updateGrid();
    repaintAll();
}

void TerminalHostView::setColors(const QColor& foreground, const QColor& background, const QColor& caret,
                                 const QColor& selection) {
    foreground_ = foreground, background_ = background, caret_ = caret, selectionColor_ = selection;
    repaintAll();
}

void TerminalHostView::setAnsiPalette(std::span<const TerminalRgb16> colors) {
    for (std::size_t i = 0; i < ansi_.size() && i < colors.size(); ++i) ansi_[i] = TerminalEmulatorPalette::toQColor(colors[i]);
    repaintAll();
}

void TerminalHostView::updateGrid() {
    const int rows = std::max(1, height() / cellHeight_);
    const int cols = std::max(1, width() / cellWidth_);
    if (rows == engine_->rows() && cols == engine_->cols()) return;
    engine_->resize(rows, cols);
    if (pty_ && pty_->running()) pty_->resize({rows, cols});
    viewOffset_ = std::min(viewOffset_, static_cast<int>(engine_->scrollback().size()));
    if (onSizeChanged) onSizeChanged(cols, rows);
}

void TerminalHostView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateGrid();
}

// --- lines ---

std::int64_t TerminalHostView::firstLine() const { return static_cast<std::int64_t>(engine_->linesDropped()); }

std::int64_t TerminalHostView::topLine() const {
    return firstLine() + static_cast<std::int64_t>(engine_->scrollback().size()) - viewOffset_;
}

std::vector<TerminalHostView::DrawCell> TerminalHostView::lineCells(std::int64_t line, int first, int end) const {
    const int cols = engine_->cols();
    std::vector<DrawCell> out(static_cast<std::size_t>(cols));
    const auto& store = engine_->scrollback();
    const std::int64_t index = line - firstLine();
    if (index < 0) return out;
    if (index < static_cast<std::int64_t>(store.size())) {
        if (engine_->alternateScreenActive()) return out;
        const auto view = store.line(static_cast<std::size_t>(index));
        int x = 0;
        std::size_t offset = 0;
        for (const auto& run : view.runs) {
            const std::string_view bytes = view.text.substr(offset, run.bytes);
            offset += run.bytes;
            auto place = [&](char32_t ch, QString cluster) {
                if (x + run.width > cols) return;
                DrawCell& c = out[static_cast<std::size_t>(x)];
                c.ch = ch == U' ' ? 0 : ch;
                c.cluster = std::move(cluster);
                c.fg = run.fg, c.bg = run.bg, c.attrs = run.attrs, c.width = run.width;
                if (run.width == 2) {
                    DrawCell& t = out[static_cast<std::size_t>(x + 1)];
                    t = c;
                    t.tail = true, t.ch = 0, t.cluster.clear(), t.width = 1;
                }
                x += run.width;
            };
            if (run.cluster) {
                const QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
                place(text.isEmpty() ? 0 : text.toUcs4().front(), text);
            } else {
                for (char32_t cp : decodeUtf8(bytes)) place(cp, {});
            }
        }
        return out;
    }
    const int row = static_cast<int>(index - static_cast<std::int64_t>(store.size()));
    if (row >= engine_->rows()) return out;
    for (int x = std::max(first, 0), last = end < 0 ? cols : std::min(end, cols); x < last; ++x) {
        const TerminalCell& cell = engine_->cell(row, x);
        DrawCell& c = out[static_cast<std::size_t>(x)];
        c.fg = cell.fg, c.bg = cell.bg, c.attrs = cell.attrs, c.width = cell.width;
        if (cell.ch == TerminalCell::wideTail) {
            c.tail = true;
        } else if (cell.isCluster()) {
            c.cluster = QString::fromStdString(engine_->cellText(cell));
            c.ch = c.cluster.isEmpty() ? 0 : c.cluster.toUcs4().front();
        } else {
            c.ch = cell.ch == U' ' ? 0 : cell.ch;
        }
    }
    return out;
}

std::u32string TerminalHostView::lineChars(std::int64_t line) const {
    std::u32string out;
    for (const DrawCell& c : lineCells(line)) {
        if (c.tail) continue;
        if (!c.cluster.isEmpty()) {
            const QList<uint> ucs = c.cluster.toUcs4();
            out.append(ucs.begin(), ucs.end());
        } else {
            out.push_back(c.ch == 0 ? U' ' : c.ch);
        }
    }
    return out;
}

QColor TerminalHostView::colorOf(std::uint32_t value, bool fg) const {
    const TerminalColor color{value};
    if (color.isDefault()) return fg ? foreground_ : background_;
    if (color.isRgb()) return QColor(color.red(), color.green(), color.blue());
    const int i = color.index();
    if (i < 16) return ansi_[static_cast<std::size_t>(i)];
    if (i < 232) {
        static constexpr int levels[6] = {0, 95, 135, 175, 215, 255};
        const int n = i - 16;
        return QColor(levels[n / 36], levels[(n / 6) % 6], levels[n % 6]);
    }
    const int grey = 8 + 10 * (i - 232);
    return QColor(grey, grey, grey);
}

// --- painting ---

void TerminalHostView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const int rows = engine_->rows();
    const int cols = engine_->cols();
    const std::int64_t top = topLine();
    std::optional<std::pair<CellPosition, CellPosition>> sel = selection_;
    int currentFont = -1;
    QString run;
    // The painter clips to the region.
    painter.fillRect(event->rect(), background_);
    // Rectangle by rectangle of the region: the rows between two that changed are not laid out.
    for (const QRect& dirty : event->region()) {
        const int firstRow = std::max(0, dirty.top() / cellHeight_);
        const int endRow = std::min(rows, dirty.bottom() / cellHeight_ + 1);
        // Only the cells the dirty rectangle touches are laid out; the painter clips to it anyway.
        const int firstCol = std::clamp(dirty.left() / cellWidth_, 0, cols);
        const int endCol = std::clamp(dirty.right() / cellWidth_ + 1, 0, cols);
        for (int y = firstRow; y < endRow; ++y) {
            const std::int64_t line = top + y;
            // From the cell left of the first one: it may be the wide character the first one ends.
            const std::vector<DrawCell> cells = lineCells(line, firstCol - 1, endCol);
            const int py = y * cellHeight_;
            auto selected = [&](int x) {
                if (!sel) return false;
                const CellPosition p{line, x};
                return !(p < sel->first) && p < sel->second;
            };
            auto colours = [&](const DrawCell& c, int x) {
                QColor fg = colorOf(c.fg.value, true), bg = colorOf(c.bg.value, false);
                if (c.attrs & reverse) std::swap(fg, bg);
                if (selected(x)) bg = selectionColor_;
                return std::pair{fg, bg};
            };
            // From the first touched cell, or the wide character whose second half it is.
            const int startCol = firstCol > 0 && firstCol < cols && cells[static_cast<std::size_t>(firstCol)].tail ? firstCol - 1 : firstCol;
            // Backgrounds, by runs of one colour.
            for (int x = startCol; x < endCol;) {
                const QColor bg = colours(cells[static_cast<std::size_t>(x)], x).second;
                int end = x + 1;
                while (end < endCol && colours(cells[static_cast<std::size_t>(end)], end).second == bg) ++end;
                if (bg != background_) painter.fillRect(x * cellWidth_, py, (end - x) * cellWidth_, cellHeight_, bg);
                x = end;
            }
            // Text, by runs of equal colour and attributes.
            for (int x = startCol; x < endCol;) {
                const DrawCell& first = cells[static_cast<std::size_t>(x)];
                if (first.tail || (first.ch == 0 && first.cluster.isEmpty() && !(first.attrs & (underlineMask | strike)))) {
                    ++x;
                    continue;
                }
                const QColor fg = colours(first, x).first;
                const std::uint16_t attrs = first.attrs;
                run.clear();
                int end = x;
                int span = 0;
                const bool single = first.width == 2 || !first.cluster.isEmpty();
                if (single) {
                    run = first.cluster.isEmpty() ? QString::fromUcs4(&first.ch, 1) : first.cluster;
                    span = first.width;
                    end = x + 1;
                } else {
                    while (end < endCol) {
                        const DrawCell& c = cells[static_cast<std::size_t>(end)];
                        if (c.tail || c.width != 1 || !c.cluster.isEmpty() || c.attrs != attrs || colours(c, end).first != fg) break;
                        const char32_t ch = c.ch == 0 ? U' ' : c.ch;
                        if (ch < 0x10000) run.append(QChar(static_cast<char16_t>(ch)));
                        else run.append(QString::fromUcs4(&ch, 1));
                        ++end, ++span;
                    }
                    // The blanks at the end of a run show only the background, which is filled already:
                    // a line's empty rest is not laid out as text.
                    qsizetype shown = run.size();
                    while (shown > 0 && run[shown - 1] == QLatin1Char(' ')) --shown;
                    run.truncate(shown);
                }
                const int fontIndex = ((attrs & bold) ? 1 : 0) + ((attrs & italic) ? 2 : 0);
                if (fontIndex != currentFont) painter.setFont(styledFonts_[static_cast<std::size_t>(fontIndex)]), currentFont = fontIndex;
                painter.setPen(fg);
                const int px = x * cellWidth_;
                if (!run.isEmpty() && (single || fontIndex != 0 || !drawPlainGlyphs(painter, QPointF(px, py + ascent_), run)))
                    painter.drawText(QPointF(px, py + ascent_), run);
                if (attrs & underlineMask) painter.fillRect(px, py + ascent_ + 1, span * cellWidth_, 1, fg);
                if (attrs & strike) painter.fillRect(px, py + (cellHeight_ / 2), span * cellWidth_, 1, fg);
                x = std::max(end, x + 1);
            }
        }
    }
    // The cursor, on the screen's line, when the view shows the bottom.
    const auto cursor = engine_->cursor();
    if (cursor.visible && viewOffset_ == 0 && cursor.row < rows && cursor.col < cols) {
        // Over a wide character the cursor covers both of its columns.
        const TerminalCell& under = engine_->cell(cursor.row, cursor.col);
        const int span = under.width == 2 && cursor.col + 1 < cols ? 2 : 1;
        const QRect cell(cursor.col * cellWidth_, cursor.row * cellHeight_, span * cellWidth_, cellHeight_);
        if (!focused_) {
            painter.setPen(caret_);
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(cell.adjusted(0, 0, -1, -1));
        } else if (cursor.shape == terminal::CursorShape::underline) {
            painter.fillRect(cell.left(), cell.bottom() - 1, cell.width(), 2, caret_);
        } else if (cursor.shape == terminal::CursorShape::bar) {
            painter.fillRect(cell.left(), cell.top(), 2, cellHeight_, caret_);
        } else {
            painter.fillRect(cell, caret_);
            // The character of the cursor's own cell (the view shows the screen here), in the
            // background's colour; nothing over the right half of a wide character.
            QString text;
            if (under.isCluster()) text = QString::fromStdString(engine_->cellText(under));
            else if (under.ch != TerminalCell::wideTail && !isBlank(under.ch)) text = QString::fromUcs4(&under.ch, 1);
            if (!text.isEmpty()) {
                painter.setPen(background_);
                painter.setFont(font_);
                painter.drawText(QPointF(cell.left(), cell.top() + ascent_), text);
            }
        }
    }
}

// A run of narrow cells in the plain style as the font's own glyphs, one cell apart: what the text
// layout gives for it (every glyph advances by one cell), without shaping the run on every paint
// (most of a typed key's paint went there). False, and nothing drawn, when the font lacks a glyph
// of the run (the layout then finds another font for it) or the run holds a combining mark or a
// character of a script that the layout reorders or joins.
bool TerminalHostView::drawPlainGlyphs(QPainter& painter, QPointF origin, const QString& run) {
    if (!plainGlyphs_.isValid()) return false;
    const auto n = static_cast<int>(run.size());
    QList<quint32> glyphs(n);
    // Scripts from Hebrew on are ordered and joined by the layout, and so are runs with the
    // direction and joining controls of U+2000 to U+206F; the symbols and box drawing up to U+2BFF
    // are not.
    const auto asItStands = [](char16_t u) {
        return u < 0x0590 || (u >= 0x2010 && u < 0x2028) || (u >= 0x2030 && u < 0x2060) || (u >= 0x2070 && u < 0x2C00);
    };
    for (const QChar c : run)
        if (c.isSurrogate() || c.isMark() || !asItStands(c.unicode())) return false;
    int count = n;
    if (!plainGlyphs_.glyphIndexesForChars(run.constData(), n, glyphs.data(), &count) || count != n) return false;
    QList<QPointF> positions(n);
    for (int i = 0; i < n; ++i) {
        if (glyphs[i] == 0) return false;
        positions[i] = QPointF(static_cast<qreal>(i) * cellWidth_, 0);
    }
    QGlyphRun glyphRun;
    glyphRun.setRawFont(plainGlyphs_);
    glyphRun.setGlyphIndexes(glyphs);
    glyphRun.setPositions(positions);
    painter.drawGlyphRun(origin, glyphRun);
    return true;
}

// --- scrolling ---

void TerminalHostView::scrollLines(int delta) {
    if (engine_->alternateScreenActive()) return;
    const int most = static_cast<int>(engine_->scrollback().size());
    const int next = std::clamp(viewOffset_ + delta, 0, most);
    if (next == viewOffset_) return;
    viewOffset_ = next;
    repaintAll();
}

bool TerminalHostView::canScroll() const { return !engine_->alternateScreenActive() && engine_->scrollback().size() > 0; }

double TerminalHostView::scrollPosition() const {
    const auto most = engine_->scrollback().size();
    if (most == 0) return 1.0;
    return 1.0 - static_cast<double>(viewOffset_) / static_cast<double>(most);
}

void TerminalHostView::clearScrollback() {
    engine_->clearScrollback();
    viewOffset_ = 0;
    clearSelection();
    repaintAll();
}

// --- keys ---

bool TerminalHostView::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // Every key goes through the terminal's own routing: menu shortcuts never steal the
        // control characters the shell reads (Ctrl+C, Ctrl+V, Ctrl+Z, Ctrl+Q …).
        auto* key = static_cast<QKeyEvent*>(event);
        if (shellTakesKey(*key) || KeyTranslator::chord(*key)) {
            event->accept();
            return true;
        }
    }
    const bool handled = QWidget::event(event);
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) && onAppearanceChanged)
        onAppearanceChanged();
    return handled;
}

bool TerminalHostView::focusNextPrevChild(bool) { return false; }

bool TerminalHostView::shellTakesKey(const QKeyEvent& event) const {
    const auto mods = event.modifiers();
    // Super with Ctrl names an application chord (Ctrl+Super+T), never a control character.
    if ((mods & Qt::ControlModifier) && (mods & Qt::MetaModifier)) return false;
    if ((mods & Qt::ControlModifier) && !(mods & Qt::ShiftModifier)) return controlCharacter(event.key()).has_value();
    if (mods & Qt::ControlModifier) return controlCharacter(event.key()).has_value() && !(event.key() >= Qt::Key_A && event.key() <= Qt::Key_Z);
    return event.key() == Qt::Key_Tab || event.key() == Qt::Key_Backtab || namedKey(event.key()) || !event.text().isEmpty();
}

bool TerminalHostView::routeKey(QKeyEvent& event) {
    const auto chord = KeyTranslator::chord(event);
    if (!chord) return false;
    if (isRoutedChord && isRoutedChord(*chord) && onChord && onChord(*chord)) return true;
    if (chord->modifiers().contains(Modifier::command) && !shellTakesKey(event) && routesCommandChord &&
        routesCommandChord(*chord)) {
        if (!(menuPerformsKeyEquivalent && menuPerformsKeyEquivalent(event)) && onCommandChord) onCommandChord(*chord);
        return true;
    }
    return false;
}

void TerminalHostView::keyPressEvent(QKeyEvent* event) {
    if (const auto side = TerminalOptionKeys::altSide(event->key(), event->nativeVirtualKey(), event->nativeScanCode())) {
        (*side == TerminalOptionKeys::AltSide::left ? heldAlt_.left : heldAlt_.right) = true;
    }
    // Ctrl+Shift+C and Ctrl+Shift+V copy and paste, as in every terminal here: no command of the
    // key map on these chords acts while the terminal has the keyboard.
    const auto held = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    if (held == (Qt::ControlModifier | Qt::ShiftModifier) && (event->key() == Qt::Key_C || event->key() == Qt::Key_V)) {
        if (event->key() == Qt::Key_C) copySelection();
        else paste(QGuiApplication::clipboard()->text());
        event->accept();
        return;
    }
    if (routeKey(*event)) {
        event->accept();
        return;
    }
    wroteInput_ = false;
    sendKeyToShell(*event);
    if (wroteInput_) awaitEcho();
    event->accept();
}

// The echo of a typed key (the terminal's own, or the program's) mostly comes back within a few
// tens of microseconds. Looking for it that long before the event loop sleeps paints it at once:
// a thread that went to sleep first waits for the scheduler to run it again, which on a busy
// machine took longer than the echo itself (a median of 80 µs, often several hundred). The output
// waiting is counted (FIONREAD), which unlike poll() and read() never waits for the kernel's
// worker that hands the echo over.
void TerminalHostView::awaitEcho() {
    if (!pty_ || !readNotifier_ || !readNotifier_->isEnabled() || pty_->hasPendingInput()) return;
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(echoWaitUs);
    do {
        if (pty_->outputWaiting()) return readSlice();
    } while (std::chrono::steady_clock::now() < until);
}

void TerminalHostView::keyReleaseEvent(QKeyEvent* event) {
    if (const auto side = TerminalOptionKeys::altSide(event->key(), event->nativeVirtualKey(), event->nativeScanCode())) {
        (*side == TerminalOptionKeys::AltSide::left ? heldAlt_.left : heldAlt_.right) = false;
    }
    QWidget::keyReleaseEvent(event);
}

void TerminalHostView::sendKeyToShell(const QKeyEvent& event) {
    const int key = event.key();
    const auto mods = event.modifiers();
    const bool shift = mods & Qt::ShiftModifier;
    const bool ctrl = mods & Qt::ControlModifier;
    if (shift && !ctrl && (key == Qt::Key_PageUp || key == Qt::Key_PageDown)) {
        scrollLines((key == Qt::Key_PageUp ? 1 : -1) * std::max(1, engine_->rows() - 1));
        return;
    }
    if (ctrl && !shift && key == Qt::Key_Insert) return copySelection();
    if (shift && !ctrl && key == Qt::Key_Insert) return paste(QGuiApplication::clipboard()->text());
    if (const auto word = TerminalOptionKeys::wordKeyBytes(key, mods, engine_->kittyActive())) {
        send(std::string_view(reinterpret_cast<const char*>(word->data()), word->size()));
        return;
    }
    const bool meta = TerminalOptionKeys::sendsMeta(optionKey, mods, heldAlt_);
    if (ctrl) {
        if (const auto control = controlCharacter(key); control && (!shift || !(key >= Qt::Key_A && key <= Qt::Key_Z))) {
            std::string bytes;
            if (meta) bytes.push_back('\x1b');
            bytes.push_back(*control);
            send(bytes);
            return;
        }
    }
    if (const auto named = namedKey(key)) {
        const bool moved = showBottom();
        unsigned m = engineModifiers(mods, meta);
        if (key == Qt::Key_Backtab) m |= Mods::shift;
        engine_->sendKey(*named, m);
        if (moved) requestFrame();
        return;
    }
    if (ctrl && key >= Qt::Key_A && key <= Qt::Key_Z) {
        const bool moved = showBottom();
        engine_->sendCharacter(static_cast<char32_t>(U'a' + (key - Qt::Key_A)), engineModifiers(mods, meta));
        if (moved) requestFrame();
        return;
    }
    const QString text = event.text();
    if (text.isEmpty() || (text.size() == 1 && text[0].unicode() < 0x20)) return;
    std::string bytes = meta ? std::string("\x1b") : std::string();
    bytes += text.toStdString();
    send(bytes);
}

void TerminalHostView::inputMethodEvent(QInputMethodEvent* event) {
    if (!event->commitString().isEmpty()) send(event->commitString().toStdString());
    event->accept();
}

QVariant TerminalHostView::inputMethodQuery(Qt::InputMethodQuery query) const {
    if (query == Qt::ImCursorRectangle) {
        const auto c = engine_->cursor();
        return QRect(c.col * cellWidth_, c.row * cellHeight_, cellWidth_, cellHeight_);
    }
    if (query == Qt::ImFont) return font_;
    return QWidget::inputMethodQuery(query);
}

void TerminalHostView::focusInEvent(QFocusEvent* event) {
    focused_ = true;
    engine_->focusChanged(true);
    repaintAll();
    QWidget::focusInEvent(event);
}

void TerminalHostView::focusOutEvent(QFocusEvent* event) {
    focused_ = false;
    heldAlt_ = {};
    engine_->focusChanged(false);
    repaintAll();
    QWidget::focusOutEvent(event);
}

// --- mouse, selection, links ---

TerminalHostView::CellPosition TerminalHostView::cellAt(QPointF point) const {
    const int row = std::clamp(static_cast<int>(point.y()) / cellHeight_, 0, engine_->rows() - 1);
    const int col = std::clamp(static_cast<int>(std::lround(point.x() / cellWidth_)), 0, engine_->cols());
    return {topLine() + row, std::min(col, engine_->cols())};
}

void TerminalHostView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    const auto mods = event->modifiers();
    reportingMouse_ = engine_->mouseMode() != 0 && !(mods & Qt::ShiftModifier);
    const int row = std::clamp(static_cast<int>(event->position().y()) / cellHeight_, 0, engine_->rows() - 1);
    const int col = std::clamp(static_cast<int>(event->position().x()) / cellWidth_, 0, engine_->cols() - 1);
    if (reportingMouse_) {
        const int button = event->button() == Qt::LeftButton ? 1 : event->button() == Qt::MiddleButton ? 2 : 3;
        engine_->sendMouseMove(row, col, engineModifiers(mods, false));
        engine_->sendMouseButton(button, true, engineModifiers(mods, false));
        return;
    }
    if (event->button() == Qt::MiddleButton) return pastePrimary();
    if (event->button() != Qt::LeftButton) return;
    pressPoint_ = event->position().toPoint();
    dragged_ = false;
    const CellPosition at{topLine() + row, col};
    if (doubleClickTime_.isValid() && doubleClickTime_.elapsed() < QApplication::doubleClickInterval()) {
        doubleClickTime_.invalidate();
        selectWordOrLine(at, true);
        return;
    }
    clearSelection();
    selectionAnchor_ = cellAt(event->position());
    selecting_ = true;
}

void TerminalHostView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (reportingMouse_ || event->button() != Qt::LeftButton) return mousePressEvent(event);
    const int row = std::clamp(static_cast<int>(event->position().y()) / cellHeight_, 0, engine_->rows() - 1);
    const int col = std::clamp(static_cast<int>(event->position().x()) / cellWidth_, 0, engine_->cols() - 1);
    selectWordOrLine({topLine() + row, col}, false);
    doubleClickTime_.start();
}

void TerminalHostView::mouseMoveEvent(QMouseEvent* event) {
    if (reportingMouse_) {
        const int row = std::clamp(static_cast<int>(event->position().y()) / cellHeight_, 0, engine_->rows() - 1);
        const int col = std::clamp(static_cast<int>(event->position().x()) / cellWidth_, 0, engine_->cols() - 1);
        engine_->sendMouseMove(row, col, engineModifiers(event->modifiers(), false));
        return;
    }
    if (!selecting_ || !selectionAnchor_) return;
    if ((event->position().toPoint() - pressPoint_).manhattanLength() < QApplication::startDragDistance() && !dragged_) return;
    dragged_ = true;
    const CellPosition at = cellAt(event->position());
    const auto dragged = std::minmax(*selectionAnchor_, at);
    setSelection(dragged.first == dragged.second ? std::nullopt : std::optional(dragged));
}

void TerminalHostView::mouseReleaseEvent(QMouseEvent* event) {
    if (reportingMouse_) {
        const int button = event->button() == Qt::LeftButton ? 1 : event->button() == Qt::MiddleButton ? 2 : 3;
        engine_->sendMouseButton(button, false, engineModifiers(event->modifiers(), false));
        reportingMouse_ = false;
        return;
    }
    clickInProgress_ = Click{event->position().toPoint(), event->modifiers()};
    if (selecting_ && !dragged_ && event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier)) {
        // A Ctrl+click asks for the link under the pointer.
        const int row = std::clamp(static_cast<int>(event->position().y()) / cellHeight_, 0, engine_->rows() - 1);
        const int col = std::clamp(static_cast<int>(event->position().x()) / cellWidth_, 0, engine_->cols() - 1);
        std::vector<std::u32string> rows;
        for (int y = 0; y < engine_->rows(); ++y) rows.push_back(lineChars(topLine() + y));
        const std::string link = linkTextAt(rows, row, col);
        if (!link.empty()) requestLink(link);
    }
    clickInProgress_.reset();
    if (selecting_ && selection_ && QGuiApplication::clipboard()->supportsSelection())
        QGuiApplication::clipboard()->setText(QString::fromStdString(selectedText()), QClipboard::Selection);
    selecting_ = false;
}

void TerminalHostView::wheelEvent(QWheelEvent* event) {
    const int steps = event->angleDelta().y() / 40;  // three lines a notch
    if (steps == 0) return;
    if (engine_->mouseMode() != 0 && !(event->modifiers() & Qt::ShiftModifier)) {
        const int row = std::clamp(static_cast<int>(event->position().y()) / cellHeight_, 0, engine_->rows() - 1);
        const int col = std::clamp(static_cast<int>(event->position().x()) / cellWidth_, 0, engine_->cols() - 1);
        engine_->sendMouseMove(row, col);
        for (int i = 0; i < std::abs(steps) / 3 + 1; ++i) {
            engine_->sendMouseButton(steps > 0 ? 4 : 5, true);
            engine_->sendMouseButton(steps > 0 ? 4 : 5, false);
        }
        return;
    }
    scrollLines(steps);
    event->accept();
}

void TerminalHostView::selectWordOrLine(CellPosition at, bool line) {
    const std::u32string chars = lineChars(at.line);
    const int cols = static_cast<int>(chars.size());
    std::pair<CellPosition, CellPosition> chosen{CellPosition{at.line, 0}, CellPosition{at.line, cols}};
    if (!line) {
        int from = std::clamp(at.col, 0, std::max(0, cols - 1));
        if (from >= cols || isBlank(chars[static_cast<std::size_t>(from)])) return;
        int to = from;
        while (from > 0 && !isBlank(chars[static_cast<std::size_t>(from - 1)])) --from;
        while (to < cols && !isBlank(chars[static_cast<std::size_t>(to)])) ++to;
        chosen = {CellPosition{at.line, from}, CellPosition{at.line, to}};
    }
    setSelection(chosen);
    selecting_ = false;
    if (QGuiApplication::clipboard()->supportsSelection())
        QGuiApplication::clipboard()->setText(QString::fromStdString(selectedText()), QClipboard::Selection);
}

void TerminalHostView::selectRange(CellPosition from, CellPosition to) { setSelection(std::minmax(from, to)); }

void TerminalHostView::clearSelection() { setSelection(std::nullopt); }

// Paints again the cells of the shown rows that the new selection colours differently.
void TerminalHostView::setSelection(std::optional<std::pair<CellPosition, CellPosition>> selection) {
    if (selection == selection_) return;
    const int cols = engine_->cols();
    // The selected columns [first, end) of a line.
    const auto columns = [cols](const std::optional<std::pair<CellPosition, CellPosition>>& sel, std::int64_t line) {
        if (!sel || line < sel->first.line || line > sel->second.line) return std::pair{0, 0};
        const int first = line == sel->first.line ? std::clamp(sel->first.col, 0, cols) : 0;
        const int end = line == sel->second.line ? std::clamp(sel->second.col, 0, cols) : cols;
        return end > first ? std::pair{first, end} : std::pair{0, 0};
    };
    QRegion dirty;
    const std::int64_t top = topLine();
    for (int y = 0; y < engine_->rows(); ++y) {
        const auto [was0, was1] = columns(selection_, top + y);
        const auto [now0, now1] = columns(selection, top + y);
        if (was0 == now0 && was1 == now1) continue;
        if (was1 == 0) {
            dirty += cellsRect(y, now0, now1);
        } else if (now1 == 0) {
            dirty += cellsRect(y, was0, was1);
        } else {
            // Both select part of the row: what changed lies at either end.
            dirty += cellsRect(y, std::min(was0, now0), std::max(was0, now0));
            dirty += cellsRect(y, std::min(was1, now1), std::max(was1, now1));
        }
    }
    selection_ = std::move(selection);
    update(dirty);
}

std::string TerminalHostView::selectedText() const {
    if (!selection_) return {};
    std::u32string out;
    const auto [from, to] = *selection_;
    for (std::int64_t line = from.line; line <= to.line; ++line) {
        std::u32string chars = lineChars(line);
        const int begin = line == from.line ? from.col : 0;
        const int end = line == to.line ? std::min<int>(to.col, static_cast<int>(chars.size())) : static_cast<int>(chars.size());
        std::u32string part = begin < end ? chars.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)) : U"";
        const bool wraps = line != to.line && !chars.empty() && !isBlank(chars.back());
        if (!wraps)
            while (!part.empty() && isBlank(part.back())) part.pop_back();
        out += part;
        if (line != to.line && !wraps) out.push_back(U'\n');
    }
    return encodeUtf8(out);
}

void TerminalHostView::copySelection() {
    if (!selection_) return;
    QGuiApplication::clipboard()->setText(QString::fromStdString(selectedText()));
}

void TerminalHostView::pastePrimary() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard->supportsSelection()) paste(clipboard->text(QClipboard::Selection));
}

void TerminalHostView::contextMenuEvent(QContextMenuEvent* event) {
    if (engine_->mouseMode() != 0 && !(event->modifiers() & Qt::ShiftModifier)) return;
    // Shown without a loop of its own: jobs, timers and the key routing go on while it is open.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("zorv.terminal.contextMenu"));
    QAction* copy = menu->addAction(QStringLiteral("Kopieren"), this, [this] { copySelection(); });
    copy->setEnabled(hasSelection());
    QAction* insert = menu->addAction(QStringLiteral("Einsetzen"), this, [this] { paste(QGuiApplication::clipboard()->text()); });
    insert->setEnabled(!QGuiApplication::clipboard()->text().isEmpty());
    menu->popup(event->globalPos());
    event->accept();
}

void TerminalHostView::requestLink(const std::string& text) {
    if (!onOpenLink) {
        // Without the application's handler only web addresses open, in the desktop's browser.
        const QUrl url(QString::fromStdString(text));
        if (url.isValid() && !url.scheme().isEmpty() && url.scheme() != QLatin1String("file") && text.find("://") != std::string::npos)
            QDesktopServices::openUrl(url);
        return;
    }
    const Qt::KeyboardModifiers flags = clickInProgress_ ? clickInProgress_->flags : QGuiApplication::queryKeyboardModifiers();
    std::optional<int> row;
    if (clickInProgress_) row = clickedRow(clickInProgress_->point.y(), text);
    onOpenLink(text, flags, row);
}

int TerminalHostView::clickedRow(double y, const std::string& link) const {
    const int rows = engine_->rows();
    const double h = height();
    if (rows <= 0 || h <= 0) return 0;
    const int r = std::clamp(static_cast<int>(std::floor(y / cellHeight_)), 0, rows - 1);
    for (int candidate : {r, r - 1, r + 1}) {
        if (candidate < 0 || candidate >= rows) continue;
        std::u32string chars = lineChars(topLine() + candidate);
        while (!chars.empty() && isBlank(chars.back())) chars.pop_back();
        if (encodeUtf8(chars).find(link) != std::string::npos) return candidate;
    }
    return r;
}

std::string TerminalHostView::linkTextAt(const std::vector<std::u32string>& rows, int row, int col) {
    if (row < 0 || row >= static_cast<int>(rows.size())) return {};
    auto at = [&](int r, int c) -> char32_t {
        const auto& line = rows[static_cast<std::size_t>(r)];
        return c >= 0 && c < static_cast<int>(line.size()) ? line[static_cast<std::size_t>(c)] : U' ';
    };
    auto width = [&](int r) { return static_cast<int>(rows[static_cast<std::size_t>(r)].size()); };
    auto wrapsIntoNext = [&](int r) { return r + 1 < static_cast<int>(rows.size()) && width(r) > 0 && !isBlank(at(r, width(r) - 1)); };
    if (isBlank(at(row, col))) return {};
    // Back to the run's start, across rows that wrap into the next one.
    int r = row, c = col;
    while (true) {
        if (c > 0 && !isBlank(at(r, c - 1))) {
            --c;
        } else if (c == 0 && r > 0 && wrapsIntoNext(r - 1)) {
            --r, c = width(r) - 1;
        } else {
            break;
        }
    }
    std::u32string text;
    while (r < static_cast<int>(rows.size())) {
        while (c < width(r) && !isBlank(at(r, c))) text.push_back(at(r, c++));
        if (c >= width(r) && wrapsIntoNext(r)) {
            ++r, c = 0;
            continue;
        }
        break;
    }
    // Enclosing pairs and trailing punctuation.
    static constexpr std::pair<char32_t, char32_t> pairs[] = {{U'"', U'"'}, {U'\'', U'\''}, {U'(', U')'},
                                                              {U'[', U']'}, {U'{', U'}'},   {U'<', U'>'},
                                                              {U'`', U'`'}, {U'«', U'»'},   {U'„', U'“'}};
    bool changed = true;
    while (changed && !text.empty()) {
        changed = false;
        while (!text.empty() && (text.back() == U'.' || text.back() == U',' || text.back() == U';')) text.pop_back(), changed = true;
        for (auto [open, close] : pairs) {
            if (!text.empty() && text.front() == open) {
                text.erase(0, 1), changed = true;
                if (const auto end = text.find(close); end != std::u32string::npos) text.erase(end);
            } else if (!text.empty() && text.back() == close && text.find(open) == std::u32string::npos) {
                text.pop_back(), changed = true;
            }
        }
    }
    return encodeUtf8(text);
}

// --- drops ---

std::vector<filekitcore::FSPath> TerminalHostView::droppedPaths(const QMimeData& data) {
    std::vector<filekitcore::FSPath> out;
    if (!data.hasUrls()) return out;
    for (const QUrl& url : data.urls()) {
        if (!url.isLocalFile() || url.toLocalFile().isEmpty()) return {};
        out.push_back(filekitcore::FSPath::local(url.toLocalFile().toStdString()));
    }
    return out;
}

void TerminalHostView::dragEnterEvent(QDragEnterEvent* event) {
    if (acceptsDroppedPaths && event->mimeData() && !droppedPaths(*event->mimeData()).empty()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    event->ignore();
}

void TerminalHostView::dropEvent(QDropEvent* event) {
    const auto paths = acceptsDroppedPaths && event->mimeData() ? droppedPaths(*event->mimeData()) : std::vector<filekitcore::FSPath>{};
    if (paths.empty()) {
        event->ignore();
        return;
    }
    if (onDroppedPaths) onDroppedPaths(paths);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

}  // namespace zorvik::paneui
