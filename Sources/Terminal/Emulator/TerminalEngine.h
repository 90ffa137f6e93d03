#pragma once
// The terminal screen that the shell's output draws: libvterm's parser and state layer over our
// own cells (a ring of rows for the main screen, a grid for the alternate screen, the scroll-back
// store beneath), and the encoding of keys, pastes and mouse events for the program. One thread
// drives an engine.

#include "Terminal/Emulator/EscapeSequenceTracker.h"
#include "Terminal/Emulator/ScrollbackStore.h"
#include "Terminal/Emulator/TerminalCell.h"
#include "Terminal/Launch/TerminalLimits.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::terminal {

enum class TerminalKey {
    enter, tab, backspace, escape, up, down, left, right, insert, del, home, end, pageUp, pageDown,
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
};

namespace KeyModifiers {
inline constexpr unsigned none = 0;
inline constexpr unsigned shift = 1;
inline constexpr unsigned alt = 2;
inline constexpr unsigned ctrl = 4;
}  // namespace KeyModifiers

enum class CursorShape { block, underline, bar };

// The columns [first, end) of a screen row that changed; none when end <= first.
struct RowDamage {
    int first = 0;
    int end = 0;
    bool empty() const { return end <= first; }
    bool operator==(const RowDamage&) const = default;
};

struct TerminalCursor {
    int row = 0;
    int col = 0;
    bool visible = true;
    CursorShape shape = CursorShape::block;
    bool operator==(const TerminalCursor&) const = default;
};

class TerminalEngine {
public:
    using Bytes = std::span<const std::uint8_t>;

    TerminalEngine(int rows, int cols, std::size_t scrollbackLines = TerminalLimits::scrollbackLines);
    ~TerminalEngine();
    TerminalEngine(const TerminalEngine&) = delete;
    TerminalEngine& operator=(const TerminalEngine&) = delete;

    // Each chunk of the shell's output, before the emulator sees it.
    std::function<void(Bytes)> onBytes;
    // Each chunk on its way to the shell after the reply guard, except the owner's own sequences.
    std::function<void(Bytes)> onBytesToShell;
    // Where the chunks for the shell go (the pseudo-terminal's master).
    std::function<void(Bytes)> writeToShell;
    // The program switched screens; true when the alternate screen is now shown.
    std::function<void(bool)> onAlternateScreenChange;
    std::function<void(std::string_view)> onTitle;
    std::function<void()> onBell;

    // A chunk of the shell's output: onBytes, then the escape tracker, then the emulator.
    void consumeOutput(Bytes chunk);
    void consumeOutput(std::string_view chunk) { consumeOutput(asBytes(chunk)); }
    // Text drawn as if the program had printed it, without onBytes or the tracker.
    void feed(std::string_view text);
    // No reflow: rows keep their cells; growing takes rows back from the scroll-back, shrinking
    // pushes rows above the cursor into it.
    void resize(int rows, int cols);

    // Input for the program, each encoded as the program's modes ask.
    void sendKey(TerminalKey key, unsigned modifiers = KeyModifiers::none);
    void sendCharacter(char32_t ch, unsigned modifiers = KeyModifiers::none);
    // Bracketed when the program asked for it; the text cannot end the bracket early.
    void paste(std::string_view text);
    // Reported only while the program asked for mouse reports. Rows and columns from 0; buttons
    // 1 left, 2 middle, 3 right, 4 and 5 the wheel.
    void sendMouseMove(int row, int col, unsigned modifiers = KeyModifiers::none);
    void sendMouseButton(int button, bool pressed, unsigned modifiers = KeyModifiers::none);
    // Bytes as they are. Own sequences still reach the shell but not onBytesToShell.
    void sendBytes(std::string_view bytes, bool ownSequence = false);
    // Focus reports, sent only while the program asked for them.
    void focusChanged(bool focused);

    int rows() const;
    int cols() const;
    const TerminalCell& cell(int row, int col) const;
    // The code points of a cell as UTF-8 (empty for a blank or the right half of a wide cell).
    std::string cellText(const TerminalCell& cell) const;
    // The row's characters with trailing blanks trimmed.
    std::string rowText(int row) const;
    TerminalCursor cursor() const;
    bool alternateScreenActive() const;
    const ScrollbackStore& scrollback() const;
    // The cells of the shown screen that changed since the damage was last cleared, one entry
    // per row (a screen switch, a resize or a scroll of the whole screen damages every cell).
    // The cursor is not part of it.
    const std::vector<RowDamage>& damage() const;
    bool damaged() const;
    void clearDamage();
    std::uint64_t linesDropped() const { return scrollback().droppedLines(); }
    // The row of the scroll-back where the screen begins (the lines above it).
    int firstDisplayedRow() const { return static_cast<int>(scrollback().size()); }
    void clearScrollback();
    const std::string& title() const;
    int mouseMode() const;  // 0 none, 1 clicks, 2 drags, 3 all motion

    // Whether the scroll region covers the whole screen and the margins all columns; false when
    // the record cannot tell.
    bool regionIsFullScreen() const;
    bool marginsAreFull() const;
    // The progressive keyboard protocol is not supported.
    bool kittyActive() const { return false; }
    const EscapeSequenceTracker& escapeTracker() const;

    // The bytes of a text, for the byte interfaces above.
    static Bytes asBytes(std::string_view s) {
        return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
    }

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace zorvik::terminal
