// The content phase of one folder: its jobs are read on the run's pool of reading threads, at
// most four reads in flight per endpoint, strictly in job order. A job streams both of its files
// at once (two reads); a local pair is read on the reading thread one file after the other (one
// read at a time): a small pair whole, a larger one a stretch of each side at a time. Small pairs
// go in short runs. A local pair that cannot be read that way is started again as a streaming
// job of its own. The walk's thread launches, drains the verdicts from one queue and ticks
// progress while it waits; one row per job is recorded once every started read has returned.

#include "Commands/CompareEngine/ArchiveCompareSupport.h"
#include "Commands/CompareEngine/CompareRules.h"
#include "Commands/CompareEngine/CompareWalk.h"
#include "Commands/CompareEngine/FolderComparer.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileKitCore/FileSystem.h"
#include "FileKitCore/StreamingDigest.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <vector>
#include <unordered_map>

namespace zorvik::commands {

using filekitcore::AnyError;
using filekitcore::ClockDuration;
using filekitcore::ClockInstant;
using filekitcore::FSEndpoint;
using filekitcore::TaskContext;
namespace StreamingDigest = filekitcore::StreamingDigest;

namespace {

// The target of a symbolic link, byte for byte; none when it cannot be read. The local file
// system leaves reading links to the caller.
std::optional<std::vector<std::uint8_t>> linkTarget(filekitcore::FileSystem& fs, const filekitcore::FSPath& path) {
    if (auto target = fs.readLink(path)) return std::move(*target);
    if (!path.isLocal()) return std::nullopt;
    std::vector<std::uint8_t> target(256);
    for (;;) {
        const ssize_t n = ::readlink(path.posix().c_str(), reinterpret_cast<char*>(target.data()), target.size());
        if (n < 0) return std::nullopt;
        if (static_cast<std::size_t>(n) < target.size()) {
            target.resize(static_cast<std::size_t>(n));
            return target;
        }
        target.resize(target.size() * 4);
    }
}

// The type bits and device number of a local special file, as it is now.
std::optional<std::pair<unsigned, dev_t>> specialFileType(const filekitcore::FSPath& path) {
    struct stat s {};
    if (!path.isLocal() || ::lstat(path.posix().c_str(), &s) != 0) return std::nullopt;
    return std::pair<unsigned, dev_t>{s.st_mode & S_IFMT, S_ISCHR(s.st_mode) || S_ISBLK(s.st_mode) ? s.st_rdev : 0};
}

}  // namespace

std::optional<bool> CompareSpecialEntries::equal(filekitcore::FileSystem& fs, const filekitcore::FileItem& left,
                                                 const filekitcore::FileItem& right,
                                                 const filekitcore::FSPath& leftPath,
                                                 const filekitcore::FSPath& rightPath) {
    using filekitcore::FileKind;
    if (left.kind != right.kind) return std::nullopt;
    if (left.kind == FileKind::symlink) {
        const auto leftTarget = linkTarget(fs, leftPath);
        const auto rightTarget = leftTarget ? linkTarget(fs, rightPath) : std::nullopt;
        if (!leftTarget || !rightTarget) return std::nullopt;
        return *leftTarget == *rightTarget;
    }
    if (left.kind != FileKind::other) return std::nullopt;
    const auto l = specialFileType(leftPath);
    const auto r = l ? specialFileType(rightPath) : std::nullopt;
    if (l && r) return *l == *r;
    // Away from this machine only the listed type is known.
    const unsigned leftType = left.mode & S_IFMT;
    const unsigned rightType = right.mode & S_IFMT;
    if (leftType == 0 || rightType == 0 || S_ISCHR(leftType) || S_ISBLK(leftType)) return std::nullopt;
    return leftType == rightType;
}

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

// The verdicts of one launched read: one streaming job, or a run of local pairs whose files are
// read one after the other (so holding one local read at a time), the first job's index first. In
// such a run, a pair without a verdict is one that must be streamed as a job of its own.
struct VerdictRun {
    bool oneReadAtATime = false;
    std::vector<std::pair<std::size_t, std::optional<ContentVerdict>>> verdicts;
};

// Verdicts of the reading threads, for the walk's thread; a push wakes it from its timed wait.
struct VerdictQueue {
    std::mutex mutex;
    std::deque<VerdictRun> items;
    std::optional<std::stop_source> waker;

    void push(VerdictRun run) {
        std::lock_guard lock(mutex);
        items.push_back(std::move(run));
        if (waker) waker->request_stop();
    }
};

// A pair that is read whole on the reading thread: handing each such pair over on its own costs
// more than reading it.
bool smallLocalPair(const ContentJob& job) {
    return job.leftPath.isLocal() && job.rightPath.isLocal() && job.left.logicalSize <= FolderComparer::directPairLimit;
}

// Both sides local: the pair can be read on the reading thread, one file after the other.
bool localPair(const ContentJob& job) { return job.leftPath.isLocal() && job.rightPath.isLocal(); }

// The left file's bytes, kept by each reading thread for its next pair.
std::vector<std::uint8_t>& leftBytes() {
    thread_local std::vector<std::uint8_t> left;
    return left;
}

// Two small files read whole on this thread, the left one first, with the verdict the streaming
// comparison gives: different bytes are `different`, the same bytes `equal` only when they are
// the listed size. None when either file is not one that the file system reads directly, or
// when the left one has grown far past its listed size (the streaming comparison then decides).
std::optional<ContentVerdict> readSmallPair(const ContentJob& job, filekitcore::DirectReading& reader,
                                            const std::function<void(std::int64_t)>& progress) {
    const std::stop_token stop = TaskContext::current().stopToken();
    const auto size = static_cast<std::size_t>(job.left.logicalSize);
    const std::size_t most = 2 * static_cast<std::size_t>(FolderComparer::directPairLimit);
    std::vector<std::uint8_t>& left = leftBytes();
    left.clear();
    left.reserve(size);
    bool cancelled = false;
    bool tooLarge = false;
    auto readLeft = reader.readDirectly(job.leftPath, [&](std::span<const std::uint8_t> block) {
        if (stop.stop_requested()) return !(cancelled = true);
        if (left.size() + block.size() > most) return !(tooLarge = true);
        left.insert(left.end(), block.begin(), block.end());
        return true;
    });
    if (!readLeft || tooLarge) return std::nullopt;
    if (!*readLeft) {
        progress(static_cast<std::int64_t>(left.size()));
        return verdictOf(AnyError(StreamingDigest::ReadFailure(job.leftPath, std::move(readLeft->error()))));
    }
    if (cancelled) return ContentVerdict::cancelled();

    std::size_t offset = 0;
    bool differs = false;
    auto readRight = reader.readDirectly(job.rightPath, [&](std::span<const std::uint8_t> block) {
        if (stop.stop_requested()) return !(cancelled = true);
        progress(static_cast<std::int64_t>(block.size()));
        if (block.size() > left.size() - offset || std::memcmp(left.data() + offset, block.data(), block.size()) != 0)
            return !(differs = true);
        offset += block.size();
        return true;
    });
    if (!readRight) return std::nullopt;
    progress(static_cast<std::int64_t>(left.size()));
    if (!*readRight) return verdictOf(AnyError(StreamingDigest::ReadFailure(job.rightPath, std::move(readRight->error()))));
    if (cancelled) return ContentVerdict::cancelled();
    if (differs || offset != left.size()) return ContentVerdict::different();
    return left.size() == size ? ContentVerdict::equal() : ContentVerdict::unreadable();
}

}  // namespace

namespace {

// Two files larger than a small pair, read on this thread a stretch at a time, the left stretch
// first, with the verdicts of the streaming comparison: different bytes (a different length
// included) are `different`, the same bytes `equal` only when they are the listed size. None when
// a file is not one that the file system reads directly.
std::optional<ContentVerdict> readLargePair(const ContentJob& job, filekitcore::DirectReading& reader,
                                            const std::function<void(std::int64_t)>& progress) {
    const std::stop_token stop = TaskContext::current().stopToken();
    const auto stretch = static_cast<std::size_t>(FolderComparer::directPairLimit);
    std::vector<std::uint8_t>& left = leftBytes();
    std::uint64_t at = 0;
    bool cancelled = false;
    for (;;) {
        left.clear();
        left.reserve(2 * stretch);  // the last block may reach past the stretch
        bool leftEnded = true;
        auto readLeft = reader.readDirectlyFrom(job.leftPath, at, [&](std::span<const std::uint8_t> block) {
            if (stop.stop_requested()) return !(cancelled = true);
            left.insert(left.end(), block.begin(), block.end());
            if (left.size() < stretch) return true;
            leftEnded = false;
            return false;
        });
        if (!readLeft) return std::nullopt;
        if (!*readLeft) {
            progress(static_cast<std::int64_t>(left.size()));
            return verdictOf(AnyError(StreamingDigest::ReadFailure(job.leftPath, std::move(readLeft->error()))));
        }
        if (cancelled) return ContentVerdict::cancelled();
        progress(static_cast<std::int64_t>(left.size()));

        // The right side's same stretch; a byte past it where the left side ended differs.
        std::size_t matched = 0;
        bool differs = false;
        auto readRight = reader.readDirectlyFrom(job.rightPath, at, [&](std::span<const std::uint8_t> block) {
            if (stop.stop_requested()) return !(cancelled = true);
            const std::size_t inStretch = std::min(block.size(), left.size() - matched);
            if ((inStretch > 0 && std::memcmp(left.data() + matched, block.data(), inStretch) != 0) ||
                (leftEnded && inStretch < block.size()))
                return !(differs = true);
            matched += inStretch;
            progress(static_cast<std::int64_t>(inStretch));
            return matched < left.size();
        });
        if (!readRight) return std::nullopt;
        if (!*readRight) return verdictOf(AnyError(StreamingDigest::ReadFailure(job.rightPath, std::move(readRight->error()))));
        if (cancelled) return ContentVerdict::cancelled();
        if (differs || matched != left.size()) return ContentVerdict::different();
        at += left.size();
        if (leftEnded) break;
    }
    return at == static_cast<std::uint64_t>(job.left.logicalSize) ? ContentVerdict::equal() : ContentVerdict::unreadable();
}

// The verdict of a local pair read one file after the other; none when the pair must be streamed
// instead.
std::optional<ContentVerdict> readPairOneFileAtATime(const ContentJob& job, filekitcore::FileSystem& fs, ByteTally& tally) {
    auto* reader = dynamic_cast<filekitcore::DirectReading*>(&fs);
    if (reader == nullptr) return std::nullopt;
    const auto progress = [&tally](std::int64_t n) { tally.add(n); };
    if (job.left.logicalSize <= FolderComparer::directPairLimit) return readSmallPair(job, *reader, progress);
    return readLargePair(job, *reader, progress);
}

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
    if (job.left.logicalSize <= directPairLimit && job.leftPath.isLocal() && job.rightPath.isLocal()) {
        if (auto* reader = dynamic_cast<filekitcore::DirectReading*>(&fs)) {
            if (auto verdict = readSmallPair(job, *reader, [&tally](std::int64_t n) { tally.add(n); })) return *verdict;
        }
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
    // Runs short enough that the reads of a folder still spread over the reading threads.
    const std::size_t runLimit = std::clamp<std::size_t>(jobs.size() / 16, 1, 16);

    // Local pairs that must be streamed after all, taken before any later job.
    std::deque<std::size_t> streamAgain;
    const bool runsReadDirectly = dynamic_cast<filekitcore::DirectReading*>(s_.fs.get()) != nullptr;
    const auto reads = [&](const ContentJob& job, bool oneAtATime) {
        std::unordered_map<FSEndpoint, int> need;
        if (oneAtATime) {
            need[FSEndpoint::local()] = 1;
        } else {
            ++need[job.leftPath.endpoint()];
            ++need[job.rightPath.endpoint()];
        }
        return need;
    };
    const auto launch = [&] {
        if (cancelled() || lostConnection_) return;
        while (!streamAgain.empty() || nextJob < jobs.size()) {
            const bool again = !streamAgain.empty();
            const std::size_t first = again ? streamAgain.front() : nextJob;
            const ContentJob& job = jobs[first];
            const bool oneAtATime = !again && runsReadDirectly && localPair(job);
            const auto need = reads(job, oneAtATime);
            for (const auto& [endpoint, count] : need) {
                if (inFlight[endpoint] + count > FolderComparer::maxReadsPerServer) return;  // no overtaking
            }
            for (const auto& [endpoint, count] : need) inFlight[endpoint] += count;
            // Small local pairs go in runs, so that the walk's thread is woken once per run.
            std::vector<std::pair<std::size_t, ContentJob>> run{{first, job}};
            if (oneAtATime && smallLocalPair(job)) {
                while (run.size() < runLimit && nextJob + run.size() < jobs.size() &&
                       smallLocalPair(jobs[nextJob + run.size()])) {
                    run.emplace_back(nextJob + run.size(), jobs[nextJob + run.size()]);
                }
            }
            if (again) {
                streamAgain.pop_front();
            } else {
                nextJob += run.size();
            }
            readers_->submit(group, [queue, oneAtATime, run = std::move(run), fs = s_.fs, tally = tally_,
                                     archive = s_.archive] {
                VerdictRun verdicts;
                verdicts.oneReadAtATime = oneAtATime;
                verdicts.verdicts.reserve(run.size());
                for (const auto& [index, pairJob] : run) {
                    if (oneAtATime) {
                        verdicts.verdicts.emplace_back(index, readPairOneFileAtATime(pairJob, *fs, *tally));
                    } else {
                        verdicts.verdicts.emplace_back(index, FolderComparer::readPair(pairJob, *fs, *tally, archive));
                    }
                }
                queue->push(std::move(verdicts));
            });
            ++running;
        }
    };

    bool ticking = true;
    ClockInstant nextTick = s_.clock->now() + tick;
    launch();
    while (running > 0) {
        std::optional<VerdictRun> item;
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
        const std::size_t first = item->verdicts.front().first;
        for (const auto& [endpoint, count] : reads(jobs[first], item->oneReadAtATime)) inFlight[endpoint] -= count;
        for (auto& [index, verdict] : item->verdicts) {
            if (!verdict) {
                streamAgain.push_back(index);
                continue;
            }
            if (verdict->kind == ContentVerdict::Kind::connectionLost && !lostConnection_) {
                lostConnection_ = verdict->endpoint;
                group.requestStop();
                ticking = false;
            }
            verdicts[index] = std::move(*verdict);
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
