#pragma once
// Long-running work that is not a queue job but is listed with the jobs (a folder comparison),
// and the notice that a command took up a request that will run as a job. Plain values.

#include "Commands/PaneSide.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Uuid.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace zorvik::commands {

struct TrackedActivity {
    enum class State : std::uint8_t { running, completed, cancelled, failed };

    filekitcore::Uuid id;
    std::string title;
    std::string detail;
    State state = State::running;
    std::chrono::system_clock::time_point startedAt;
    std::optional<std::chrono::system_clock::time_point> finishedAt;  // when it first left `running`

    bool isTerminal() const { return state != State::running; }
    // "läuft", "fertig", "abgebrochen", "abgebrochen (Fehler)".
    std::string stateText() const;

    bool operator==(const TrackedActivity&) const = default;
};

enum class JobAcceptedKind : std::uint8_t { copy, move, trash, delete_, sync };

struct JobAccepted {
    JobAcceptedKind kind = JobAcceptedKind::copy;
    std::int64_t count = 1;  // entries announced, at least 1
    PaneSide side = PaneSide::left;
    std::optional<filekitcore::FSPath> originPath;  // the first source; none for a synchronisation run
    bool originIsFolder = false;                    // the entry under that pane's cursor is a folder

    // Raises a count below 1 to 1.
    static JobAccepted make(JobAcceptedKind kind, std::int64_t count, PaneSide side,
                            std::optional<filekitcore::FSPath> originPath, bool originIsFolder);

    bool operator==(const JobAccepted&) const = default;
};

}  // namespace zorvik::commands

template <>
struct std::hash<zorvik::commands::TrackedActivity> {
    std::size_t operator()(const zorvik::commands::TrackedActivity& activity) const noexcept;
};
