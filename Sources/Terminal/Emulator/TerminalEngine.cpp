#include "Terminal/Emulator/TerminalEngine.h"

#include "Terminal/Emulator/EmulatorReplyGuard.h"

#include "FileKitCore/Text/UnicodeText.h"

#include <vterm.h>

#include <algorithm>
#include <cstddef>
#include <charconv>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace zorvik::terminal {

namespace {

// libvterm 0.1.4 keeps 16 arguments of a control sequence and writes past them when more come;
// separators beyond that (and the digits after them) never reach it.
constexpr int maxControlSequenceArguments = 16;

// A cell holds at most this many code points (a base and its combining marks); more are dropped.
constexpr std::size_t maxCodePointsPerCell = 6;
// Distinct characters with combining marks kept per engine; later ones keep only their base.
constexpr std::size_t maxClusters = 1 << 16;

// The code points of UTF-8 that this engine wrote itself (always well formed).
std::u32string decodeOwnUTF8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        char32_t c = b;
        std::size_t n = 1;
        if (b >= 0xF0) c = b & 0x07, n = 4;
        else if (b >= 0xE0) c = b & 0x0F, n = 3;
        else if (b >= 0xC0) c = b & 0x1F, n = 2;
        for (std::size_t k = 1; k < n && i + k < text.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(c);
        i += n;
    }
    return out;
}

TerminalColor colorOf(const VTermColor& c, bool foreground) {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return {};
    if (VTERM_COLOR_IS_INDEXED(&c)) return TerminalColor::indexed(c.indexed.idx);
    return TerminalColor::rgb(c.rgb.red, c.rgb.green, c.rgb.blue);
}

VTermModifier vtermModifiers(unsigned m) { return static_cast<VTermModifier>(m & VTERM_ALL_MODS_MASK); }

// A screen: rows of cells in one block, the first row at `top` (a scroll by a whole screen's
// width turns the ring by one row).
struct Grid {
    int rows = 0;
    int cols = 0;
    int top = 0;
    std::vector<TerminalCell> cells;
    // Per row as stored: no cell at or past this column was written since the row was last
    // blanked (an upper bound, so that trimming a row need not look at every column).
    std::vector<int> used;

    void reset(int r, int c, const TerminalCell& blank) {
        rows = r, cols = c, top = 0;
        cells.assign(static_cast<std::size_t>(r) * static_cast<std::size_t>(c), blank);
        used.assign(static_cast<std::size_t>(r), 0);
    }
    // Where screen row r is stored. A subtraction rather than a remainder: the division's latency
    // lay on the way of every glyph written.
    std::size_t stored(int r) const {
        const int s = top + r;
        return static_cast<std::size_t>(s < rows ? s : s - rows < rows ? s - rows : s % rows);
    }
    int& usedOf(int r) { return used[stored(r)]; }
    int usedOf(int r) const { return used[stored(r)]; }
    void markUsed(int r, int end) {
        int& u = usedOf(r);
        u = std::max(u, std::min(end, cols));
    }
    TerminalCell* row(int r) { return cells.data() + stored(r) * static_cast<std::size_t>(cols); }
    const TerminalCell* row(int r) const { return cells.data() + stored(r) * static_cast<std::size_t>(cols); }
};

}  // namespace

struct TerminalEngine::Impl {
    TerminalEngine& owner;
    VTerm* vt = nullptr;
    VTermState* state = nullptr;
    Grid main;
    Grid alternate;
    bool altActive = false;
    ScrollbackStore scrollback;
    EscapeSequenceTracker tracker;
    TerminalCursor cursor;
    TerminalCell pen;  // colours and attributes of what is written now
    // What changed on the shown screen since the owner cleared it (see damage()).
    std::vector<RowDamage> damageRows;
    bool anyDamage = false;
    bool wholeDamage = false;
    std::string title;
    int mouse = 0;
    bool ownSequence = false;
    std::vector<std::u32string> clusters;
    std::unordered_map<std::u32string, std::uint32_t> clusterIds;
    // Where the output stream stands for the argument limit: outside, after ESC, inside a
    // control sequence with this many separators.
    // Also where a status-string request (DCS "$q") stands: libvterm 0.1.4 crashes on a request
    // it does not know, so the request is held until its end and replaced by CAN (which ends the
    // string unanswered) unless libvterm knows it.
    // Also the screen alignment test (ESC # 8), which writes glyphs but leaves the character a
    // repetition repeats as it was.
    enum class Limit { ground, escape, alignment, controlSequence, deviceControl, heldRequest, heldEscape } limit = Limit::ground;
    int separators = 0;
    std::string held;

    static bool knownStatusRequest(std::string_view request) {
        return request.empty() || request == "m" || request == "r" || request == "s" || request == " q" || request == "\"q";
    }

    // Writes the chunk into libvterm, leaving out the arguments it cannot hold.
    void write(Bytes chunk) {
        const auto* data = reinterpret_cast<const char*>(chunk.data());
        std::size_t from = 0;
        // Where the last ESC of this chunk stands (the chunk's size: none in it).
        std::size_t escapeAt = chunk.size();
        auto pass = [&](std::string_view bytes) {
            if (!bytes.empty()) feedEmulator(bytes.data(), bytes.size());
        };
        for (std::size_t i = 0; i < chunk.size(); ++i) {
            if (limit == Limit::ground) {
                // Plain text passes as it is: only an ESC starts something to look at.
                const void* next = std::memchr(chunk.data() + i, 0x1B, chunk.size() - i);
                if (!next) break;
                i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(next) - chunk.data());
            }
            const std::uint8_t b = chunk[i];
            if (limit == Limit::heldRequest || limit == Limit::heldEscape) {
                if (limit == Limit::heldEscape) {
                    if (b == '\\') {
                        pass(knownStatusRequest(held) ? held + "\x1b\\" : std::string("\x18"));
                        held.clear();
                        limit = Limit::ground;
                        from = i + 1;
                        continue;
                    }
                    // ESC and something else: the string ends unanswered, the ESC goes on.
                    pass("\x18\x1b");
                    held.clear();
                    from = i;
                    limit = Limit::escape;
                } else if (b == 0x1B) {
                    limit = Limit::heldEscape;
                    from = i + 1;
                    continue;
                } else if (b == 0x18 || b == 0x1A) {
                    held.clear();
                    limit = Limit::ground;
                    from = i;
                    continue;
                } else {
                    if (held.size() < 64) held.push_back(static_cast<char>(b));
                    else held = "\x7f";  // long: certainly not a request libvterm knows
                    from = i + 1;
                    continue;
                }
            }
            if (b == 0x1B) {
                limit = Limit::escape;
                escapeAt = i;
                continue;
            }
            switch (limit) {
            case Limit::ground: break;
            case Limit::heldRequest:
            case Limit::heldEscape: break;
            case Limit::escape:
                if (b == '[') {
                    limit = Limit::controlSequence;
                    separators = 0;
                } else if (b == 'P') {
                    limit = Limit::deviceControl;
                    held.clear();
                } else if (b == '#') {
                    limit = Limit::alignment;
                } else if (b >= 0x20) {
                    limit = Limit::ground;
                }
                break;
            case Limit::alignment:
                if (b == '8') {
                    // libvterm fills the screen through the glyph callback, but a repetition after
                    // it still repeats the character before it: the width of that one stands.
                    const std::size_t start = escapeAt < chunk.size() && escapeAt >= from ? escapeAt : from;
                    if (start > from) feedEmulator(data + from, start - from);
                    const int kept = lastGlyphWidth;
                    feedEmulator(data + start, i + 1 - start);
                    lastGlyphWidth = kept;
                    from = i + 1;
                }
                limit = Limit::ground;
                break;
            case Limit::deviceControl:
                // The first two bytes tell a status request from any other string.
                held.push_back(static_cast<char>(b));
                if (b == 0x18 || b == 0x1A) {
                    limit = Limit::ground;
                } else if (held.size() == 2) {
                    if (held == "$q") {
                        pass(std::string_view(data + from, i + 1 - from));
                        from = i + 1;
                        limit = Limit::heldRequest;
                    } else {
                        limit = Limit::ground;
                    }
                    held.clear();
                }
                break;
            case Limit::controlSequence:
                if (b == 'b') {
                    // A repetition of the last character: libvterm 0.1.4 loops forever when that
                    // character took no columns (none written yet, or a lone combining mark). What
                    // came before goes first, so that the last character is known; the sequence
                    // is cancelled then.
                    if (i > from) feedEmulator(data + from, i - from);
                    from = i;
                    if (lastGlyphWidth == 0) {
                        feedEmulator("\x18", 1);
                        from = i + 1;
                    }
                    limit = Limit::ground;
                } else if (b == 0x18 || b == 0x1A || (b >= 0x40 && b <= 0x7E)) {
                    limit = Limit::ground;
                } else if (b >= 0x30 && b <= 0x3F && separators >= maxControlSequenceArguments - 1 &&
                           (separators >= maxControlSequenceArguments || b == ';' || b == ':')) {
                    // The 17th argument and everything after it in this sequence.
                    separators = maxControlSequenceArguments;
                    if (i > from) feedEmulator(data + from, i - from);
                    from = i + 1;
                } else if (b == ';' || b == ':') {
                    ++separators;
                }
                break;
            }
        }
        if (chunk.size() > from) pass(std::string_view(data + from, chunk.size() - from));
    }

    // Plain text without libvterm's per-character work. Printable ASCII between control bytes is
    // written into the cells here when libvterm would write the same: its first byte goes through
    // libvterm, which tells by the cursor whether it was printed as text (the parser stands on
    // text then, outside any sequence, and the cursor did not wrap); the bytes after it up to the
    // last one are written here in the pen's colours, libvterm's cursor is moved over them with a
    // cursor-forward sequence, and the last byte goes through libvterm again (so that a wrap
    // pending at the right edge and a combining mark that follows come out as libvterm does them).
    // What libvterm does not expose is followed here from the same bytes, erring towards libvterm:
    // the character sets (only while the set shifted in is certainly ASCII), insert mode, and
    // whether left and right margins were ever allowed; double-width rows are asked for.
    enum class Scan : std::uint8_t { ground, escape, designation, controlSequence, string, stringEscape };
    Scan scan = Scan::ground;
    std::uint8_t shiftedSet = 0;        // the set GL shows: 0 to 3
    std::uint8_t plainSets = 0x0F;      // bit n: set n maps ASCII to itself
    std::uint8_t designatedSet = 0;
    bool designationMayBePlain = false;  // a 94-character set with no intermediate bytes so far
    bool insertMode = false;
    bool controlSequencePrivate = false;
    bool controlSequenceHasFour = false;
    int controlSequenceNumber = 0;
    // Runs shorter than this go through libvterm: the probe and the cursor move cost about as
    // much as a few characters.
    static constexpr std::size_t shortcutMinimum = 8;

    void scanSequenceByte(std::uint8_t b) {
        switch (scan) {
        case Scan::ground:
            if (b == 0x1B) scan = Scan::escape;
            else if (b == 0x0E) shiftedSet = 1;
            else if (b == 0x0F) shiftedSet = 0;
            return;
        case Scan::escape:
            if (b == '(' || b == ')' || b == '*' || b == '+') {
                designatedSet = static_cast<std::uint8_t>(b == '(' ? 0 : b == ')' ? 1 : b == '*' ? 2 : 3);
                designationMayBePlain = true;
                scan = Scan::designation;
            } else if (b == '-' || b == '.' || b == '/') {
                designatedSet = static_cast<std::uint8_t>(b == '-' ? 1 : b == '.' ? 2 : 3);
                designationMayBePlain = false;
                plainSets &= static_cast<std::uint8_t>(~(1u << designatedSet));
                scan = Scan::designation;
            } else if (b == '[') {
                controlSequencePrivate = false;
                controlSequenceHasFour = false;
                controlSequenceNumber = 0;
                scan = Scan::controlSequence;
            } else if (b == ']' || b == 'P' || b == '_' || b == '^' || b == 'X') {
                scan = Scan::string;
            } else if (b == 'c') {
                plainSets = 0x0F, shiftedSet = 0, insertMode = false;
                scan = Scan::ground;
            } else if (b == 'n' || b == 'o') {
                shiftedSet = b == 'n' ? 2 : 3;
                scan = Scan::ground;
            } else if (b == 0x1B) {
            } else if (b >= 0x20 && b <= 0x2F) {
                // Another intermediate byte: a sequence this record does not read.
                plainSets = 0;
                designationMayBePlain = false;
                scan = Scan::designation;
            } else if (b >= 0x20 || b == 0x18 || b == 0x1A) {
                scan = Scan::ground;
            }
            return;
        case Scan::designation:
            if (b == 0x1B) {
                scan = Scan::escape;
            } else if (b >= 0x30 && b <= 0x7E) {
                if (b == 'B' && designationMayBePlain) plainSets |= static_cast<std::uint8_t>(1u << designatedSet);
                else plainSets &= static_cast<std::uint8_t>(~(1u << designatedSet));
                scan = Scan::ground;
            } else if (b >= 0x20 && b <= 0x2F) {
                designationMayBePlain = false;
                plainSets &= static_cast<std::uint8_t>(~(1u << designatedSet));
            } else if (b == 0x18 || b == 0x1A) {
                scan = Scan::ground;
            }
            return;
        case Scan::controlSequence:
            if (b == 0x1B) {
                scan = Scan::escape;
            } else if (b >= '0' && b <= '9') {
                controlSequenceNumber = std::min(controlSequenceNumber * 10 + (b - '0'), 100000);
            } else if (b == ';' || b == ':') {
                controlSequenceHasFour |= controlSequenceNumber == 4;
                controlSequenceNumber = 0;
            } else if (b >= 0x3C && b <= 0x3F) {
                controlSequencePrivate = true;
            } else if (b >= 0x40 && b <= 0x7E) {
                controlSequenceHasFour |= controlSequenceNumber == 4;
                if (!controlSequencePrivate && controlSequenceHasFour && (b == 'h' || b == 'l')) insertMode = b == 'h';
                scan = Scan::ground;
            } else if (b == 0x18 || b == 0x1A) {
                scan = Scan::ground;
            } else if (b >= 0x20 && b <= 0x2F) {
                // An intermediate byte: not the plain mode sequence.
                controlSequencePrivate = true;
            }
            return;
        case Scan::string:
            if (b == 0x1B) scan = Scan::stringEscape;
            else if (b == 0x07 || b == 0x18 || b == 0x1A) scan = Scan::ground;
            return;
        case Scan::stringEscape:
            // The string terminator, or an escape sequence that ends the string.
            scan = Scan::escape;
            scanSequenceByte(b);
            return;
        }
    }

    // The bytes as libvterm would take them, plain runs written here where that is the same.
    void feedEmulator(const char* data, std::size_t size) {
        std::size_t from = 0;  // the first byte not yet given to libvterm
        std::size_t i = 0;
        while (i < size) {
            const auto b = static_cast<std::uint8_t>(data[i]);
            if (scan != Scan::ground || b < 0x20 || b > 0x7E) {
                scanSequenceByte(b);
                ++i;
                continue;
            }
            std::size_t end = i + 1;
            while (end < size && static_cast<std::uint8_t>(static_cast<std::uint8_t>(data[end]) - 0x20) < 0x5F) ++end;
            if (end - i >= shortcutMinimum && (plainSets & (1u << shiftedSet)) != 0 && !insertMode &&
                !tracker.marginModeWasOn) {
                if (i > from) vterm_input_write(vt, data + from, i - from);
                from = i + writePlainRun(data + i, end - i);
            }
            i = end;
        }
        if (size > from) vterm_input_write(vt, data + from, size - from);
    }

    // Writes a run of printable ASCII (see above); how many of its bytes went to the screen or to
    // libvterm, the rest still to be given to it.
    std::size_t writePlainRun(const char* run, std::size_t length) {
        VTermPos before, after;
        vterm_state_get_cursorpos(state, &before);
        const std::uint64_t editsBefore = edits;
        vterm_input_write(vt, run, 1);
        vterm_state_get_cursorpos(state, &after);
        Grid& g = grid();
        if (edits != editsBefore || after.row != before.row || after.col != before.col + 1 || after.row < 0 ||
            after.row >= g.rows)
            return 1;
        const VTermLineInfo* line = vterm_state_get_lineinfo(state, after.row);
        if (line && line->doublewidth) return 1;
        // The bytes written here land from the cursor on; the one after them must still fit the
        // row, so that libvterm, not this, decides what happens at its right edge.
        const int room = g.cols - 1 - after.col;
        const int fits = static_cast<int>(std::min<std::size_t>(length - 2, static_cast<std::size_t>(std::max(room, 0))));
        if (fits < static_cast<int>(shortcutMinimum) - 2) return 1;
        const std::size_t stored = g.stored(after.row);
        TerminalCell* row = g.cells.data() + stored * static_cast<std::size_t>(g.cols) + after.col;
        TerminalCell c = pen;
        c.width = 1;
        // Up to a cell that is half of a wide character: libvterm writes from there on.
        int count = 0;
        for (; count < fits && row[count].ch != TerminalCell::wideTail && row[count].width != 2; ++count) {
            c.ch = static_cast<unsigned char>(run[1 + count]);
            row[count] = c;
        }
        if (count == 0) return 1;
        int& used = g.used[stored];
        used = std::max(used, std::min(after.col + count + 1, g.cols));
        damage(after.row, after.col, after.col + count);
        // The cursor over them: CSI count C.
        char forward[16] = "\x1b[";
        char* at = std::to_chars(forward + 2, forward + sizeof forward - 1, count).ptr;
        *at++ = 'C';
        vterm_input_write(vt, forward, static_cast<std::size_t>(at - forward));
        return 1 + static_cast<std::size_t>(count);
    }
    // The columns of the last glyph libvterm wrote (0 before the first).
    int lastGlyphWidth = 0;
    // Counts the callbacks that change cells other than by a glyph (the sign of insert mode in a
    // probe).
    std::uint64_t edits = 0;

    // Scratch for converting rows.
    std::string lineText;
    std::vector<ScrollbackStore::Run> lineRuns;

    Impl(TerminalEngine& o, int rows, int cols, std::size_t scrollbackLines) : owner(o), scrollback(scrollbackLines) {
        rows = std::max(rows, 1);
        cols = std::max(cols, 1);
        vt = vterm_new(rows, cols);
        vterm_set_utf8(vt, 1);
        state = vterm_obtain_state(vt);
        main.reset(rows, cols, TerminalCell{});
        alternate.reset(rows, cols, TerminalCell{});
        static const VTermStateCallbacks callbacks = {
            .putglyph = &Impl::putglyph,
            .movecursor = &Impl::movecursor,
            .scrollrect = &Impl::scrollrect,
            .moverect = &Impl::moverect,
            .erase = &Impl::erase,
            .initpen = &Impl::initpen,
            .setpenattr = &Impl::setpenattr,
            .settermprop = &Impl::settermprop,
            .bell = &Impl::bell,
            .resize = &Impl::resizeCallback,
            .setlineinfo = nullptr,
        };
        vterm_state_set_callbacks(state, &callbacks, this);
        vterm_output_set_callback(vt, &Impl::output, this);
        vterm_state_reset(state, 1);
    }
    ~Impl() { vterm_free(vt); }

    Grid& grid() { return altActive ? alternate : main; }
    const Grid& grid() const { return altActive ? alternate : main; }

    void damage(int row, int first, int end) {
        if (wholeDamage) return;
        const Grid& g = grid();
        if (row < 0 || row >= g.rows) return;
        first = std::max(first, 0), end = std::min(end, g.cols);
        if (end <= first) return;
        if (damageRows.size() != static_cast<std::size_t>(g.rows)) damageRows.resize(static_cast<std::size_t>(g.rows));
        RowDamage& d = damageRows[static_cast<std::size_t>(row)];
        if (d.empty()) d = {first, end};
        else d.first = std::min(d.first, first), d.end = std::max(d.end, end);
        anyDamage = true;
    }
    void damageAll() {
        const Grid& g = grid();
        damageRows.assign(static_cast<std::size_t>(g.rows), RowDamage{0, g.cols});
        anyDamage = wholeDamage = true;
    }
    void clearDamage() {
        if (anyDamage) damageRows.assign(static_cast<std::size_t>(grid().rows), RowDamage{});
        anyDamage = wholeDamage = false;
    }
    TerminalCell blank() const {
        TerminalCell c;
        c.bg = pen.bg;
        c.fg = pen.fg;
        return c;
    }

    // A row of blank cells, copied rather than filled cell by cell (the fill of a 16-byte cell
    // does not vectorise and cost most of a scrolled line).
    std::vector<TerminalCell> blankRow;
    void fillBlank(TerminalCell* dest, int n, const TerminalCell& b) {
        if (n <= 0) return;
        if (blankRow.size() < static_cast<std::size_t>(n) || blankRow.front() != b) blankRow.assign(static_cast<std::size_t>(std::max(n, main.cols)), b);
        std::memcpy(static_cast<void*>(dest), blankRow.data(), static_cast<std::size_t>(n) * sizeof(TerminalCell));
    }

    // Input on its way to the shell.
    void toShell(Bytes chunk) {
        const std::vector<std::uint8_t> guarded = EmulatorReplyGuard::neutralized(chunk);
        const Bytes out(guarded.data(), guarded.size());
        if (!ownSequence && owner.onBytesToShell) owner.onBytesToShell(out);
        if (owner.writeToShell) owner.writeToShell(out);
    }
    static void output(const char* s, std::size_t len, void* user) {
        static_cast<Impl*>(user)->toShell(Bytes(reinterpret_cast<const std::uint8_t*>(s), len));
    }

    char32_t intern(const std::uint32_t* chars, std::size_t n) {
        if (n == 1) return chars[0];
        std::u32string key(chars, chars + n);
        if (auto it = clusterIds.find(key); it != clusterIds.end()) return TerminalCell::clusterFlag | it->second;
        if (clusters.size() >= maxClusters) return chars[0];
        const auto id = static_cast<std::uint32_t>(clusters.size());
        clusters.push_back(key);
        clusterIds.emplace(std::move(key), id);
        return TerminalCell::clusterFlag | id;
    }

    // Clears the half of a wide character that a write at (row, col) leaves behind.
    void breakWide(TerminalCell* row, int cols, int col) {
        if (row[col].ch == TerminalCell::wideTail && col > 0) {
            row[col - 1].ch = 0, row[col - 1].width = 1;
        } else if (row[col].width == 2 && col + 1 < cols && row[col + 1].ch == TerminalCell::wideTail) {
            row[col + 1].ch = 0, row[col + 1].width = 1;
        }
    }

    static int putglyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
        auto& self = *static_cast<Impl*>(user);
        Grid& g = self.grid();
        self.lastGlyphWidth = info->width;
        if (pos.row < 0 || pos.row >= g.rows || pos.col < 0 || pos.col >= g.cols) return 1;
        // Most glyphs are one narrow code point over a narrow cell: written here, the rest below.
        const std::size_t stored = g.stored(pos.row);
        TerminalCell& cell = g.cells[stored * static_cast<std::size_t>(g.cols) + static_cast<std::size_t>(pos.col)];
        if (info->chars[0] != 0 && info->chars[1] == 0 && info->width != 2 && cell.ch != TerminalCell::wideTail && cell.width != 2) {
            cell = self.pen;
            cell.ch = info->chars[0];
            cell.width = 1;
            int& used = g.used[stored];
            if (used < pos.col + 2) used = std::min(pos.col + 2, g.cols);
            self.damage(pos.row, pos.col, pos.col + 1);
            return 1;
        }
        self.putComposedGlyph(g, stored, info, pos);
        return 1;
    }

    // A glyph with combining marks, a wide one, or one over half of a wide character.
    [[gnu::noinline]] void putComposedGlyph(Grid& g, std::size_t stored, const VTermGlyphInfo* info, VTermPos pos) {
        std::size_t n = 0;
        while (info->chars[n] != 0 && n < maxCodePointsPerCell) ++n;
        TerminalCell* row = g.cells.data() + stored * static_cast<std::size_t>(g.cols);
        // The cell, the halves of wide characters it breaks on either side, and its own right half.
        damage(pos.row, pos.col - 1, pos.col + 3);
        breakWide(row, g.cols, pos.col);
        TerminalCell c = pen;
        c.ch = n == 0 ? 0 : n == 1 ? info->chars[0] : intern(info->chars, n);
        c.width = info->width == 2 && pos.col + 1 < g.cols ? 2 : 1;
        row[pos.col] = c;
        int& used = g.used[stored];
        used = std::max(used, std::min(pos.col + 2, g.cols));
        if (c.width == 2) {
            breakWide(row, g.cols, pos.col + 1);
            TerminalCell tail = c;
            tail.ch = TerminalCell::wideTail;
            tail.width = 1;
            row[pos.col + 1] = tail;
        }
    }

    static int movecursor(VTermPos pos, VTermPos, int visible, void* user) {
        auto& self = *static_cast<Impl*>(user);
        self.cursor.row = pos.row;
        self.cursor.col = pos.col;
        self.cursor.visible = visible != 0;
        return 1;
    }

    void eraseRect(Grid& g, VTermRect r) {
        const TerminalCell b = blank();
        r.start_row = std::max(r.start_row, 0), r.end_row = std::min(r.end_row, g.rows);
        r.start_col = std::max(r.start_col, 0), r.end_col = std::min(r.end_col, g.cols);
        for (int y = r.start_row; y < r.end_row; ++y) {
            TerminalCell* row = g.row(y);
            damage(y, r.start_col - 1, r.end_col + 1);
            if (r.start_col < r.end_col) {
                breakWide(row, g.cols, r.start_col);
                breakWide(row, g.cols, r.end_col - 1);
            }
            fillBlank(row + r.start_col, r.end_col - r.start_col, b);
            if (b == TerminalCell{} && r.start_col == 0 && r.end_col == g.cols) g.usedOf(y) = 0;
            else if (b != TerminalCell{}) g.markUsed(y, r.end_col);
        }
    }

    static int erase(VTermRect rect, int, void* user) {
        auto& self = *static_cast<Impl*>(user);
        ++self.edits;
        self.eraseRect(self.grid(), rect);
        return 1;
    }

    void moveRect(Grid& g, VTermRect dest, VTermRect src) {
        const int height = src.end_row - src.start_row;
        const int width = src.end_col - src.start_col;
        if (height <= 0 || width <= 0) return;
        auto copyRow = [&](int y) {
            TerminalCell* d = g.row(dest.start_row + y) + dest.start_col;
            const TerminalCell* s = g.row(src.start_row + y) + src.start_col;
            std::memmove(static_cast<void*>(d), s, static_cast<std::size_t>(width) * sizeof(TerminalCell));
        };
        for (int y = 0; y < height; ++y) {
            g.markUsed(dest.start_row + y, dest.end_col);
            damage(dest.start_row + y, dest.start_col, dest.end_col);
        }
        if (dest.start_row < src.start_row)
            for (int y = 0; y < height; ++y) copyRow(y);
        else
            for (int y = height - 1; y >= 0; --y) copyRow(y);
    }

    static int moverect(VTermRect dest, VTermRect src, void* user) {
        auto& self = *static_cast<Impl*>(user);
        ++self.edits;
        self.moveRect(self.grid(), dest, src);
        return 1;
    }

    static int scrollrect(VTermRect rect, int downward, int rightward, void* user) {
        auto& self = *static_cast<Impl*>(user);
        ++self.edits;
        Grid& g = self.grid();
        const bool wholeScreen = rect.start_row == 0 && rect.end_row == g.rows && rect.start_col == 0 && rect.end_col == g.cols;
        if (wholeScreen && rightward == 0 && downward > 0) {
            // Lines leave the top: the ring turns, the main screen's lines go to the scroll-back.
            const int n = std::min(downward, g.rows);
            self.damageAll();
            const TerminalCell b = self.blank();
            for (int i = 0; i < n; ++i) {
                TerminalCell* row = g.row(0);
                int& used = g.usedOf(0);
                if (!self.altActive) self.pushToScrollback(row, used);
                // Past its used columns a row holds untouched cells already.
                self.fillBlank(row, b == TerminalCell{} ? used : g.cols, b);
                used = b == TerminalCell{} ? 0 : g.cols;
                g.top = (g.top + 1) % g.rows;
            }
            return 1;
        }
        const int height = rect.end_row - rect.start_row;
        const int width = rect.end_col - rect.start_col;
        if (std::abs(downward) >= height || std::abs(rightward) >= width) {
            self.eraseRect(g, rect);
            return 1;
        }
        VTermRect src = rect, dest = rect;
        if (downward > 0) src.start_row += downward, dest.end_row -= downward;
        else if (downward < 0) dest.start_row -= downward, src.end_row += downward;
        if (rightward > 0) src.start_col += rightward, dest.end_col -= rightward;
        else if (rightward < 0) dest.start_col -= rightward, src.end_col += rightward;
        self.moveRect(g, dest, src);
        // What the move uncovered.
        if (downward > 0) self.eraseRect(g, {rect.end_row - downward, rect.end_row, rect.start_col, rect.end_col});
        else if (downward < 0) self.eraseRect(g, {rect.start_row, rect.start_row - downward, rect.start_col, rect.end_col});
        if (rightward > 0) self.eraseRect(g, {rect.start_row, rect.end_row, rect.end_col - rightward, rect.end_col});
        else if (rightward < 0) self.eraseRect(g, {rect.start_row, rect.end_row, rect.start_col, rect.start_col - rightward});
        return 1;
    }

    static int initpen(void* user) {
        auto& self = *static_cast<Impl*>(user);
        self.pen = TerminalCell{};
        return 1;
    }

    static int setpenattr(VTermAttr attr, VTermValue* val, void* user) {
        auto& pen = static_cast<Impl*>(user)->pen;
        auto flag = [&](std::uint16_t bit, bool on) { pen.attrs = on ? (pen.attrs | bit) : (pen.attrs & ~bit); };
        switch (attr) {
        case VTERM_ATTR_BOLD: flag(CellAttributes::bold, val->boolean); break;
        case VTERM_ATTR_ITALIC: flag(CellAttributes::italic, val->boolean); break;
        case VTERM_ATTR_BLINK: flag(CellAttributes::blink, val->boolean); break;
        case VTERM_ATTR_REVERSE: flag(CellAttributes::reverse, val->boolean); break;
        case VTERM_ATTR_STRIKE: flag(CellAttributes::strike, val->boolean); break;
        case VTERM_ATTR_UNDERLINE:
            pen.attrs &= ~CellAttributes::underlineMask;
            if (val->number == VTERM_UNDERLINE_SINGLE) pen.attrs |= CellAttributes::underline;
            else if (val->number == VTERM_UNDERLINE_DOUBLE) pen.attrs |= CellAttributes::doubleUnderline;
            else if (val->number == VTERM_UNDERLINE_CURLY) pen.attrs |= CellAttributes::curlyUnderline;
            break;
        case VTERM_ATTR_FOREGROUND: pen.fg = colorOf(val->color, true); break;
        case VTERM_ATTR_BACKGROUND: pen.bg = colorOf(val->color, false); break;
        default: break;
        }
        return 1;
    }

    static int settermprop(VTermProp prop, VTermValue* val, void* user) {
        auto& self = *static_cast<Impl*>(user);
        switch (prop) {
        case VTERM_PROP_CURSORVISIBLE: self.cursor.visible = val->boolean != 0; break;
        case VTERM_PROP_ALTSCREEN: {
            const bool on = val->boolean != 0;
            if (on) {
                // The alternate screen starts empty each time it is entered.
                self.alternate.top = 0;
                std::fill(self.alternate.cells.begin(), self.alternate.cells.end(), TerminalCell{});
                std::fill(self.alternate.used.begin(), self.alternate.used.end(), 0);
            }
            const bool changed = on != self.altActive;
            self.altActive = on;
            if (changed || on) self.damageAll();
            if (changed && self.owner.onAlternateScreenChange) self.owner.onAlternateScreenChange(on);
            break;
        }
        case VTERM_PROP_TITLE:
            self.title = val->string ? val->string : "";
            if (self.owner.onTitle) self.owner.onTitle(self.title);
            break;
        case VTERM_PROP_MOUSE: self.mouse = val->number; break;
        case VTERM_PROP_CURSORSHAPE:
            self.cursor.shape = val->number == VTERM_PROP_CURSORSHAPE_UNDERLINE ? CursorShape::underline
                                : val->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? CursorShape::bar
                                                                                 : CursorShape::block;
            break;
        default: break;
        }
        return 1;
    }

    static int bell(void* user) {
        auto& self = *static_cast<Impl*>(user);
        if (self.owner.onBell) self.owner.onBell();
        return 1;
    }

    static bool isBlank(const TerminalCell& c) {
        constexpr std::uint16_t visible = CellAttributes::reverse | CellAttributes::underlineMask | CellAttributes::strike;
        return (c.ch == 0 || c.ch == U' ') && c.bg.isDefault() && (c.attrs & visible) == 0;
    }

    void appendCellText(std::string& out, const TerminalCell& c) const {
        if (c.ch == TerminalCell::wideTail) return;
        if (c.ch == 0) {
            out.push_back(' ');
        } else if (c.isCluster()) {
            for (char32_t cp : clusters[c.ch & ~TerminalCell::clusterFlag]) filekitcore::unicode::appendUTF8(out, cp);
        } else {
            filekitcore::unicode::appendUTF8(out, c.ch);
        }
    }

    // The columns up to the last one that is not blank, looking only below `limit`.
    int usedColumns(const TerminalCell* row, int limit) const {
        int end = limit;
        static constexpr TerminalCell untouched{};
        while (end > 0 && std::memcmp(&row[end - 1], &untouched, sizeof(TerminalCell)) == 0) --end;
        while (end > 0 && isBlank(row[end - 1])) --end;
        return end;
    }

    // The UTF-8 of one code point at `out` (room for 4 bytes); its length.
    static std::size_t encodeUTF8(char* out, char32_t cp) {
        if (cp < 0x80) {
            out[0] = static_cast<char>(cp);
            return 1;
        }
        if (cp < 0x800) {
            out[0] = static_cast<char>(0xC0 | (cp >> 6));
            out[1] = static_cast<char>(0x80 | (cp & 0x3F));
            return 2;
        }
        if (cp < 0x10000) {
            out[0] = static_cast<char>(0xE0 | (cp >> 12));
            out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out[2] = static_cast<char>(0x80 | (cp & 0x3F));
            return 3;
        }
        out[0] = static_cast<char>(0xF0 | (cp >> 18));
        out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[3] = static_cast<char>(0x80 | (cp & 0x3F));
        return 4;
    }

    // Whether two cells have the same colours, attributes and width (the bytes after the character).
    static bool sameLook(const TerminalCell& a, const TerminalCell& b) {
        static_assert(sizeof(TerminalCell) == 16 && offsetof(TerminalCell, fg) == 4);
        std::uint64_t a1, b1;
        std::uint32_t a2, b2;
        std::memcpy(&a1, reinterpret_cast<const char*>(&a) + 4, 8);
        std::memcpy(&b1, reinterpret_cast<const char*>(&b) + 4, 8);
        std::memcpy(&a2, reinterpret_cast<const char*>(&a) + 12, 4);
        std::memcpy(&b2, reinterpret_cast<const char*>(&b) + 12, 4);
        return a1 == b1 && a2 == b2;
    }

    void pushToScrollback(const TerminalCell* row, int limit) {
        lineRuns.clear();
        const int end = usedColumns(row, limit);
        // Written in place: every cell but one with combining marks takes at most 4 bytes.
        lineText.resize(static_cast<std::size_t>(end) * 4);
        std::size_t at = 0;
        for (int x = 0; x < end; ++x) {
            const TerminalCell& c = row[x];
            if (c.ch == TerminalCell::wideTail) continue;
            const std::size_t before = at;
            if (c.isCluster()) {
                lineText.resize(at);
                appendCellText(lineText, c);
                at = lineText.size();
                lineText.resize(at + static_cast<std::size_t>(end - x) * 4);
            } else {
                at += encodeUTF8(lineText.data() + at, c.ch == 0 ? U' ' : c.ch);
            }
            const auto bytes = static_cast<std::uint32_t>(at - before);
            const bool cluster = c.isCluster();
            ScrollbackStore::Run* last = lineRuns.empty() ? nullptr : &lineRuns.back();
            if (last && !cluster && !last->cluster && last->fg == c.fg && last->bg == c.bg && last->attrs == c.attrs &&
                last->width == c.width) {
                ++last->cells;
                last->bytes += bytes;
            } else {
                lineRuns.push_back({c.fg, c.bg, c.attrs, c.width, cluster, 1, bytes});
                last = &lineRuns.back();
            }
            if (cluster) continue;
            // The ASCII cells that follow in the same colours: a byte each into the same run.
            int next = x + 1;
            while (next < end && row[next].ch < 0x80 && sameLook(row[next], c)) {
                lineText[at++] = row[next].ch == 0 ? ' ' : static_cast<char>(row[next].ch);
                ++next;
            }
            last->cells += static_cast<std::uint32_t>(next - x - 1);
            last->bytes += static_cast<std::uint32_t>(next - x - 1);
            x = next - 1;
        }
        lineText.resize(at);
        scrollback.push(lineText, lineRuns);
    }

    // A scroll-back line back into cells (a screen that grows).
    void restoreRow(TerminalCell* row, int cols, std::string_view text, std::span<const ScrollbackStore::Run> runs) {
        std::fill(row, row + cols, TerminalCell{});
        int x = 0;
        std::size_t offset = 0;
        for (const ScrollbackStore::Run& run : runs) {
            const std::u32string cps = decodeOwnUTF8(text.substr(offset, run.bytes));
            offset += run.bytes;
            auto place = [&](char32_t ch) {
                if (x + run.width > cols) return;
                TerminalCell c;
                c.ch = ch == U' ' ? 0 : ch;
                c.fg = run.fg, c.bg = run.bg, c.attrs = run.attrs, c.width = run.width;
                row[x] = c;
                if (run.width == 2) {
                    c.ch = TerminalCell::wideTail, c.width = 1;
                    row[x + 1] = c;
                }
                x += run.width;
            };
            if (run.cluster) {
                place(intern(reinterpret_cast<const std::uint32_t*>(cps.data()), std::min(cps.size(), maxCodePointsPerCell)));
            } else {
                for (char32_t cp : cps) place(cp);
            }
        }
    }

    // Cells of a row kept from the old grid to the new width; a wide character cut at the new
    // right edge is cleared.
    static void copyRowCells(TerminalCell* dest, int destCols, const TerminalCell* src, int srcCols) {
        const int n = std::min(destCols, srcCols);
        std::copy(src, src + n, dest);
        if (n > 0 && dest[n - 1].width == 2) dest[n - 1].ch = 0, dest[n - 1].width = 1;
    }

    static int resizeCallback(int rows, int cols, VTermPos* delta, void* user) {
        auto& self = *static_cast<Impl*>(user);
        self.resizeMain(rows, cols, self.altActive ? nullptr : delta);
        self.resizeAlternate(rows, cols);
        self.damageAll();
        return 1;
    }

    void resizeMain(int rows, int cols, VTermPos* delta) {
        Grid old = std::move(main);
        main.reset(rows, cols, TerminalCell{});
        const int cursorRow = altActive ? std::max(0, lastUsedRow(old)) : std::clamp(cursor.row, 0, old.rows - 1);
        int first = 0;           // the first old row that stays on the screen
        int last = old.rows;     // one past the last old row that stays
        int restored = 0;        // rows taken back from the scroll-back, above the old rows
        if (rows < old.rows) {
            int surplus = old.rows - rows;
            // Blank rows below the cursor go first, then rows above it into the scroll-back,
            // then whatever is left below the cursor.
            while (surplus > 0 && last - 1 > cursorRow && usedColumns(old.row(last - 1), old.usedOf(last - 1)) == 0) --last, --surplus;
            while (surplus > 0 && first < cursorRow) {
                pushToScrollback(old.row(first), old.usedOf(first));
                ++first, --surplus;
            }
            last -= surplus;
        } else if (rows > old.rows) {
            restored = std::min<int>(rows - old.rows, static_cast<int>(scrollback.size()));
        }
        for (int i = restored - 1; i >= 0; --i) {
            std::string text;
            std::vector<ScrollbackStore::Run> runs;
            scrollback.popNewest(text, runs);
            restoreRow(main.row(i), cols, text, runs);
            main.usedOf(i) = cols;
        }
        for (int y = first; y < last; ++y) {
            copyRowCells(main.row(restored + y - first), cols, old.row(y), old.cols);
            main.usedOf(restored + y - first) = cols;
        }
        if (delta) delta->row += restored - first;
    }

    static int lastUsedRow(const Grid& g) {
        for (int y = g.rows - 1; y >= 0; --y)
            for (int x = 0; x < g.cols; ++x)
                if (!isBlank(g.row(y)[x])) return y;
        return 0;
    }

    void resizeAlternate(int rows, int cols) {
        Grid old = std::move(alternate);
        alternate.reset(rows, cols, TerminalCell{});
        for (int y = 0; y < std::min(rows, old.rows); ++y) {
            copyRowCells(alternate.row(y), cols, old.row(y), old.cols);
            alternate.usedOf(y) = cols;
        }
    }

    static bool full(const std::optional<EscapeSequenceTracker::Margins>& m, int extent) {
        return m && m->first <= 1 && (m->last == 0 || m->last >= extent);
    }
};

TerminalEngine::TerminalEngine(int rows, int cols, std::size_t scrollbackLines)
    : impl_(std::make_unique<Impl>(*this, rows, cols, scrollbackLines)) {}
TerminalEngine::~TerminalEngine() = default;

void TerminalEngine::consumeOutput(Bytes chunk) {
    if (onBytes) onBytes(chunk);
    impl_->tracker.consume(chunk);
    impl_->write(chunk);
}

void TerminalEngine::feed(std::string_view text) { impl_->write(asBytes(text)); }

void TerminalEngine::resize(int rows, int cols) {
    rows = std::max(rows, 1);
    cols = std::max(cols, 1);
    if (rows == this->rows() && cols == this->cols()) return;
    vterm_set_size(impl_->vt, rows, cols);
    VTermPos pos;
    vterm_state_get_cursorpos(impl_->state, &pos);
    impl_->cursor.row = pos.row;
    impl_->cursor.col = pos.col;
}

void TerminalEngine::sendKey(TerminalKey key, unsigned modifiers) {
    VTermKey k = VTERM_KEY_NONE;
    switch (key) {
    case TerminalKey::enter: k = VTERM_KEY_ENTER; break;
    case TerminalKey::tab: k = VTERM_KEY_TAB; break;
    case TerminalKey::backspace: k = VTERM_KEY_BACKSPACE; break;
    case TerminalKey::escape: k = VTERM_KEY_ESCAPE; break;
    case TerminalKey::up: k = VTERM_KEY_UP; break;
    case TerminalKey::down: k = VTERM_KEY_DOWN; break;
    case TerminalKey::left: k = VTERM_KEY_LEFT; break;
    case TerminalKey::right: k = VTERM_KEY_RIGHT; break;
    case TerminalKey::insert: k = VTERM_KEY_INS; break;
    case TerminalKey::del: k = VTERM_KEY_DEL; break;
    case TerminalKey::home: k = VTERM_KEY_HOME; break;
    case TerminalKey::end: k = VTERM_KEY_END; break;
    case TerminalKey::pageUp: k = VTERM_KEY_PAGEUP; break;
    case TerminalKey::pageDown: k = VTERM_KEY_PAGEDOWN; break;
    default:
        k = static_cast<VTermKey>(VTERM_KEY_FUNCTION(1 + static_cast<int>(key) - static_cast<int>(TerminalKey::f1)));
        break;
    }
    vterm_keyboard_key(impl_->vt, k, vtermModifiers(modifiers));
}

void TerminalEngine::sendCharacter(char32_t ch, unsigned modifiers) {
    vterm_keyboard_unichar(impl_->vt, static_cast<std::uint32_t>(ch), vtermModifiers(modifiers));
}

void TerminalEngine::paste(std::string_view text) {
    vterm_keyboard_start_paste(impl_->vt);
    const std::vector<std::uint8_t> body = EmulatorReplyGuard::pasteBody(asBytes(text));
    if (!body.empty()) impl_->toShell(Bytes(body.data(), body.size()));
    vterm_keyboard_end_paste(impl_->vt);
}

// libvterm reports buttons even when the program asked for no reports: nothing reaches it then.
void TerminalEngine::sendMouseMove(int row, int col, unsigned modifiers) {
    if (impl_->mouse == VTERM_PROP_MOUSE_NONE) return;
    vterm_mouse_move(impl_->vt, row, col, vtermModifiers(modifiers));
}

void TerminalEngine::sendMouseButton(int button, bool pressed, unsigned modifiers) {
    if (impl_->mouse == VTERM_PROP_MOUSE_NONE) return;
    vterm_mouse_button(impl_->vt, button, pressed, vtermModifiers(modifiers));
}

void TerminalEngine::sendBytes(std::string_view bytes, bool ownSequence) {
    const bool before = impl_->ownSequence;
    impl_->ownSequence = ownSequence;
    impl_->toShell(asBytes(bytes));
    impl_->ownSequence = before;
}

void TerminalEngine::focusChanged(bool focused) {
    if (focused) vterm_state_focus_in(impl_->state);
    else vterm_state_focus_out(impl_->state);
}

int TerminalEngine::rows() const { return impl_->grid().rows; }
int TerminalEngine::cols() const { return impl_->grid().cols; }

const TerminalCell& TerminalEngine::cell(int row, int col) const { return impl_->grid().row(row)[col]; }

std::string TerminalEngine::cellText(const TerminalCell& c) const {
    std::string out;
    if (c.ch != 0) impl_->appendCellText(out, c);
    return out;
}

std::string TerminalEngine::rowText(int row) const {
    const Grid& g = impl_->grid();
    const TerminalCell* cells = g.row(row);
    std::string out;
    int end = g.cols;
    while (end > 0 && (cells[end - 1].ch == 0 || cells[end - 1].ch == U' ')) --end;
    for (int x = 0; x < end; ++x) impl_->appendCellText(out, cells[x]);
    return out;
}

TerminalCursor TerminalEngine::cursor() const { return impl_->cursor; }
bool TerminalEngine::alternateScreenActive() const { return impl_->altActive; }
const ScrollbackStore& TerminalEngine::scrollback() const { return impl_->scrollback; }
const std::vector<RowDamage>& TerminalEngine::damage() const {
    if (impl_->damageRows.size() != static_cast<std::size_t>(rows())) impl_->damageRows.resize(static_cast<std::size_t>(rows()));
    return impl_->damageRows;
}
bool TerminalEngine::damaged() const { return impl_->anyDamage; }
void TerminalEngine::clearDamage() { impl_->clearDamage(); }
void TerminalEngine::clearScrollback() { impl_->scrollback.clear(); }
const std::string& TerminalEngine::title() const { return impl_->title; }
int TerminalEngine::mouseMode() const { return impl_->mouse; }
const EscapeSequenceTracker& TerminalEngine::escapeTracker() const { return impl_->tracker; }

bool TerminalEngine::regionIsFullScreen() const {
    return Impl::full(impl_->tracker.verticalMargins, rows()) && marginsAreFull();
}

bool TerminalEngine::marginsAreFull() const {
    return !impl_->tracker.marginModeWasOn || Impl::full(impl_->tracker.horizontalMargins, cols());
}

}  // namespace zorvik::terminal
