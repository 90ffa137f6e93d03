// Listing the two sides of a folder pair under a deadline.
//
// Each listing has a reader on a detached thread of its own, counted like the abandoned threads of
// withDeadline, and a timer: the walk's thread, which sleeps on the injected clock until the
// deadline or until every reader has delivered. Reader and timer meet on a first-finish gate; the
// listing's ticket decides which of them changes the walk's count of stalled listings. A reader
// that loses gets a stop request and may run on after the walk; it holds everything it touches.

#include "Commands/CompareEngine/FolderComparer.h"

#include "FileKitCore/Concurrency/Deadline.h"
#include "FileKitCore/Concurrency/OneShot.h"
#include "FileKitCore/FileSystem.h"

#include <array>
#include <cerrno>

namespace zorvik::commands {

using filekitcore::AnyError;
using filekitcore::Clock;
using filekitcore::ClockDuration;
using filekitcore::DeadlineGate;
using filekitcore::FileItem;
using filekitcore::FileSystem;
using filekitcore::FSPath;
using filekitcore::ListingEvent;
using filekitcore::ListingSummary;
using filekitcore::TaskContext;

void ByteTally::add(std::int64_t n) {
    std::lock_guard lock(mutex_);
    value_ += n;
}

std::int64_t ByteTally::value() const {
    std::lock_guard lock(mutex_);
    return value_;
}

ListOutcome collectListing(filekitcore::Stream<ListingEvent>& stream);

namespace {

using Gate = DeadlineGate<ListOutcome>;
using GateResult = filekitcore::DeadlineResult<ListOutcome>;

// The timer's and the readers' shared wake-up: the timer sleeps until every reader has finished.
struct Waker {
    std::mutex mutex;
    int outstanding = 1;  // the starter's own share, given up once every reader is started
    std::stop_source wake;

    void readerDone() {
        std::lock_guard lock(mutex);
        if (--outstanding == 0) wake.request_stop();
    }
};

// One running listing.
struct Call {
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    std::shared_ptr<ListingTicket> ticket = std::make_shared<ListingTicket>();
    std::shared_ptr<filekitcore::OneShot<GateResult>> relay = std::make_shared<filekitcore::OneShot<GateResult>>();
    std::optional<ListOutcome> immediate;  // decided without a reader
};

ListOutcome outcomeOf(GateResult result) {
    if (result.timedOut()) return ListOutcome::failed(CompareSkipReason::noAnswer, ETIMEDOUT);
    if (!result.value->has_value()) return ListOutcome::failed(CompareSkipReason::unreadable, result.value->error().errnoValue());
    return std::move(**result.value);
}

Call start(const std::optional<FSPath>& path, const std::shared_ptr<FileSystem>& fs,
           const std::shared_ptr<PendingListings>& pending, const std::shared_ptr<Waker>& waker) {
    Call call;
    if (!path) {
        call.immediate = ListOutcome::absent();
        return call;
    }
    if (!filekitcore::detail::mayStartDeadlineThread()) {
        call.immediate = ListOutcome::failed(CompareSkipReason::noAnswer, ETIMEDOUT);
        return call;
    }
    call.gate->install([relay = call.relay](GateResult r) { relay->resume(std::move(r)); });
    const TaskContext readerContext = TaskContext::makeRoot().withLane(TaskContext::current().lane());
    if (call.gate->onFinish([readerContext] { readerContext.requestStop(); })) readerContext.requestStop();
    {
        std::lock_guard lock(waker->mutex);
        ++waker->outstanding;
    }
    auto body = [gate = call.gate, ticket = call.ticket, pending, waker, fs, folder = *path, readerContext] {
        // The stream goes only after the outcome is delivered, so that whoever watches the
        // backend sees the listing returned.
        std::optional<filekitcore::Stream<ListingEvent>> stream;
        ListOutcome outcome = ListOutcome::cancelled();
        {
            TaskContext::Scope scope(readerContext);
            stream.emplace(fs->list(folder));
            outcome = collectListing(*stream);
        }
        if (ticket->markReturned(*pending)) filekitcore::detail::noteAbandonedDeadlineThreadEnded();
        gate->finish(GateResult::of(std::move(outcome)));
        waker->readerDone();
    };
    if (auto error = filekitcore::detail::startDeadlineThread(std::move(body))) {
        call.gate->finish(GateResult::of(ListOutcome::failed(CompareSkipReason::unreadable, *error)));
        waker->readerDone();
    }
    return call;
}

// Sleeps as the timer of all calls, then takes each call's first outcome.
template <std::size_t N>
std::array<ListOutcome, N> await(std::array<Call, N>& calls, ClockDuration timeout, Clock& clock,
                                 const std::shared_ptr<PendingListings>& pending, const std::shared_ptr<Waker>& waker) {
    const TaskContext walk = TaskContext::current();
    waker->readerDone();  // every reader is started: the last one to finish wakes the timer
    bool anyReader = false;
    for (const Call& c : calls) anyReader = anyReader || !c.immediate;
    bool deadlinePassed = false;
    if (anyReader) {
        const filekitcore::ClockInstant deadline = clock.now() + timeout;
        std::stop_source wake;
        {
            std::lock_guard lock(waker->mutex);
            wake = waker->wake;
        }
        std::stop_callback onCancel(walk.stopToken(), [wake]() mutable { wake.request_stop(); });
        deadlinePassed = clock.sleepUntil(deadline, wake.get_token());
    }
    std::array<ListOutcome, N> outcomes;
    for (std::size_t i = 0; i < N; ++i) {
        Call& call = calls[i];
        if (call.immediate) {
            outcomes[i] = *call.immediate;
            continue;
        }
        if (!call.gate->isFinished()) {
            if (deadlinePassed) {
                if (call.ticket->markTimedOut(*pending)) {
                    filekitcore::detail::noteDeadlineThreadAbandoned();
                    if (!call.gate->finish(GateResult::timeout())) filekitcore::detail::noteAbandonedDeadlineThreadEnded();
                }
            } else {
                call.gate->finish(GateResult::of(ListOutcome::cancelled()));
            }
        }
        // Finished by now, or about to be by a reader that has already returned.
        outcomes[i] = outcomeOf(call.relay->wait());
    }
    return outcomes;
}

}  // namespace

ListOutcome FolderComparer::list(const std::optional<FSPath>& path, const std::shared_ptr<FileSystem>& fs,
                                 ClockDuration timeout, Clock& clock, const std::shared_ptr<PendingListings>& pending) {
    auto waker = std::make_shared<Waker>();
    std::array<Call, 1> calls{start(path, fs, pending, waker)};
    return std::move(await(calls, timeout, clock, pending, waker)[0]);
}

std::pair<ListOutcome, ListOutcome> FolderComparer::listBoth(const std::optional<FSPath>& left,
                                                             const std::optional<FSPath>& right,
                                                             const std::shared_ptr<FileSystem>& fs,
                                                             ClockDuration timeout, Clock& clock,
                                                             const std::shared_ptr<PendingListings>& pending) {
    auto waker = std::make_shared<Waker>();
    std::array<Call, 2> calls{start(left, fs, pending, waker), start(right, fs, pending, waker)};
    auto outcomes = await(calls, timeout, clock, pending, waker);
    return {std::move(outcomes[0]), std::move(outcomes[1])};
}

ListOutcome FolderComparer::readListing(const FSPath& folder, FileSystem& fs) {
    auto stream = fs.list(folder);
    return collectListing(stream);
}

ListOutcome collectListing(filekitcore::Stream<ListingEvent>& stream) {
    const TaskContext context = TaskContext::current();
    std::vector<FileItem> kept;
    std::int64_t badNames = 0;
    std::optional<ListingSummary> summary;
    std::optional<AnyError> error;
    while (true) {
        auto next = stream.next(context.stopToken());
        if (!next) {
            error = next.error();
            break;
        }
        if (!*next) break;
        if (const auto* items = (*next)->items()) {
            for (const FileItem& item : *items) {
                if (search::isUsableEntryName(item.name)) {
                    kept.push_back(item);
                } else {
                    ++badNames;
                }
            }
        } else if (const auto* s = (*next)->summary()) {
            summary = *s;
            break;  // a listing ends with its summary
        }
    }
    if (summary) return ListOutcome::listed(std::move(kept), summary->skippedCount + badNames);
    if (context.stopRequested() || (error && error->isCancellation())) return ListOutcome::cancelled();
    if (!error) return ListOutcome::failed(CompareSkipReason::noAnswer, std::nullopt);
    return ListOutcome::failed(CompareSkipReason::unreadable, error->errnoValue());
}

}  // namespace zorvik::commands
