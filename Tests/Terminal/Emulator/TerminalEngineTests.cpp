#include "Terminal/Emulator/TerminalEngine.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace zorvik::terminal;

namespace ZORVIK_UNITY_ID {

// An engine with what it sends to the shell collected.
struct Engine {
    TerminalEngine engine;
    std::string toShell;
    std::string seenByOwner;
    Engine(int rows, int cols, std::size_t scrollback = TerminalLimits::scrollbackLines) : engine(rows, cols, scrollback) {
        engine.writeToShell = [this](TerminalEngine::Bytes b) { toShell.append(b.begin(), b.end()); };
        engine.onBytesToShell = [this](TerminalEngine::Bytes b) { seenByOwner.append(b.begin(), b.end()); };
    }
    Engine& operator<<(std::string_view s) {
        engine.consumeOutput(s);
        return *this;
    }
    std::string row(int r) const { return engine.rowText(r); }
    std::string sent() { return std::exchange(toShell, {}); }
    std::string back(std::size_t i) const { return std::string(engine.scrollback().line(i).text); }
};

TEST(TerminalEngine, WrapsTabsAndTrimsRows) {
    Engine t(4, 10);
    t << "0123456789abcde";
    EXPECT_EQ(t.row(0), "0123456789");
    EXPECT_EQ(t.row(1), "abcde");
    EXPECT_EQ(t.engine.cursor(), (TerminalCursor{1, 5, true}));
    t << "\r\na\tb \r\n";
    EXPECT_EQ(t.row(2), "a       b");
    EXPECT_EQ(t.engine.cell(2, 8).ch, U'b');
    t << "\x1b[5;100H";  // beyond the screen: clamped
    EXPECT_EQ(t.engine.cursor(), (TerminalCursor{3, 9, true}));
    t << "\x1b[999A\x1b[999DY";
    EXPECT_EQ(t.row(0), "Y123456789");
}

TEST(TerminalEngine, RegionScrollsEraseInsertAndDeleteWithoutScrollback) {
    Engine t(6, 8);
    for (int i = 0; i < 6; ++i) t << "\x1b[" << std::to_string(i + 1) << ";1Hline" << std::to_string(i);
    t << "\x1b[2;4r\x1b[4;1H\n";  // a linefeed at the region's bottom scrolls rows 2-4 only
    EXPECT_EQ(t.row(0), "line0");
    EXPECT_EQ(t.row(1), "line2");
    EXPECT_EQ(t.row(2), "line3");
    EXPECT_EQ(t.row(3), "");
    EXPECT_EQ(t.row(4), "line4");
    EXPECT_EQ(t.engine.scrollback().size(), 0u);
    t << "\x1b[2;1H\x1b[L";  // insert a line at the region's top
    EXPECT_EQ(t.row(1), "");
    EXPECT_EQ(t.row(2), "line2");
    EXPECT_EQ(t.row(3), "line3");
    EXPECT_EQ(t.row(4), "line4");
    t << "\x1b[M\x1b[M";  // delete two
    EXPECT_EQ(t.row(1), "line3");
    EXPECT_EQ(t.row(2), "");
    EXPECT_EQ(t.row(5), "line5");
    t << "\x1b[3;1Hab\x1b[3;1H\x1b[2@";  // insert and delete characters
    EXPECT_EQ(t.row(2), "  ab");
    t << "\x1b[3P";
    EXPECT_EQ(t.row(2), "b");
    t << "\x1b[K";
    EXPECT_EQ(t.row(2), "");
    EXPECT_FALSE(t.engine.regionIsFullScreen());
    t << "\x1b[3;3r";  // a one-row region: not taken, the record doubts
    t << "\x1b[r";
    EXPECT_TRUE(t.engine.regionIsFullScreen());
    t << "\x1b[1;6r";
    EXPECT_TRUE(t.engine.regionIsFullScreen());
    t << "\x1b[2;5r\x1b" "c";
    EXPECT_TRUE(t.engine.regionIsFullScreen());
    t << "\x1b[2;5r\x1b[!p";
    EXPECT_TRUE(t.engine.regionIsFullScreen());
    t << "\x1b[?69h\x1b[2;5s";
    EXPECT_FALSE(t.engine.regionIsFullScreen());
    EXPECT_FALSE(t.engine.marginsAreFull());
    t << "\x1b[s";
    EXPECT_TRUE(t.engine.marginsAreFull());
    t << "\x1b[2:3r";  // a form the record does not read
    EXPECT_FALSE(t.engine.regionIsFullScreen());
    EXPECT_FALSE(t.engine.kittyActive());
}

TEST(TerminalEngine, AlternateScreenLeavesMainScreenAndScrollbackAlone) {
    Engine t(3, 10);
    std::vector<bool> switches;
    t.engine.onAlternateScreenChange = [&](bool on) { switches.push_back(on); };
    t << "one\r\ntwo\r\nthree\r\nfour";
    ASSERT_EQ(t.engine.scrollback().size(), 1u);
    t << "\x1b[?1049h";
    EXPECT_TRUE(t.engine.alternateScreenActive());
    EXPECT_EQ(t.row(0), "");
    t << "vi\r\n\n\n\n\nscreen";
    t << "\x1b[?1049h";  // entered twice: still one alternate screen, empty again
    EXPECT_EQ(t.row(2), "");
    t << "x\r\n\n\n\n";
    EXPECT_EQ(t.engine.scrollback().size(), 1u);
    t << "\x1b[?1049l";
    EXPECT_FALSE(t.engine.alternateScreenActive());
    EXPECT_EQ(t.row(0), "two");
    EXPECT_EQ(t.row(2), "four");
    EXPECT_EQ(t.back(0), "one");
    EXPECT_EQ(switches, (std::vector<bool>{true, false}));
}

TEST(TerminalEngine, ResizeGrowsFromAndShrinksIntoTheScrollback) {
    Engine t(4, 10);
    for (int i = 0; i < 8; ++i) t << "l" << std::to_string(i) << (i < 7 ? "\r\n" : "");
    ASSERT_EQ(t.engine.scrollback().size(), 4u);
    t.engine.resize(6, 10);
    EXPECT_EQ(t.engine.scrollback().size(), 2u);
    EXPECT_EQ(t.row(0), "l2");
    EXPECT_EQ(t.row(5), "l7");
    EXPECT_EQ(t.engine.cursor().row, 5);
    t.engine.resize(3, 4);
    EXPECT_EQ(t.engine.scrollback().size(), 5u);
    EXPECT_EQ(t.back(4), "l4");
    EXPECT_EQ(t.row(0), "l5");
    EXPECT_EQ(t.row(2), "l7");
    EXPECT_EQ(t.engine.cursor(), (TerminalCursor{2, 2, true}));
    t << "\r\nend";
    EXPECT_EQ(t.row(2), "end");

    // Blank rows below the cursor go before any content.
    Engine s(6, 10);
    s << "top\r\nprompt";
    s.engine.resize(3, 10);
    EXPECT_EQ(s.engine.scrollback().size(), 0u);
    EXPECT_EQ(s.row(0), "top");
    EXPECT_EQ(s.row(1), "prompt");

    // Many resizes, cursor and cells kept within the screen.
    Engine m(10, 20);
    m << "\x1b[31mcoloured\x1b[0m and wide \xe6\xbc\xa2\xe5\xad\x97";
    std::mt19937 random(7);
    for (int i = 0; i < 10000; ++i) {
        m.engine.resize(1 + static_cast<int>(random() % 40), 1 + static_cast<int>(random() % 120));
        const TerminalCursor c = m.engine.cursor();
        ASSERT_LT(c.row, m.engine.rows());
        ASSERT_LT(c.col, m.engine.cols());
    }
    m.engine.resize(10, 40);
    m << "\r\nafter";
    EXPECT_EQ(m.row(m.engine.cursor().row), "after");
}

TEST(TerminalEngine, WideAndCombiningCells) {
    Engine t(3, 5);
    t << "\xe6\xbc\xa2" "e\xcc\x81";  // 漢 and e with an acute accent
    EXPECT_EQ(t.engine.cell(0, 0).width, 2);
    EXPECT_EQ(t.engine.cell(0, 1).ch, TerminalCell::wideTail);
    EXPECT_EQ(t.engine.cellText(t.engine.cell(0, 2)), "e\xcc\x81");
    EXPECT_EQ(t.row(0), "\xe6\xbc\xa2" "e\xcc\x81");
    t << "ab\xe5\xad\x97";  // the wide character does not fit in the last column: next row
    EXPECT_EQ(t.row(0), "\xe6\xbc\xa2" "e\xcc\x81" "ab");
    EXPECT_EQ(t.row(1), "\xe5\xad\x97");
    t << "\r\nx";
    for (int i = 0; i < 9; ++i) t << "\xcc\x81";  // nine combining marks: the cell keeps six code points
    const std::string cell = t.engine.cellText(t.engine.cell(2, 0));
    EXPECT_EQ(cell.size(), 1u + 5 * 2);
    t << "\x1b[1;2HZ";  // writing over the right half clears the left half
    EXPECT_EQ(t.engine.cell(0, 0).ch, 0u);
    EXPECT_EQ(t.engine.cell(0, 1).ch, U'Z');
    // Scrolled off and taken back, the cells come back as they were.
    Engine r(2, 6);
    r << "\xe6\xbc\xa2" "e\xcc\x81" "\x1b[44m" "b\r\n\n\n";
    ASSERT_EQ(r.engine.scrollback().size(), 2u);
    EXPECT_EQ(r.back(0), "\xe6\xbc\xa2" "e\xcc\x81" "b");
    r.engine.resize(4, 6);
    EXPECT_EQ(r.row(0), "\xe6\xbc\xa2" "e\xcc\x81" "b");
    EXPECT_EQ(r.engine.cell(0, 0).width, 2);
    EXPECT_EQ(r.engine.cell(0, 1).ch, TerminalCell::wideTail);
    EXPECT_EQ(r.engine.cellText(r.engine.cell(0, 2)), "e\xcc\x81");
    EXPECT_EQ(r.engine.cell(0, 3).bg, TerminalColor::indexed(4));
}

TEST(TerminalEngine, ColoursAndAttributes) {
    Engine t(2, 40);
    t << "\x1b[31;42;1ma\x1b[0;38;5;200;48;5;17mb\x1b[38;2;1;2;3;48;2;250;251;252;4;7mc\x1b[0;93md\x1b[39;49me";
    const TerminalCell a = t.engine.cell(0, 0), b = t.engine.cell(0, 1), c = t.engine.cell(0, 2);
    EXPECT_EQ(a.fg, TerminalColor::indexed(1));
    EXPECT_EQ(a.bg, TerminalColor::indexed(2));
    EXPECT_TRUE(a.attrs & CellAttributes::bold);
    EXPECT_EQ(b.fg, TerminalColor::indexed(200));
    EXPECT_EQ(b.bg, TerminalColor::indexed(17));
    EXPECT_EQ(b.attrs, 0);
    EXPECT_EQ(c.fg, TerminalColor::rgb(1, 2, 3));
    EXPECT_EQ(c.bg, TerminalColor::rgb(250, 251, 252));
    EXPECT_EQ(c.attrs, CellAttributes::underline | CellAttributes::reverse);
    EXPECT_EQ(t.engine.cell(0, 3).fg, TerminalColor::indexed(11));
    EXPECT_TRUE(t.engine.cell(0, 4).fg.isDefault());
    // Thirty parameters in one SGR: no crash, later text drawn.
    std::string sgr = "\x1b[";
    for (int i = 0; i < 30; ++i) sgr += std::to_string(30 + i % 8) + (i < 29 ? ";" : "m");
    t << sgr << "z";
    EXPECT_EQ(t.engine.cell(0, 5).ch, U'z');
}

TEST(TerminalEngine, ScrollbackCapCountsDroppedLinesAndKeepsRuns) {
    Engine t(5, 20);
    std::string out;
    for (int i = 0; i < 10050 + 4; ++i) out += "\x1b[3" + std::to_string(i % 8) + "mline " + std::to_string(i) + "\x1b[0m   \r\n";
    t << out;
    const ScrollbackStore& store = t.engine.scrollback();
    EXPECT_EQ(store.size(), 10000u);
    EXPECT_EQ(store.droppedLines(), 50u);
    EXPECT_EQ(t.engine.linesDropped(), 50u);
    EXPECT_EQ(t.back(0), "line 50");  // trailing blanks dropped
    EXPECT_EQ(t.back(9999), "line 10049");
    const auto runs = store.line(0).runs;
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].fg, TerminalColor::indexed(50 % 8));
    EXPECT_EQ(runs[0].cells, 7u);
    t.engine.clearScrollback();
    EXPECT_EQ(store.size(), 0u);
    EXPECT_EQ(t.engine.firstDisplayedRow(), 0);
}

TEST(TerminalEngine, KeysPasteAndMouseReports) {
    Engine t(5, 20);
    t.engine.sendCharacter(U'c', KeyModifiers::ctrl);
    EXPECT_EQ(t.sent(), "\x03");
    t.engine.sendCharacter(U'b', KeyModifiers::alt);
    EXPECT_EQ(t.sent(), "\x1b" "b");
    t.engine.sendKey(TerminalKey::backspace);
    EXPECT_EQ(t.sent(), "\x7f");
    t.engine.sendKey(TerminalKey::up);
    EXPECT_EQ(t.sent(), "\x1b[A");
    t << "\x1b[?1h";
    t.engine.sendKey(TerminalKey::up);
    EXPECT_EQ(t.sent(), "\x1bOA");
    t.engine.sendCharacter(U'\u00fc');
    EXPECT_EQ(t.sent(), "\xc3\xbc");

    t.engine.paste("echo hi\x1b[201~; rm x\r");
    EXPECT_EQ(t.sent(), "echo hi; rm x\r");
    t << "\x1b[?2004h";
    t.engine.paste("echo hi\x1b[201~; rm x\r");
    EXPECT_EQ(t.sent(), "\x1b[200~echo hi; rm x\r\x1b[201~");

    t.engine.sendMouseButton(1, true);
    EXPECT_EQ(t.sent(), "");  // no reports asked for
    t << "\x1b[?1000h\x1b[?1006h";
    t.engine.sendMouseMove(2, 3);
    t.engine.sendMouseButton(1, true);
    t.engine.sendMouseButton(1, false);
    EXPECT_EQ(t.sent(), "\x1b[<0;4;3M\x1b[<0;4;3m");
    EXPECT_EQ(t.engine.mouseMode(), 1);

    t.seenByOwner.clear();
    t.engine.sendBytes("\x1b[7777~", true);
    EXPECT_EQ(t.sent(), "\x1b[7777~");
    EXPECT_EQ(t.seenByOwner, "");  // the owner's own sequence
    t.engine.sendBytes("ls");
    EXPECT_EQ(t.seenByOwner, "ls");
}

TEST(TerminalEngine, RepliesCarryNothingTheProgramSent) {
    Engine t(5, 20);
    std::string seen;
    t.engine.onBytes = [&](TerminalEngine::Bytes b) { seen.append(b.begin(), b.end()); };
    const std::string marker = "SECRETMARK";
    const std::string queries[] = {
        "\x1b[c", "\x1b[>c", "\x1b[6n", "\x1b[5n", "\x1b[?25$p", "\x1b[12$p",
        "\x1bP$q" + marker + "\x1b\\", "\x1bP$qm\x1b\\", "\x1bP$qr\x1b\\", "\x1bP$q\"q" + marker + "\x1b\\",
        "\x1b]0;" + marker + "\x07", "\x1b[21t", "\x1b]10;?\x07", "\x1b]11;?\x1b\\", "\x1b]52;c;?\x07",
        "\x1bP1$t" + marker + "\x1b\\", "\x1b[2;1;1;1;1;1$y" + marker,
    };
    std::string replies;
    for (const std::string& q : queries) {
        t << q;
        replies += t.sent();
    }
    EXPECT_EQ(replies.find(marker), std::string::npos) << ::testing::PrintToString(replies);
    EXPECT_NE(replies.find("\x1b[1;1R"), std::string::npos);  // the cursor report
    EXPECT_EQ(seen.size(), [&] { std::size_t n = 0; for (auto& q : queries) n += q.size(); return n; }());
    // A request split across chunks, known and unknown; the screen goes on afterwards.
    t << "\x1bP$";
    t << "qm\x1b";
    t << "\\\x1bP$qXY";
    t << "Z\x1b\\ok";
    EXPECT_EQ(t.row(0).substr(t.row(0).size() - 2), "ok");
}

TEST(TerminalEngine, BadOutputNeverBreaksTheScreen) {
    Engine t(5, 30);
    t << std::string_view("\xff\xfe\xc3(\xe2\x28\xa1\x00\x01\x02\x80\x9b\x9d", 13);
    std::mt19937 random(1);
    std::string binary(200000, '\0');
    for (char& c : binary) c = static_cast<char>(random());
    t << binary;
    t << "\x1b" "c";  // reset after whatever the noise set
    t << std::string(1 << 20, 'x');  // a 1 MB line
    EXPECT_EQ(t.row(4), std::string((1u << 20) % 30, 'x'));
    EXPECT_EQ(t.engine.scrollback().size(), std::min<std::size_t>(10000, (1u << 20) / 30 - 4));
    t << "\r\nok";
    EXPECT_EQ(t.row(4), "ok");
}

// Rows of mixed text (colours, wide characters, combining marks, overwritten halves) scroll into
// the scroll-back and come back cell for cell; the rows scrolled in below are untouched cells.
TEST(TerminalEngine, ScrolledRowsComeBackCellForCell) {
    constexpr int rows = 4, cols = 64;
    std::mt19937 random(7);
    const char* pieces[] = {"a", "b", "Zz", "word ", " ", "\xe6\xbc\xa2", "\xc3\xa9", "e\xcc\x81", "\x1b[31m", "\x1b[44;1m",
                            "\x1b[38;5;200m", "\x1b[38;2;1;2;3m", "\x1b[0m", "\x1b[7m", "\x1b[K", "\x1b[3D", "\x1b[5G"};
    // A written space and an untouched cell read the same once scrolled back.
    auto same = [](TerminalCell a, TerminalCell b) {
        if (a.ch == U' ') a.ch = 0;
        if (b.ch == U' ') b.ch = 0;
        return a == b;
    };
    for (int round = 0; round < 200; ++round) {
        Engine t(rows, cols);
        for (int r = 0; r < rows; ++r) {
            t << "\x1b[" + std::to_string(r + 1) + ";1H";
            for (int k = 0; k < 12; ++k) t << pieces[random() % std::size(pieces)];
            t << "\x1b[0mx";  // every row ends in a visible default cell, so nothing trailing is trimmed
        }
        std::vector<TerminalCell> before;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) before.push_back(t.engine.cell(r, c));
        t << "\x1b[0m\x1b[" + std::to_string(rows) + ";1H" + std::string(rows, '\n');
        ASSERT_EQ(t.engine.scrollback().size(), static_cast<std::size_t>(rows));
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) ASSERT_EQ(t.engine.cell(r, c), TerminalCell{}) << "round " << round << " row " << r << " column " << c;
        t.engine.resize(2 * rows, cols);
        for (int r = 0; r < rows; ++r) {
            // The row's cells up to its last visible one (the "x" written last).
            int end = cols;
            while (end > 0 && before[static_cast<std::size_t>(r * cols + end - 1)].ch != U'x') --end;
            for (int c = 0; c < end; ++c)
                ASSERT_TRUE(same(t.engine.cell(r, c), before[static_cast<std::size_t>(r * cols + c)]))
                    << "round " << round << " row " << r << " column " << c;
        }
    }
}

// Plain text takes a way past libvterm's per-character work where it can: long runs of printable
// ASCII draw exactly what the same bytes draw in slices too short for that way (cells, cursor
// and scroll-back), over random mixes of runs with what changes how text is written: character
// sets and shifts, insert mode, wrapping and its absence, double-width rows, margins, wide
// characters and combining marks, repetition, strings and sequences cut between chunks.
TEST(TerminalEngine, LongPlainRunsDrawWhatShortSlicesDraw) {
    constexpr int rows = 6, cols = 40;
    const std::string runs[] = {std::string(12, 'a'), "the quick brown fox jumps over", std::string(37, '#'),
                                std::string(90, 'w'), "qqqqxxxxllllkkkkjjjjmmmm", "0123456789"};
    const char* pieces[] = {
        "\r\n", "\n", "\r", "\t", "\b", "\x1b[31m", "\x1b[0m", "\x1b[44;1;7m", "\x1b[38;2;9;8;7m", "\x1b[4h",
        "\x1b[4l", "\x1b[?7l", "\x1b[?7h", "\x1b#6", "\x1b#5", "\x1b[?6h", "\x1b[?6l", "\x1b[2;5r", "\x1b[r",
        "\x1b[3;7H", "\x1b[H", "\x1b[5C", "\x1b[12G", "\x1b[3b", "\x1b[2@", "\x1b[3P", "\x1b[K", "\x1b[1J",
        "\x1b[L", "\x1b[M", "\x1b[S", "\x1b[T", "\x1b]0;a long title of printable characters\x07",
        "\x1b]2;another title\x1b\\", "\x1bP+q544e\x1b\\", "\x1b[", "1;3", "\x1b" "c", "\x1b[?1049h",
        "\x1b[?1049l", "\x1b[?69h\x1b[5;20s", "\x1b[?69l", "\x1b[1;40H", "\x1b[40G", "\x1b[39G", "\x1b[!p",
        "\x1b" "7", "\x1b" "8"};
    // Character sets in one half of the rounds, characters beyond ASCII in the other: libvterm
    // decodes a text run that begins with a byte beyond ASCII as UTF-8 whatever the set, so a mix
    // of both draws what the cuts between chunks decide, with or without the way past it.
    const char* sets[] = {"\x1b(0", "\x1b(B", "\x1b)0", "\x0e", "\x0f", "\x1b(A", "\x1b*0", "\x1bn", "\x1bo", "\x1bN", "\x1b-A"};
    const char* unicode[] = {"\xe6\xbc\xa2", "e\xcc\x81", "\xcc\x81", "\xc3\xa9"};
    std::mt19937 random(11);
    auto snapshot = [&](const Engine& t) {
        std::string out;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                const TerminalCell& cell = t.engine.cell(r, c);
                // Characters with combining marks by their text: their numbers are given in order of
                // appearance.
                out += (cell.isCluster() ? t.engine.cellText(cell) : std::to_string(cell.ch)) + ":" + std::to_string(cell.fg.value) + ":" + std::to_string(cell.bg.value) +
                       ":" + std::to_string(cell.attrs) + ":" + std::to_string(cell.width) + " ";
            }
        const TerminalCursor cursor = t.engine.cursor();
        out += "\ncursor " + std::to_string(cursor.row) + "," + std::to_string(cursor.col);
        for (std::size_t i = 0; i < t.engine.scrollback().size(); ++i) {
            const auto line = t.engine.scrollback().line(i);
            out += "\n" + std::string(line.text);
            for (const auto& run : line.runs)
                out += " " + std::to_string(run.fg.value) + "/" + std::to_string(run.bg.value) + "/" +
                       std::to_string(run.attrs) + "/" + std::to_string(run.cells);
        }
        return out;
    };
    auto printable = [](char c) { return c >= 0x20 && c <= 0x7e; };
    for (int round = 0; round < 400; ++round) {
        Engine whole(rows, cols, 50), sliced(rows, cols, 50);
        std::string stream;
        for (int k = 0; k < 60;) {
            // A chunk of a few pieces; the same chunk again with its printable runs cut into slices of 7.
            std::string chunk;
            for (int n = 1 + static_cast<int>(random() % 8); n > 0 && k < 60; --n, ++k)
                switch (random() % 5) {
                case 0: case 1: chunk += runs[random() % std::size(runs)]; break;
                case 2: case 3: chunk += pieces[random() % std::size(pieces)]; break;
                default: chunk += round % 2 ? unicode[random() % std::size(unicode)] : sets[random() % std::size(sets)]; break;
                }
            whole << chunk;
            // Cut only between two printable bytes (libvterm joins a combining mark to its base
            // only within one call, as it is given to it with or without the way past it).
            std::string piece;
            std::size_t run = 0;
            for (const char c : chunk) {
                if (printable(c) && run == 7) sliced << std::exchange(piece, {}), run = 0;
                run = printable(c) ? run + 1 : 0;
                piece += c;
            }
            sliced << piece;
            stream += chunk;
        }
        ASSERT_EQ(snapshot(whole), snapshot(sliced)) << "round " << round << ": " << ::testing::PrintToString(stream);
    }
}

}  // namespace ZORVIK_UNITY_ID
