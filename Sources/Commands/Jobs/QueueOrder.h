#pragma once
// The order of the job queue list: work still going on first, newest first; then ended work,
// most recently ended first. Pure functions.

#include "Commands/Jobs/TrackedActivity.h"
#include "Commands/Jobs/TrackedJob.h"
#include "FileKitCore/Uuid.h"
#include "FileOps/Engine/JobID.h"

#include <optional>
#include <variant>
#include <vector>

namespace zorvik::commands::QueueOrder {

// The identity of a list entry.
struct EntryID {
    std::variant<filekitcore::Uuid, fileops::JobID> value;  // an activity's or a job's

    static EntryID activity(filekitcore::Uuid id) { return {id}; }
    static EntryID job(fileops::JobID id) { return {id}; }
    bool operator==(const EntryID&) const = default;
};

// One list entry: an activity or a job.
struct Entry {
    std::variant<TrackedActivity, TrackedJob> value;

    EntryID id() const;
    JobDate startedAt() const;
    std::optional<JobDate> finishedAt() const;
    // A job with no state yet or running, or a running activity.
    bool isActive() const;
    const TrackedActivity* activity() const { return std::get_if<TrackedActivity>(&value); }
    const TrackedJob* job() const { return std::get_if<TrackedJob>(&value); }

    bool operator==(const Entry&) const = default;
};

// The activities and the jobs (each in the tracker's order) as one ordered list.
std::vector<Entry> entries(const std::vector<TrackedJob>& jobs, const std::vector<TrackedActivity>& activities);
// The jobs in the order they would have among entries of jobs alone.
std::vector<TrackedJob> sorted(const std::vector<TrackedJob>& jobs);

}  // namespace zorvik::commands::QueueOrder

template <>
struct std::hash<zorvik::commands::QueueOrder::EntryID> {
    std::size_t operator()(const zorvik::commands::QueueOrder::EntryID& id) const noexcept;
};
template <>
struct std::hash<zorvik::commands::QueueOrder::Entry> {
    std::size_t operator()(const zorvik::commands::QueueOrder::Entry& entry) const noexcept;
};
