#include "AppShell/Lifecycle/QuitLog.h"

#include "Platform/Log.h"

namespace zorvik::appshell {

namespace {

const platform::Log quitLog("quintaris.zorvik.app", "quit");

}  // namespace

std::string QuitLog::line(std::string_view step, filekitcore::ClockDuration duration) {
    const auto nanoseconds = duration.count();
    const std::int64_t milliseconds = nanoseconds < 0 ? 0 : (nanoseconds + 500'000) / 1'000'000;
    return "quit: " + std::string(step) + " " + std::to_string(milliseconds) + " ms";
}

void QuitLog::record(std::string_view step, filekitcore::ClockDuration duration) {
    quitLog.notice("{}", line(step, duration));
}

void QuitLog::recordEvent(std::string_view text) { quitLog.notice("quit: {}", text); }

void QuitLog::recordSpared(std::int64_t count) {
    quitLog.notice("quit: purgeAll spared {} folders", platform::Public(count));
}

QuitStopwatch::QuitStopwatch(const filekitcore::Clock& clock) : clock_(clock), start_(clock.now()), last_(start_) {}

void QuitStopwatch::lap(std::string_view step) {
    const auto now = clock_.now();
    QuitLog::record(step, now - last_);
    steps_.emplace_back(step);
    last_ = now;
}

void QuitStopwatch::finish() {
    QuitLog::record("total", clock_.now() - start_);
    steps_.emplace_back("total");
}

}  // namespace zorvik::appshell
