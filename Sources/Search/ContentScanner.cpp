#include "Search/ContentScanner.h"

#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/FileSystem.h"
#include "FileKitCore/Text/TextDecoding.h"
#include "Search/MatchDeadline.h"
#include "Search/SearchEngine.h"

#include <pthread.h>

#include <algorithm>
#include <mutex>
#include <span>
#include <stop_token>
#include <thread>

namespace zorvik::search {

namespace {

using filekitcore::Block;
using filekitcore::Clock;
using filekitcore::ClockDuration;
using filekitcore::ClockInstant;

// Ends a content read that delivers no chunk for `limit` on the clock: wakes at the limit after
// the last chunk and, when none came since, stops the read (`stalled()` then tells it apart from
// the caller's cancellation). Its thread ends with the scan.
class StallWatch {
public:
    StallWatch(Clock& clock, ClockDuration limit, std::stop_source read)
        : clock_(clock), limit_(limit), read_(std::move(read)), lastChunk_(clock.now()) {
        thread_ = std::jthread([this](std::stop_token stop) { watch(stop); });
    }
    ~StallWatch() {
        thread_.request_stop();
        thread_.join();
    }
    StallWatch(const StallWatch&) = delete;
    StallWatch& operator=(const StallWatch&) = delete;

    void chunkArrived() {
        const ClockInstant now = clock_.now();
        std::lock_guard lock(mutex_);
        ++chunks_;
        lastChunk_ = now;
    }
    bool stalled() const {
        std::lock_guard lock(mutex_);
        return stalled_;
    }

private:
    void watch(const std::stop_token& stop) {
        pthread_setname_np(pthread_self(), "zorvik.readwait");
        for (;;) {
            std::uint64_t seen = 0;
            ClockInstant deadline;
            {
                std::lock_guard lock(mutex_);
                seen = chunks_;
                deadline = lastChunk_ + limit_;
            }
            if (!clock_.sleepUntil(deadline, stop)) return;
            {
                std::lock_guard lock(mutex_);
                if (chunks_ != seen) continue;
                stalled_ = true;
            }
            read_.request_stop();
            return;
        }
    }

    Clock& clock_;
    const ClockDuration limit_;
    std::stop_source read_;
    mutable std::mutex mutex_;
    std::uint64_t chunks_ = 0;
    ClockInstant lastChunk_;
    bool stalled_ = false;
    std::jthread thread_;
};

ContentOutcome testText(std::string text, const ContentMatcher& matcher, ClockDuration regexMatchTimeout, Clock& clock,
                        const std::shared_ptr<PendingMatches>& pending, const ContentScanner::Test& match) {
    if (!matcher.isRegex()) {
        const bool found = match ? match(text) : matcher.test(text);
        return found ? ContentOutcome::match() : ContentOutcome::noMatch();
    }
    // The work holds its own reference to the text and the expression, so an abandoned test
    // keeps them alive until it ends; it stops at the next check of ICU's match callback once
    // abandoned.
    auto shared = std::make_shared<const std::string>(std::move(text));
    auto outcome = MatchDeadline::run(regexMatchTimeout, clock, pending,
                                      [shared, matcher, match](const MatchDeadline::AbandonmentProbe& probe) {
                                          return match ? match(*shared) : matcher.test(*shared, probe);
                                      });
    using Kind = MatchDeadline::Outcome<bool>::Kind;
    switch (outcome.kind) {
    case Kind::finished: return *outcome.value ? ContentOutcome::match() : ContentOutcome::noMatch();
    case Kind::timedOut: return ContentOutcome::skipped(ContentSkipReason::regexTimedOut);
    case Kind::saturated: return ContentOutcome::skipped(ContentSkipReason::regexSuspended);
    case Kind::cancelled: return ContentOutcome::skipped(ContentSkipReason::unreadable);
    }
    return ContentOutcome::skipped(ContentSkipReason::unreadable);
}

}  // namespace

const std::shared_ptr<PendingMatches>& ContentScanner::sharedPending() {
    static const std::shared_ptr<PendingMatches> pending =
        std::make_shared<PendingMatches>(SearchEngine::maxPendingRegexTimeouts);
    return pending;
}

ContentOutcome ContentScanner::scan(const SearchHit& hit, const ContentMatcher& matcher, std::optional<std::int64_t> cap,
                                    ClockDuration regexMatchTimeout, Clock& clock,
                                    const std::shared_ptr<PendingMatches>& pending, const Test& match,
                                    filekitcore::FileSystem& fileSystem) {
    using filekitcore::TextDecoding::classify;
    using filekitcore::TextEncodingVerdict;
    const auto& item = hit.item;
    if (item.kind != filekitcore::FileKind::file) return ContentOutcome::noMatch();
    if (item.isDataless()) return ContentOutcome::skipped(ContentSkipReason::dataless);
    if (cap && item.logicalSize > *cap) return ContentOutcome::skipped(ContentSkipReason::tooLarge);

    std::vector<std::uint8_t> buffer;
    buffer.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(item.logicalSize, 0, reservationLimit)));
    std::optional<TextEncodingVerdict> verdict;

    const filekitcore::TaskContext context = filekitcore::TaskContext::current();
    {
        std::stop_source readStop;
        std::stop_callback onCancel(context.stopToken(), [readStop]() mutable { readStop.request_stop(); });
        filekitcore::BlockStream stream = fileSystem.readContents(hit.path);
        StallWatch watch(clock, SearchEngine::defaultListTimeout, readStop);
        for (;;) {
            auto next = stream.next(readStop.get_token());
            if (!next) return ContentOutcome::skipped(ContentSkipReason::unreadable);
            if (!next->has_value()) break;
            watch.chunkArrived();
            const Block& chunk = **next;
            buffer.insert(buffer.end(), chunk.begin(), chunk.end());
            if (!verdict && buffer.size() >= classificationWindow) {
                verdict = classify(std::span(buffer.data(), classificationWindow));
                if (*verdict == TextEncodingVerdict::binary) return ContentOutcome::skipped(ContentSkipReason::binary);
            }
            if (cap && static_cast<std::int64_t>(buffer.size()) > *cap)
                return ContentOutcome::skipped(ContentSkipReason::tooLarge);
        }
        // A read that was stopped (stalled, or the task cancelled) ends like a normal one.
        if (watch.stalled() || context.stopRequested()) return ContentOutcome::skipped(ContentSkipReason::unreadable);
    }
    if (static_cast<std::int64_t>(buffer.size()) < item.logicalSize)
        return ContentOutcome::skipped(ContentSkipReason::unreadable);
    if (!verdict) {
        verdict = classify(buffer);
        if (*verdict == TextEncodingVerdict::binary) return ContentOutcome::skipped(ContentSkipReason::binary);
    }
    auto text = filekitcore::TextDecoding::decode(buffer, *verdict);
    if (!text) return ContentOutcome::skipped(ContentSkipReason::binary);
    buffer = {};
    return testText(std::move(*text), matcher, regexMatchTimeout, clock, pending, match);
}

}  // namespace zorvik::search
