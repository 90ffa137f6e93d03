#pragma once
// The plain values the job queue indicator, the rows of its list and its footer show, computed
// from a window's tracked jobs and activities whenever the views are drawn.

#include "Commands/Jobs/TrackedActivity.h"
#include "Commands/Jobs/TrackedJob.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::commands {

struct QueueIndicatorModel {
    std::int64_t activeCount = 0;
    std::optional<double> fraction;  // mean progress of the active jobs that have a measurable one
    std::int64_t attentionCount = 0;  // open questions of the ended jobs

    static QueueIndicatorModel make(const std::vector<TrackedJob>& jobs);
    // Bytes done (finished and in flight) of the total, else rows done of the total; clamped to
    // 0 through 1; none when neither can be measured.
    static std::optional<double> fractionOf(const fileops::JobProgress& progress);

    bool operator==(const QueueIndicatorModel&) const = default;
};

struct QueueRowModel {
    fileops::JobID id;
    std::string title;
    std::string stateText;
    std::optional<double> fraction;
    std::string detailText;  // rows and bytes done, or empty
    std::string tierText;
    std::int64_t openQuestions = 0;
    bool canCancel = false;
    bool canAnswer = false;
    bool canDismiss = false;
    bool canShowDetails = false;

    static QueueRowModel make(const TrackedJob& job);

    bool operator==(const QueueRowModel&) const = default;
};

struct QueueFooterModel {
    bool showsCancelAll = false;
    bool showsDismissFinished = false;

    static QueueFooterModel make(const std::vector<TrackedJob>& jobs, const std::vector<TrackedActivity>& activities);

    bool operator==(const QueueFooterModel&) const = default;
};

}  // namespace zorvik::commands
