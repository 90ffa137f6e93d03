#include "Search/ContentScanner.h"

#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/FileSystem.h"
#include "FileKitCore/Text/TextDecoding.h"
#include "FileKitCore/Text/UnicodeText.h"
#include "Search/MatchDeadline.h"
#include "Search/ReadStallWatcher.h"
#include "Search/SearchEngine.h"

#include <algorithm>
#include <span>
#include <stop_token>
#include <string_view>
#include <vector>

namespace zorvik::search {

namespace {

using filekitcore::Block;
using filekitcore::Clock;
using filekitcore::ClockDuration;

// The bytes of one file, kept by each scanning thread for its next file; a buffer that grew large
// for one file is given back afterwards.
constexpr std::size_t keptBufferCapacity = 1024 * 1024;

class ScanBuffer {
public:
    ScanBuffer() : bytes_(threadBytes()) { bytes_.clear(); }
    ~ScanBuffer() {
        if (bytes_.capacity() > keptBufferCapacity) {
            bytes_ = {};
        } else {
            bytes_.clear();
        }
    }
    ScanBuffer(const ScanBuffer&) = delete;
    ScanBuffer& operator=(const ScanBuffer&) = delete;

    std::vector<std::uint8_t>& bytes() { return bytes_; }

private:
    static std::vector<std::uint8_t>& threadBytes() {
        thread_local std::vector<std::uint8_t> bytes;
        return bytes;
    }
    std::vector<std::uint8_t>& bytes_;
};

// Tests the decoded text `text`; `owned`, when given, holds the same text and may be taken.
ContentOutcome testText(std::string_view text, std::string* owned, const ContentMatcher& matcher,
                        ClockDuration regexMatchTimeout, Clock& clock, const std::shared_ptr<PendingMatches>& pending,
                        const ContentScanner::Test& match) {
    if (!matcher.isRegex()) {
        bool found = false;
        if (!match) {
            found = matcher.test(text);
        } else if (owned != nullptr) {
            found = match(*owned);
        } else {
            found = match(std::string(text));
        }
        return found ? ContentOutcome::match() : ContentOutcome::noMatch();
    }
    if (!match) {
        // A text without the expression's leading literal cannot match: it is answered here,
        // after the refusals the deadline would give first, without a thread of its own.
        if (filekitcore::TaskContext::current().stopRequested())
            return ContentOutcome::skipped(ContentSkipReason::unreadable);
        if (pending->current() >= pending->limit()) return ContentOutcome::skipped(ContentSkipReason::regexSuspended);
        if (!matcher.mayMatch(text)) return ContentOutcome::noMatch();
    }
    // The work holds its own reference to the text and the expression, so an abandoned test
    // keeps them alive until it ends; it stops at the next check of ICU's match callback once
    // abandoned.
    auto shared = owned != nullptr ? std::make_shared<const std::string>(std::move(*owned))
                                   : std::make_shared<const std::string>(text);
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

// UTF-8 text that is well formed decodes to its own bytes (less a leading byte-order mark): such
// a text is tested where it lies. None when decoding would change it.
std::optional<std::string_view> textAsItLies(std::span<const std::uint8_t> bytes) {
    if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) bytes = bytes.subspan(3);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!filekitcore::unicode::isValidUTF8(text)) return std::nullopt;
    return text;
}

// The outcome of a hit that is not read at all: not a regular file, dataless, or above the cap
// by its listed size.
std::optional<ContentOutcome> decidedUnread(const filekitcore::FileItem& item, std::optional<std::int64_t> cap) {
    if (item.kind != filekitcore::FileKind::file) return ContentOutcome::noMatch();
    if (item.isDataless()) return ContentOutcome::skipped(ContentSkipReason::dataless);
    if (cap && item.logicalSize > *cap) return ContentOutcome::skipped(ContentSkipReason::tooLarge);
    return std::nullopt;
}

void reserveFor(std::vector<std::uint8_t>& bytes, std::int64_t size) {
    bytes.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(size, 0, ContentScanner::reservationLimit)));
}

// Takes a file's bytes as they come, classifies them once the classification window is full, and
// keeps the first reason to stop reading.
struct Collector {
    Collector(std::vector<std::uint8_t>& bytes, std::optional<std::int64_t> limit)
        : buffer(bytes), cap(limit), context(filekitcore::TaskContext::current()) {}

    std::vector<std::uint8_t>& buffer;
    const std::optional<std::int64_t> cap;
    const filekitcore::TaskContext context;
    std::optional<filekitcore::TextEncodingVerdict> verdict;
    std::optional<ContentSkipReason> stoppedFor;

    // False once reading should stop.
    bool take(std::span<const std::uint8_t> chunk) {
        if (context.stopRequested()) {
            stoppedFor = ContentSkipReason::unreadable;
            return false;
        }
        buffer.insert(buffer.end(), chunk.begin(), chunk.end());
        if (!verdict && buffer.size() >= ContentScanner::classificationWindow) {
            verdict =
                filekitcore::TextDecoding::classify(std::span(buffer.data(), ContentScanner::classificationWindow));
            if (*verdict == filekitcore::TextEncodingVerdict::binary) {
                stoppedFor = ContentSkipReason::binary;
                return false;
            }
        }
        if (cap && static_cast<std::int64_t>(buffer.size()) > *cap) {
            stoppedFor = ContentSkipReason::tooLarge;
            return false;
        }
        return true;
    }
};

// The test of a file read to its end, whose size was `size` when it was listed or examined.
ContentOutcome testCollected(Collector& collected, std::int64_t size, const ContentMatcher& matcher,
                             ClockDuration regexMatchTimeout, Clock& clock,
                             const std::shared_ptr<PendingMatches>& pending, const ContentScanner::Test& match) {
    using filekitcore::TextEncodingVerdict;
    if (collected.context.stopRequested()) return ContentOutcome::skipped(ContentSkipReason::unreadable);
    const std::vector<std::uint8_t>& buffer = collected.buffer;
    if (static_cast<std::int64_t>(buffer.size()) < size) return ContentOutcome::skipped(ContentSkipReason::unreadable);
    auto& verdict = collected.verdict;
    if (!verdict) {
        verdict = filekitcore::TextDecoding::classify(buffer);
        if (*verdict == TextEncodingVerdict::binary) return ContentOutcome::skipped(ContentSkipReason::binary);
    }
    if (*verdict == TextEncodingVerdict::utf8) {
        if (auto text = textAsItLies(buffer)) {
            return testText(*text, nullptr, matcher, regexMatchTimeout, clock, pending, match);
        }
    }
    auto text = filekitcore::TextDecoding::decode(buffer, *verdict);
    if (!text) return ContentOutcome::skipped(ContentSkipReason::binary);
    return testText(*text, &*text, matcher, regexMatchTimeout, clock, pending, match);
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
    if (auto decided = decidedUnread(hit.item, cap)) return *decided;
    ReadStallWatcher watcher(clock, SearchEngine::defaultListTimeout);
    return scan(hit, matcher, cap, regexMatchTimeout, clock, pending, match, fileSystem, watcher);
}

ContentOutcome ContentScanner::scan(const SearchHit& hit, const ContentMatcher& matcher, std::optional<std::int64_t> cap,
                                    ClockDuration regexMatchTimeout, Clock& clock,
                                    const std::shared_ptr<PendingMatches>& pending, const Test& match,
                                    filekitcore::FileSystem& fileSystem, ReadStallWatcher& watcher) {
    const auto& item = hit.item;
    if (auto decided = decidedUnread(item, cap)) return *decided;

    ScanBuffer scanBuffer;
    Collector collected(scanBuffer.bytes(), cap);
    reserveFor(collected.buffer, item.logicalSize);

    // A small file on a local disk is read on this thread: handing its one or two blocks to a
    // reading thread would cost more than reading them.
    std::optional<filekitcore::FSResult<void>> direct;
    if (item.logicalSize <= directReadLimit) {
        if (auto* reader = dynamic_cast<filekitcore::DirectReading*>(&fileSystem)) {
            direct = reader->readDirectly(hit.path,
                                          [&](std::span<const std::uint8_t> chunk) { return collected.take(chunk); });
            if (direct && !*direct) return ContentOutcome::skipped(ContentSkipReason::unreadable);
            if (collected.stoppedFor) return ContentOutcome::skipped(*collected.stoppedFor);
        }
    }
    if (!direct) {
        std::stop_source readStop;
        std::stop_callback onCancel(collected.context.stopToken(), [readStop]() mutable { readStop.request_stop(); });
        filekitcore::BlockStream stream = fileSystem.readContents(hit.path);
        ReadStallWatcher::Watch watch(watcher, readStop);
        for (;;) {
            auto next = stream.next(readStop.get_token());
            if (!next) return ContentOutcome::skipped(ContentSkipReason::unreadable);
            if (!next->has_value()) break;
            watch.chunkArrived();
            const Block& chunk = **next;
            if (!collected.take(std::span<const std::uint8_t>(chunk.data(), chunk.size()))) break;
        }
        // A read that was stopped (stalled, or the task cancelled) ends like a normal one.
        if (watch.stalled()) return ContentOutcome::skipped(ContentSkipReason::unreadable);
        if (collected.stoppedFor) return ContentOutcome::skipped(*collected.stoppedFor);
    }
    return testCollected(collected, item.logicalSize, matcher, regexMatchTimeout, clock, pending, match);
}

std::optional<ContentOutcome> ContentScanner::scanIn(filekitcore::DirectListing::Folder& folder,
                                                     const filekitcore::FileItem& item, const ContentMatcher& matcher,
                                                     std::optional<std::int64_t> cap, ClockDuration regexMatchTimeout,
                                                     Clock& clock, const std::shared_ptr<PendingMatches>& pending,
                                                     const Test& match, std::optional<filekitcore::FileItem>* examined) {
    if (examined != nullptr) {
        examined->reset();
        if (item.kind != filekitcore::FileKind::file) return ContentOutcome::noMatch();
    } else {
        if (auto decided = decidedUnread(item, cap)) return *decided;
        if (item.logicalSize > directReadLimit) return std::nullopt;
    }

    ScanBuffer scanBuffer;
    Collector collected(scanBuffer.bytes(), cap);
    if (examined == nullptr) reserveFor(collected.buffer, item.logicalSize);
    std::optional<ContentOutcome> decidedOnOpen;
    filekitcore::DirectListing::Folder::Examined onOpen;
    if (examined != nullptr) {
        onOpen = [&](filekitcore::FileItem file) {
            examined->emplace(std::move(file));
            decidedOnOpen = decidedUnread(**examined, cap);
            if (decidedOnOpen) return false;
            reserveFor(collected.buffer, (*examined)->logicalSize);
            return true;
        };
    }
    auto read = folder.readFile(
        item.name, [&](std::span<const std::uint8_t> chunk) { return collected.take(chunk); }, onOpen);
    if (!read) return std::nullopt;
    if (!*read) return ContentOutcome::skipped(ContentSkipReason::unreadable);
    if (decidedOnOpen) return *decidedOnOpen;
    if (collected.stoppedFor) return ContentOutcome::skipped(*collected.stoppedFor);
    const std::int64_t size = examined != nullptr && examined->has_value() ? (*examined)->logicalSize : item.logicalSize;
    return testCollected(collected, size, matcher, regexMatchTimeout, clock, pending, match);
}

}  // namespace zorvik::search
