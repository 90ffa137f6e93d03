// One terminal view with its session on the display, running one command in a given number of
// columns and rows: what the terminal benchmarks start. It prints the window's id once the view
// is shown, and when the command has ended and the last frame is drawn the seconds since the
// start and the longest stall of the main thread (the largest gap between ticks of a 2 ms timer).
// Usage: TerminalHostProgram COLS ROWS COMMAND

#include "PaneUI/Concurrency/QtMainQueue.h"
#include "PaneUI/Terminal/TerminalEmulatorSession.h"
#include "PaneUI/Terminal/TerminalHostView.h"

#include "FileKitCore/Concurrency/Clock.h"
#include "Terminal/Launch/LaunchSpec.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace zorvik;

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: TerminalHostProgram COLS ROWS COMMAND\n");
        return 2;
    }
    const int cols = std::atoi(argv[1]);
    const int rows = std::atoi(argv[2]);
    const std::string command = argv[3];
    QApplication app(argc, argv);
    paneui::QtMainQueue queue;
    paneui::TerminalEmulatorSession session(filekitcore::ContinuousClock::shared(), queue);
    paneui::TerminalHostView& view = session.hostView();
    const QSize cell = view.cellSize();
    view.resize(cell.width() * cols, cell.height() * rows);
    view.setWindowTitle(QStringLiteral("zorvik-terminal-bench"));
    view.show();
    view.setFocus();
    view.activateWindow();

    QElapsedTimer sinceTick;
    qint64 longestStall = 0;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        if (sinceTick.isValid()) longestStall = std::max(longestStall, sinceTick.elapsed());
        sinceTick.restart();
    });

    QElapsedTimer clock;
    session.onExit = [&](const terminal::ShellState&) {
        view.drainOutput();
        view.repaint();  // the last frame, drawn now
        QApplication::sync();
        std::printf("seconds=%.3f longest_stall_ms=%lld\n", clock.nsecsElapsed() / 1e9, static_cast<long long>(longestStall));
        std::fflush(stdout);
        QApplication::quit();
    };
    QTimer::singleShot(300, [&] {
        std::printf("window=%llu\n", static_cast<unsigned long long>(view.winId()));
        std::fflush(stdout);
        terminal::LaunchSpec spec;
        spec.executable = "/bin/sh";
        spec.execName = "sh";
        spec.args = {"-c", command};
        spec.environment = {{"PATH", "/usr/bin:/bin"}, {"HOME", "/tmp"}, {"TERM", "xterm-256color"}, {"LANG", "C.UTF-8"}};
        spec.kind = terminal::ShellKind::other("sh");
        clock.start();
        ticks.start(2);
        if (session.start(spec, filekitcore::FSPath::local("/tmp")) != paneui::TerminalStartOutcome::started) {
            std::fprintf(stderr, "TerminalHostProgram: the command did not start\n");
            QApplication::exit(1);
        }
    });
    return app.exec();
}
