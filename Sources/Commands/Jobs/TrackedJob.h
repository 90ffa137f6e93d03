#pragma once
// One file-operation job that a window follows, as its job tracker last saw it, and the group a
// job belongs to when one command submitted several. Plain values.

#include "FileKitCore/Operations/EntryState.h"
#include "FileKitCore/Operations/UndoTier.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Uuid.h"
#include "FileOps/Engine/JobID.h"
#include "FileOps/Planning/OperationPlan.h"
#include "FileOps/Queue/JobProgress.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::fileops {
struct JobSummary;
}

namespace zorvik::commands {

using JobDate = std::chrono::system_clock::time_point;

// Every state but `running` ends a job; a job waiting for the user's answers has ended too.
constexpr bool isTerminal(filekitcore::JobState state) { return state != filekitcore::JobState::running; }

struct JobGroup {
    filekitcore::Uuid id;
    std::string title;
    bool operator==(const JobGroup&) const = default;
};

// How the rows of an ended job came out, as its journal tells.
struct JobOutcome {
    std::int64_t total = 0;
    std::int64_t done = 0;
    std::int64_t failed = 0;
    std::int64_t cancelled = 0;
    std::int64_t unfinished = 0;  // rows the job ended before
    std::int64_t bytesDone = 0;   // of the rows done

    static JobOutcome of(const fileops::JobSummary& summary);
    // Some row failed, was cancelled or was never reached.
    bool fellShort() const { return failed > 0 || cancelled > 0 || unfinished > 0; }
    bool operator==(const JobOutcome&) const = default;
};

struct TrackedJob {
    fileops::JobID id;
    fileops::OperationKind kind = fileops::OperationKind::copy;
    std::string title;
    std::optional<filekitcore::JobState> state;  // none until the first poll answered
    std::optional<fileops::JobProgress> progress;
    std::int64_t openQuestions = 0;  // entries that needed the user at the last poll
    filekitcore::UndoTier tier = filekitcore::UndoTier::full;
    std::vector<filekitcore::FSPath> touched;  // the folders whose content the job changes
    std::vector<filekitcore::FSPath> reads;    // the source paths the job reads
    std::optional<JobGroup> group;
    JobDate startedAt;
    std::optional<JobDate> finishedAt;  // when the tracker first saw the job ended
    std::optional<JobOutcome> outcome;  // once the journal of the ended job was read

    // No state yet, or running.
    bool isOpen() const { return !state || !isTerminal(*state); }
    // Completed, cancelled or aborted with no open question; never a job waiting for answers.
    bool isFinishedWithoutQuestions() const;

    bool operator==(const TrackedJob&) const = default;
};

}  // namespace zorvik::commands

template <>
struct std::hash<zorvik::commands::JobGroup> {
    std::size_t operator()(const zorvik::commands::JobGroup& group) const noexcept;
};
template <>
struct std::hash<zorvik::commands::TrackedJob> {
    std::size_t operator()(const zorvik::commands::TrackedJob& job) const noexcept;
};
