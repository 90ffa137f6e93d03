#include "PaneUI/Terminal/TerminalEmulatorPalette.h"
#include "PaneUI/Terminal/TerminalEmulatorSession.h"
#include "PaneUI/Terminal/TerminalHostView.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/ZorvikTheme.h"
#include "PaneUI/Terminal/TerminalTesting.h"

#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

using namespace zorvik;
using namespace zorvik::paneui;
using namespace zorvik::paneui::testing;
using terminal::ShellState;
using namespace std::chrono_literals;

namespace ZORVIK_UNITY_ID {

struct SessionFixture : ::testing::Test {
    ManualTime time;
    TerminalEmulatorSession session{time.clock, time.queue};
    std::vector<ShellState> exits;

    SessionFixture() {
        session.onExit = [this](const ShellState& s) { exits.push_back(s); };
        session.hostView().resize(640, 400);
        session.hostView().show();
        QCoreApplication::processEvents();
    }
    ~SessionFixture() override { endSession(); }

    TerminalHostView& view() { return session.hostView(); }
    terminal::TerminalEngine& engine() { return view().engine(); }

    // Ends whatever still runs: hang-up, a wait on the manual clock, the kill.
    void endSession() {
        if (!session.state().isRunning()) return;
        session.terminate();
        if (!settle()) session.kill();
        waitFor([&] { return !session.state().isRunning(); });
    }
    // Waits out terminateGrace on the manual clock; the answer.
    bool settle(std::chrono::milliseconds within = 2s) {
        std::optional<bool> answer;
        int answers = 0;
        session.awaitSettled(within, [&](bool settled) { answer = settled, ++answers; });
        for (int i = 0; i < 400 && !answer; ++i) {
            QCoreApplication::processEvents();
            if (!answer) time.step(10ms);
        }
        EXPECT_EQ(answers, 1);
        return answer.value_or(false);
    }
    void start(const terminal::LaunchSpec& spec) {
        ASSERT_EQ(session.start(spec, filekitcore::FSPath::local("/tmp")), TerminalStartOutcome::started);
    }
};

// How a process ends decides the state, told once each; a start while the shell runs keeps it.
TEST_F(SessionFixture, EndsAndStarts) {
    struct Row {
        const char* script;
        ShellState expected;
    } rows[] = {
        {"exit 3", ShellState::exited(3)},
        {"kill -HUP $$", ShellState::signalled(SIGHUP)},
        {"exit 0", ShellState::exited(0)},
    };
    for (const Row& row : rows) {
        exits.clear();
        start(shellSpec("/bin/sh", {"-c", row.script}));
        ASSERT_TRUE(waitFor([&] { return !exits.empty(); })) << row.script;
        EXPECT_EQ(exits, std::vector<ShellState>{row.expected}) << row.script;
        EXPECT_EQ(session.state(), row.expected);
    }
    // An end report without a status.
    exits.clear();
    view().onProcessEnded(std::nullopt);
    EXPECT_EQ(exits, std::vector<ShellState>{ShellState::exited(std::nullopt)});

    start(shellSpec("/bin/sh", {"-c", "read x"}));
    const auto pid = session.state().as<ShellState::Running>()->pid;
    EXPECT_EQ(session.start(shellSpec("/bin/sh", {"-c", "exit 0"}), filekitcore::FSPath::local("/")),
              TerminalStartOutcome::alreadyRunning);
    EXPECT_EQ(session.state(), ShellState::running(pid));
}

// A program that is not there fails the start with its path, told once before start returns.
TEST_F(SessionFixture, MissingProgramFailsOnce) {
    const auto outcome = session.start(shellSpec("/nonexistent/zorvik-shell", {}), filekitcore::FSPath::local("/tmp"));
    EXPECT_EQ(outcome, TerminalStartOutcome::failed);
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0], ShellState::failed(ENOENT, "/nonexistent/zorvik-shell"));
    QCoreApplication::processEvents();
    EXPECT_EQ(exits.size(), 1u);
}

// Without a process nothing is signalled; a session never started is not settled after the full
// wait, and a zero wait answers at once.
TEST_F(SessionFixture, WaitsWithoutProcess) {
    session.terminate();
    EXPECT_TRUE(session.groupsAtTerminate().empty());
    EXPECT_EQ(session.sessionAtTerminate(), -1);
    session.kill();
    std::optional<bool> atOnce;
    session.awaitSettled(0s, [&](bool settled) { atOnce = settled; });
    EXPECT_EQ(atOnce, false);
    const auto before = time.clock.now();
    EXPECT_FALSE(settle(2s));
    EXPECT_GE(time.clock.now() - before, filekitcore::ClockDuration(2s));
}

// A foreground program that ignores the hang-up outlives it; after 2 s of manual time the kill
// ends it and the shell, and the session settles. The test process is not touched.
TEST_F(SessionFixture, HangupIgnoredThenKilled) {
    start(shellSpec("/bin/bash", {"--norc", "--noprofile", "-i"}, {{"PS1", "$ "}}));
    const pid_t shell = session.state().as<ShellState::Running>()->pid;
    ASSERT_TRUE(waitFor([&] { return screenContains(view(), "$"); }));
    view().send("trap '' HUP; sleep 1000\r");
    ASSERT_TRUE(waitFor([&] {
        const pid_t fg = ::tcgetpgrp(view().ptyDescriptor());
        return fg > 0 && fg != ::getpgid(shell);
    }));
    const pid_t sleeper = ::tcgetpgrp(view().ptyDescriptor());
    session.terminate();
    EXPECT_EQ(session.groupsAtTerminate(), (std::vector<int>{::getpgid(shell), sleeper}));
    EXPECT_EQ(session.sessionAtTerminate(), ::getsid(shell));
    EXPECT_FALSE(settle(2s));
    EXPECT_TRUE(session.state().isRunning());
    session.kill();
    ASSERT_TRUE(waitFor([&] { return !exits.empty(); }));
    EXPECT_EQ(exits.back(), ShellState::signalled(SIGKILL));
    // The sleeper's group is gone once the system has reaped it.
    EXPECT_TRUE(waitFor([&] { return session.sessionIsEmpty(); }));
    EXPECT_TRUE(settle(2s));
    EXPECT_NE(::killpg(::getpgrp(), 0), -1);
}

// The kill leaves a group alone whose number now belongs to another session.
TEST_F(SessionFixture, ReusedGroupNumberIsNotKilled) {
    start(shellSpec("/bin/sh", {"-c", "read x"}));
    session.terminate();
    ASSERT_TRUE(waitFor([&] { return !exits.empty(); }));
    // A process of another session, standing in for one that took the number over.
    const pid_t other = ::fork();
    if (other == 0) {
        ::setsid();
        ::pause();
        ::_exit(0);
    }
    ASSERT_TRUE(waitFor([&] { return ::getsid(other) == other; }));
    // What terminate() remembered, pointed at the stranger's group.
    auto& groups = const_cast<std::vector<int>&>(session.groupsAtTerminate());
    groups = {other};
    session.kill();
    EXPECT_EQ(::kill(other, 0), 0);
    ::kill(other, SIGKILL);
    int status = 0;
    ::waitpid(other, &status, 0);
}

// Clearing keeps the cursor's line as the top line and drops the scroll-back and the ledger; on
// the alternate screen nothing happens, with a narrowed region or inside a sequence only the
// scroll-back and the ledger go.
TEST_F(SessionFixture, ClearScreen) {
    auto fill = [&] {
        view().clearScrollback();
        engine().consumeOutput("\x1b[r\x1b[2J\x1b[H");
        for (int i = 0; i < 40; ++i) engine().consumeOutput(fmt::format("line {}\r\n", i));
        engine().consumeOutput("prompt$ ");
        session.recordCommandStart(filekitcore::FSPath::local("/tmp"));
    };
    fill();
    const int y = engine().cursor().row;
    ASSERT_GT(y, 0);
    ASSERT_GT(engine().scrollback().size(), 0u);
    session.clearScreen();
    EXPECT_EQ(engine().rowText(0), "prompt$");
    EXPECT_EQ(engine().cursor().row, 0);
    EXPECT_EQ(engine().scrollback().size(), 0u);
    EXPECT_TRUE(session.commandLedger().entries().empty());

    // Cursor on the top row: nothing to feed, the rest still goes.
    session.recordCommandStart(filekitcore::FSPath::local("/tmp"));
    session.clearScreen();
    EXPECT_EQ(engine().rowText(0), "prompt$");
    EXPECT_TRUE(session.commandLedger().entries().empty());

    struct Case {
        const char* name;
        const char* setup;
        bool touchesAnything;
    } cases[] = {
        {"narrowed region", "\x1b[2;5r", true},
        {"inside a sequence", "\x1b[", true},
        {"alternate screen", "\x1b[?1049h", false},
    };
    for (const Case& c : cases) {
        fill();
        engine().consumeOutput(c.setup);
        const std::string screen = screenText(view());
        const auto kept = engine().scrollback().size();
        session.clearScreen();
        EXPECT_EQ(screenText(view()), screen) << c.name;
        EXPECT_EQ(engine().scrollback().size(), c.touchesAnything ? 0u : kept) << c.name;
        EXPECT_EQ(session.commandLedger().entries().empty(), c.touchesAnything) << c.name;
        engine().consumeOutput("m\x1b[?1049l\x1b[r");
    }
}

// A Ctrl+click resolves against the folder of the command whose output holds the row; a column
// change forgets the folders, a row change keeps them; without Ctrl nothing is reported.
TEST_F(SessionFixture, LinkClicksAndLedger) {
    std::vector<TerminalLinkClick> clicks;
    session.setOnOpenLink([&](const TerminalLinkClick& c) { clicks.push_back(c); });
    engine().consumeOutput("$ ls\r\n");
    session.recordCommandStart(filekitcore::FSPath::local("/srv/data"));
    engine().consumeOutput("see ./notes.txt, then\r\n$ ");
    const QSize cell = view().cellSize();
    const QPoint onLink(cell.width() * 6, cell.height() + cell.height() / 2);

    QTest::mouseClick(&view(), Qt::LeftButton, Qt::NoModifier, onLink);
    EXPECT_TRUE(clicks.empty());
    QTest::mouseClick(&view(), Qt::LeftButton, Qt::ControlModifier, onLink);
    QTest::mouseClick(&view(), Qt::LeftButton, Qt::ControlModifier | Qt::AltModifier, onLink);
    EXPECT_EQ(clicks, (std::vector<TerminalLinkClick>{{"./notes.txt", TerminalLinkIntent::otherSide, "/srv/data"},
                                                      {"./notes.txt", TerminalLinkIntent::editor, "/srv/data"}}));
    // Not from a click: no row, so no folder; without Ctrl held nothing at all.
    clicks.clear();
    QTest::mouseClick(&view(), Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
    view().requestLink("./notes.txt");
    EXPECT_TRUE(clicks.empty());

    view().resize(view().width(), view().height() - cell.height() * 2);
    QCoreApplication::processEvents();
    EXPECT_FALSE(session.commandLedger().entries().empty());
    view().resize(view().width() - cell.width() * 3, view().height());
    QCoreApplication::processEvents();
    EXPECT_TRUE(session.commandLedger().entries().empty());

    // With the user looking at older output, a command start is not recorded.
    for (int i = 0; i < 60; ++i) engine().consumeOutput("x\r\n");
    view().scrollLines(5);
    session.recordCommandStart(filekitcore::FSPath::local("/tmp"));
    EXPECT_TRUE(session.commandLedger().entries().empty());
    session.setOnOpenLink(nullptr);
    EXPECT_FALSE(view().onOpenLink);
}

// The theme's font is set only when it differs; the colours follow the theme.
TEST_F(SessionFixture, ThemeApplication) {
    const int before = view().fontChanges();
    session.applyTheme();
    EXPECT_EQ(view().fontChanges(), before);
    EXPECT_EQ(view().background(), TerminalEmulatorPalette::resolved(ZorvikTheme::terminalBackground()));
    const auto ansi = ZorvikTheme::terminalAnsi();
    EXPECT_EQ(view().ansiColors()[1], TerminalEmulatorPalette::toQColor(TerminalEmulatorPalette::colors(ansi)[1]));
}

// A session released while a wait polls answers that wait once and leaves nothing behind.
TEST(TerminalSessionLifetime, ReleasedWhilePolling) {
    ManualTime time;
    int answers = 0;
    {
        TerminalEmulatorSession session(time.clock, time.queue);
        session.awaitSettled(2s, [&](bool) { ++answers; });
        time.step(10ms);
        EXPECT_EQ(answers, 0);
    }
    EXPECT_EQ(answers, 1);
    time.step(10ms);
    time.step(10ms);
    EXPECT_EQ(answers, 1);
}

TEST(TerminalEmulatorPalette, SixteenBitChannels) {
    const QColor colours[] = {QColor::fromRgbF(1, 0, 0), QColor::fromRgbF(0.5f, 0.25f, 0.0f), QColor(),
                              QColor::fromRgbF(1.2f, -0.1f, 0.75f, 1.0f).toExtendedRgb(), QColor::fromHsv(120, 255, 255)};
    const std::vector<TerminalRgb16> expected{{65535, 0, 0}, {32768, 16384, 0}, {0, 0, 0}, {65535, 0, 49151}, {0, 65535, 0}};
    EXPECT_EQ(TerminalEmulatorPalette::colors(colours), expected);
    EXPECT_EQ(TerminalEmulatorPalette::resolved(QColor()), QColor(Qt::black));
    EXPECT_EQ(TerminalEmulatorPalette::resolved(QColor::fromHsv(0, 255, 255)), QColor(255, 0, 0));
    EXPECT_EQ(TerminalEmulatorPalette::eightBit(32768), 128);
    EXPECT_EQ(TerminalEmulatorPalette::eightBit(65535), 255);
}

}  // namespace ZORVIK_UNITY_ID
