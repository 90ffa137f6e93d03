// The content phase of one folder: its jobs are read on the run's pool of reading threads, at
// most four reads in flight per endpoint (two per job), strictly in job order. The walk's thread
// launches, drains the verdicts from one queue and ticks progress while it waits; one row per job
// is recorded once every started read has returned.

#include "Commands/CompareEngine/ArchiveCompareSupport.h"
#include "Commands/CompareEngine/CompareRules.h"
#include "Commands/CompareEngine/CompareWalk.h"
#include "Commands/CompareEngine/FolderComparer.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileKitCore/FileSystem.h"
#include "FileKitCore/StreamingDigest.h"

#include <chrono>
#include <deque>
#include <limits>
#include <unordered_map>

namespace zorvik::commands {

using filekitcore::AnyError;
using filekitcore::ClockDuration;
using filekitcore::ClockInstant;
using filekitcore::FSEndpoint;
using filekitcore::TaskContext;
namespace StreamingDigest = filekitcore::StreamingDigest;

namespace {

ContentVerdict verdictOf(const AnyError& error) {
    if (error.isCancellation()) return ContentVerdict::cancelled();
    if (const auto* failure = error.as<StreamingDigest::ReadFailure>()) {
        const std::int32_t code = failure->underlying.errnoOrEIO();
        if (meansLostConnection(failure->path.endpoint(), code)) {
            return ContentVerdict::connectionLost(failure->path.endpoint());
        }
    }
    return ContentVerdict::unreadable();
}

// Verdicts of the reading threads, for the walk's thread; a push wakes it from its timed wait.
struct VerdictQueue {
    std::mutex mutex;
    std::deque<std::pair<std::size_t, ContentVerdict>> items;
    std::optional<std::stop_source> waker;

    void push(std::size_t index, ContentVerdict verdict) {
        std::lock_guard lock(mutex);
        items.emplace_back(index, std::move(verdict));
        if (waker) waker->request_stop();
    }
};

}  // namespace

ContentVerdict FolderComparer::readPair(const ContentJob& job, filekitcore::FileSystem& fs, ByteTally& tally,
                                        ArchiveCompareSupport* archive) {
    ByteTally own;
    if (archive != nullptr && (job.leftPath.isArchive() || job.rightPath.isArchive())) {
        auto equal = archive->contentEqual(job.leftPath, job.rightPath, job.left.logicalSize, fs,
                                           [&tally](std::int64_t n) { tally.add(n); });
        if (!equal) return verdictOf(equal.error());
        return *equal ? ContentVerdict::equal() : ContentVerdict::different();
    }
    auto same = StreamingDigest::sameContent(
        job.leftPath, job.rightPath, fs,
        [&](std::int64_t n) {
            tally.add(n);
            own.add(n);
        },
        TaskContext::current().stopToken());
    if (!same) return verdictOf(same.error());
    if (!*same) return ContentVerdict::different();
    // Equal only when both files delivered exactly their listed size: two files that grew or
    // shrank alike since they were listed are not known to be equal.
    if (job.left.logicalSize > std::numeric_limits<std::int64_t>::max() / 2) return ContentVerdict::unreadable();
    return own.value() == 2 * job.left.logicalSize ? ContentVerdict::equal() : ContentVerdict::unreadable();
}

void Walk::checkContents(const std::vector<ContentJob>& jobs, Frame& frame, const CompareEmit& emit) {
    std::vector<std::optional<ContentVerdict>> verdicts(jobs.size());
    std::unordered_map<FSEndpoint, int> inFlight;
    std::size_t nextJob = 0;
    int running = 0;
    const ClockDuration tick = std::max<ClockDuration>(s_.progressInterval, std::chrono::milliseconds(10));
    if (!readers_) readers_ = std::make_unique<filekitcore::WorkerPool>("zorvik.cmpread", 4);
    const TaskContext group = context_.child();
    auto queue = std::make_shared<VerdictQueue>();

    const auto launch = [&] {
        if (cancelled() || lostConnection_) return;
        while (nextJob < jobs.size()) {
            const ContentJob& job = jobs[nextJob];
            std::unordered_map<FSEndpoint, int> need;
            ++need[job.leftPath.endpoint()];
            ++need[job.rightPath.endpoint()];
            for (const auto& [endpoint, reads] : need) {
                if (inFlight[endpoint] + reads > FolderComparer::maxReadsPerServer) return;  // no overtaking
            }
            for (const auto& [endpoint, reads] : need) inFlight[endpoint] += reads;
            readers_->submit(group, [queue, job, index = nextJob, fs = s_.fs, tally = tally_, archive = s_.archive] {
                queue->push(index, FolderComparer::readPair(job, *fs, *tally, archive));
            });
            ++nextJob;
            ++running;
        }
    };

    bool ticking = true;
    ClockInstant nextTick = s_.clock->now() + tick;
    launch();
    while (running > 0) {
        std::optional<std::pair<std::size_t, ContentVerdict>> item;
        std::stop_source wake;
        {
            std::lock_guard lock(queue->mutex);
            if (!queue->items.empty()) {
                item = std::move(queue->items.front());
                queue->items.pop_front();
            } else {
                queue->waker = wake;
            }
        }
        if (!item) {
            const ClockInstant until = ticking ? nextTick : ClockInstant{ClockDuration::max()};
            const bool ticked = s_.clock->sleepUntil(until, wake.get_token());
            {
                std::lock_guard lock(queue->mutex);
                queue->waker.reset();
            }
            if (ticked) {
                progressIfDue(emit);
                if (!cancelled() && !lostConnection_) {
                    nextTick = s_.clock->now() + tick;
                } else {
                    ticking = false;
                }
                launch();
            }
            continue;
        }
        const auto& [index, verdict] = *item;
        --inFlight[jobs[index].leftPath.endpoint()];
        --inFlight[jobs[index].rightPath.endpoint()];
        verdicts[index] = verdict;
        if (verdict.kind == ContentVerdict::Kind::connectionLost && !lostConnection_) {
            lostConnection_ = verdict.endpoint;
            group.requestStop();
            ticking = false;
        }
        --running;
        progressIfDue(emit);
        launch();
    }

    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const ContentJob& job = jobs[i];
        CompareState state = CompareState::notCompared(CompareSkipReason::noAnswer);
        bool checked = false;
        if (verdicts[i]) {
            switch (verdicts[i]->kind) {
                case ContentVerdict::Kind::equal:
                case ContentVerdict::Kind::different:
                    state = CompareRules::state(job.left, job.right, s_.rule,
                                                verdicts[i]->kind == ContentVerdict::Kind::equal);
                    checked = true;
                    break;
                case ContentVerdict::Kind::unreadable:
                case ContentVerdict::Kind::connectionLost:
                    state = CompareState::notCompared(CompareSkipReason::unreadable);
                    break;
                case ContentVerdict::Kind::cancelled:
                    break;
            }
        }
        record(makeRow(job.relative, job.left, job.right, state, checked, false, false, job.insideBundle, 0, false,
                       false),
               frame, emit);
    }
}

}  // namespace zorvik::commands
