#include "Commands/Jobs/TrackedJob.h"

#include "FileKitCore/HashCombine.h"
#include "FileOps/Engine/Journal.h"

#include <type_traits>
#include <variant>

namespace zorvik::commands {

JobOutcome JobOutcome::of(const fileops::JobSummary& summary) {
    JobOutcome outcome;
    outcome.total = static_cast<std::int64_t>(summary.total);
    outcome.done = static_cast<std::int64_t>(summary.done);
    outcome.cancelled = static_cast<std::int64_t>(summary.cancelled);
    outcome.unfinished = static_cast<std::int64_t>(summary.unfinished);
    outcome.bytesDone = summary.bytesDone;
    for (const auto& group : summary.loud) {
        if (std::holds_alternative<fileops::JobSummary::Cause::Failed>(group.cause.value))
            outcome.failed += static_cast<std::int64_t>(group.count());
    }
    return outcome;
}

bool TrackedJob::isFinishedWithoutQuestions() const {
    using filekitcore::JobState;
    if (!state || openQuestions != 0) return false;
    return *state == JobState::completed || *state == JobState::cancelled || *state == JobState::aborted;
}

}  // namespace zorvik::commands

using zorvik::filekitcore::hashCombine;
using zorvik::filekitcore::hashField;

std::size_t std::hash<zorvik::commands::JobGroup>::operator()(const zorvik::commands::JobGroup& group) const noexcept {
    std::size_t h = 0;
    hashField(h, group.id);
    hashField(h, group.title);
    return h;
}

std::size_t std::hash<zorvik::commands::TrackedJob>::operator()(const zorvik::commands::TrackedJob& job) const noexcept {
    std::size_t h = 0;
    hashField(h, job.id);
    hashCombine(h, static_cast<std::size_t>(job.kind));
    hashField(h, job.title);
    hashCombine(h, job.state ? 1 + static_cast<std::size_t>(*job.state) : 0);
    if (job.progress) {
        for (std::int64_t n : {job.progress->rowsTotal, job.progress->rowsFinished, job.progress->bytesTotal,
                               job.progress->bytesFinished, job.progress->bytesInFlight}) {
            hashField(h, n);
        }
    } else {
        hashCombine(h, 0);
    }
    hashField(h, job.openQuestions);
    hashCombine(h, static_cast<std::size_t>(job.tier));
    for (const auto& path : job.touched) hashField(h, path);
    hashCombine(h, job.touched.size());
    for (const auto& path : job.reads) hashField(h, path);
    hashCombine(h, job.reads.size());
    hashCombine(h, job.group ? std::hash<zorvik::commands::JobGroup>{}(*job.group) : 0);
    hashField(h, job.startedAt.time_since_epoch().count());
    hashCombine(h, job.finishedAt ? std::hash<std::int64_t>{}(job.finishedAt->time_since_epoch().count()) + 1 : 0);
    if (const auto& o = job.outcome) {
        for (std::int64_t n : {o->total, o->done, o->failed, o->cancelled, o->unfinished, o->bytesDone}) hashField(h, n);
    } else {
        hashCombine(h, 0);
    }
    return h;
}
