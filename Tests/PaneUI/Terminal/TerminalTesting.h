#pragma once
// What the terminal view and session tests share: launch values for a real shell, bounded waits
// that keep the event loop running, and a manual clock with the queue its polls post to.

#include "PaneUI/Concurrency/QtMainQueue.h"
#include "PaneUI/Terminal/TerminalHostView.h"

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/MainQueueDelay.h"
#include "Terminal/Emulator/TerminalEngine.h"
#include "Terminal/Launch/LaunchSpec.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zorvik::paneui::testing {

inline terminal::LaunchSpec shellSpec(const std::string& shell, std::vector<std::string> args,
                                      std::map<std::string, std::string> extra = {}) {
    terminal::LaunchSpec spec;
    spec.executable = shell;
    spec.execName = std::filesystem::path(shell).filename().string();
    spec.args = std::move(args);
    spec.environment = {{"PATH", "/usr/bin:/bin"}, {"HOME", "/tmp"}, {"TERM", "xterm-256color"}, {"LANG", "C.UTF-8"}};
    for (auto& [k, v] : extra) spec.environment[k] = v;
    spec.kind = terminal::ShellKind::other("sh");
    return spec;
}

// Runs the event loop until `done` holds or 20 s of real time passed; the result of `done`.
inline bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return done();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// The visible screen of a view, one string per row.
inline std::string screenText(const TerminalHostView& view) {
    std::string out;
    for (int row = 0; row < view.engine().rows(); ++row) out += view.engine().rowText(row) + "\n";
    return out;
}

inline bool screenContains(const TerminalHostView& view, const std::string& text) {
    return screenText(view).find(text) != std::string::npos;
}

// A manual clock and the Qt queue the session's polls post to; `step` moves the clock and lets
// every poll that became due run.
struct ManualTime {
    filekitcore::ManualClock clock;
    QtMainQueue queue;
    void step(std::chrono::milliseconds by) {
        clock.advance(by);
        filekitcore::MainQueueDelay::settle(clock, std::chrono::seconds(5));
        QCoreApplication::processEvents();
    }
};

}  // namespace zorvik::paneui::testing
