#pragma once
// The quit sequence's log: one line "quit: <step> <ms> ms" per step and its events, under the
// category "quit"; and the stopwatch that times the steps.

#include "FileKitCore/Concurrency/Clock.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::appshell {

struct QuitLog {
    // Milliseconds rounded half up; a negative duration gives 0.
    static std::string line(std::string_view step, filekitcore::ClockDuration duration);
    static void record(std::string_view step, filekitcore::ClockDuration duration);
    static void recordEvent(std::string_view text);
    static void recordSpared(std::int64_t count);
};

class QuitStopwatch {
public:
    explicit QuitStopwatch(const filekitcore::Clock& clock);
    void lap(std::string_view step);
    // Logs "total" since the start and appends it to the steps.
    void finish();
    const std::vector<std::string>& steps() const { return steps_; }

private:
    const filekitcore::Clock& clock_;
    filekitcore::ClockInstant start_;
    filekitcore::ClockInstant last_;
    std::vector<std::string> steps_;
};

}  // namespace zorvik::appshell
