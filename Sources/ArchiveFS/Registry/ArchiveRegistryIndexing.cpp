// Indexing runs: one per archive at a time, shared by every caller that asks meanwhile, ended
// when the last caller gives up, cancelled or aborted on request, and at most `indexedArchives`
// finished indexes kept.

#include "ArchiveFS/Index/ArchiveIndexBuilder.h"
#include "ArchiveFS/Library/ArchiveReader.h"
#include "ArchiveFS/Registry/ArchiveRegistry.h"
#include "ArchiveFS/Registry/ArchiveRun.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/WorkerPool.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zorvik::archivefs {

using filekitcore::AnyError;
using filekitcore::ArchiveID;
using filekitcore::CancellationError;
using filekitcore::TaskContext;
using filekitcore::Uuid;

namespace {

filekitcore::WorkerPool& indexingPool() {
    static auto* pool = &filekitcore::WorkerPool::lifelong("zorvik.archidx", 16);
    return *pool;
}

std::string rawNameSource(const ArchiveInfo& info) {
    if (auto last = info.origin.lastComponent()) return *last;
    return info.localFile.filename().string();
}

// The body of a run.
std::expected<ArchiveIndex, AnyError> buildIndex(const ArchiveInfo& info, const ArchiveLimits& limits,
                                                 const ArchiveIndexBuilder::PartialPolicy& partials,
                                                 const ArchiveIndexProgressFunction& callback,
                                                 filekitcore::Clock& clock, std::stop_token stop) {
    if (stop.stop_requested()) return std::unexpected(AnyError(CancellationError()));
    const int fd = ::open(info.localFile.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::unexpected(AnyError(ArchiveError::io(std::string("open: ") + std::strerror(errno), 0)));
    std::expected<ArchiveIndex, AnyError> result = std::unexpected(AnyError(CancellationError()));
    {
        auto reader = ArchiveReader::open(fd, info.format, {}, limits);
        if (!reader) {
            ::close(fd);
            return std::unexpected(AnyError(reader.error()));
        }
        const std::string rawName = ArchiveIndexBuilder::rawEntryName(rawNameSource(info));
        result = ArchiveIndexBuilder::build(**reader, limits, rawName, partials, callback, clock, std::move(stop));
    }
    ::close(fd);
    return result;
}

std::int64_t usedEntriesOf(const ArchiveIndex& index) {
    auto added = std::count_if(index.all.begin(), index.all.end(),
                               [](const ArchiveIndexEntry& e) { return !e.streamPosition.has_value(); });
    return index.entryCount + static_cast<std::int64_t>(added);
}

}  // namespace

void ArchiveRegistry::startRun(const ArchiveID& id, const RunRef& run, const ArchiveInfo& info,
                               const ArchiveLimits& limits, const ArchiveIndexBuilder::PartialPolicy& partials,
                               ArchiveIndexProgressFunction progress) {
    // The job holds what it needs by value: it may outlive a wait, a release and the registry.
    auto observer = observerBox_;
    auto clock = clock_;
    auto callback = [run, observer, id, progress = std::move(progress)](const ArchiveIndexProgress& p) {
        if (run->isCancelled()) return;
        if (progress) progress(p);
        observer->send(id, ArchiveRunEvent{ArchiveRunEvent::Progress{p.bytesConsumed, p.totalBytes, p.entriesRead}});
    };
    indexingPool().submit(run->context, [run, info, limits, partials, callback = std::move(callback), clock] {
        auto built = buildIndex(info, limits, partials, callback, *clock, run->context.stopToken());
        if (built) {
            run->finish(std::make_shared<const ArchiveIndex>(std::move(*built)));
        } else {
            run->finish(std::unexpected(std::move(built.error())));
        }
    });
}

std::expected<ArchiveIndexRef, AnyError> ArchiveRegistry::index(const ArchiveID& id,
                                                                const ArchiveIndexBuilder::PartialPolicy& partials,
                                                                ArchiveIndexProgressFunction progress) {
    const std::stop_token stop = TaskContext::current().stopToken();

    std::filesystem::path localFile;
    {
        std::lock_guard lock(mutex_);
        auto found = records_.find(id);
        if (found == records_.end()) return std::unexpected(AnyError(ArchiveError::failed("Archiv unbekannt")));
        localFile = found->second.info.localFile;
    }
    auto stamp = ArchiveStamp::of(localFile);
    if (!stamp) return std::unexpected(AnyError(stamp.error()));

    Events events;
    RunRef run;
    bool startsRun = false;
    bool changed = false;
    ArchiveInfo mine;
    ArchiveLimits runLimits;
    const Uuid token = Uuid::random();
    {
        std::lock_guard lock(mutex_);
        auto found = records_.find(id);
        if (found == records_.end()) return std::unexpected(AnyError(ArchiveError::failed("Archiv unbekannt")));
        Record& record = found->second;
        if (*stamp != record.info.stampAtOpen) {
            changed = true;
            if (auto old = runs_.find(id); old != runs_.end()) {
                abortReasons_.insert_or_assign(id, AbortReason{old->second, ArchiveError::fileChanged()});
                old->second->cancel();
                events.push_back({ArchiveRunEvent::Aborted{ArchiveError::fileChanged()}});
            }
            runs_.erase(id);
            waiting_.erase(id);
            record.info.sizeAtOpen = stamp->size;
            record.info.mtimeAtOpen = stamp->mtimeDate();
            record.info.stampAtOpen = *stamp;
            record.index.reset();
        }
        record.lastUsed = ++useClock_;
        if (record.index) {
            ArchiveIndexRef held = record.index;
            return held;
        }
        mine = record.info;
        if (auto current = runs_.find(id); current != runs_.end() && !current->second->isCancelled()) {
            run = current->second;
        } else {
            runLimits = effectiveLimitsLocked(id);
            events.push_back({ArchiveRunEvent::Started{record.info.sizeAtOpen}});
            run = std::make_shared<Run>();
            runs_.insert_or_assign(id, run);
            startsRun = true;
        }
        auto entry = waiting_.find(id);
        if (entry != waiting_.end() && entry->second.run == run) {
            entry->second.tokens.insert(token);
        } else {
            waiting_.insert_or_assign(id, Waiting{run, {token}});
        }
    }
    send(id, events);
    if (startsRun) startRun(id, run, mine, runLimits, partials, std::move(progress));
    if (changed) passphrases_->forgetAssignments(id);

    // Wait for the run's end; a stopped caller stops counting as a waiter but stays until then.
    Run::Result result = std::unexpected(AnyError(CancellationError()));
    {
        std::unique_lock lock(run->mutex);
        if (!run->ended.wait(lock, stop, [&] { return run->result.has_value(); })) {
            lock.unlock();
            leave(id, token, run, false);
            lock.lock();
            run->ended.wait(lock, [&] { return run->result.has_value(); });
        }
        result = *run->result;
    }

    events.clear();
    if (result) {
        leave(id, token, run, true);
        if (stop.stop_requested()) return std::unexpected(AnyError(CancellationError()));
        ArchiveIndexRef index = *result;
        std::vector<ArchiveID> evicted;
        bool encrypted = false;
        {
            std::lock_guard lock(mutex_);
            if (auto current = runs_.find(id); current != runs_.end() && current->second == run) runs_.erase(current);
            auto found = records_.find(id);
            if (found == records_.end()) return std::unexpected(AnyError(CancellationError()));
            Record& record = found->second;
            if (record.info.sizeAtOpen != mine.sizeAtOpen || record.info.mtimeAtOpen != mine.mtimeAtOpen) {
                events.push_back({ArchiveRunEvent::Aborted{ArchiveError::fileChanged()}});
            } else {
                if (!record.index) events.push_back({ArchiveRunEvent::Finished{}});
                encrypted = std::any_of(index->all.begin(), index->all.end(),
                                        [](const ArchiveIndexEntry& e) { return e.isEncrypted; });
                record.index = index;
                record.usedEntries = usedEntriesOf(*index);
                record.lastUsed = ++useClock_;
                evicted = evictIndexesLocked(id);
            }
        }
        const bool fileChanged = !events.empty() && events.front().is<ArchiveRunEvent::Aborted>();
        if (encrypted) {
            std::lock_guard lock(encryptedMutex_);
            encrypted_.insert(id);
        }
        for (const auto& dropped : evicted) notes_->removeStore(dropped);
        send(id, events);
        if (fileChanged) return std::unexpected(AnyError(ArchiveError::fileChanged()));
        return index;
    }

    AnyError error = result.error();
    std::optional<ArchiveError> reason;
    bool cancelled = false;
    {
        // Leaving and dropping the ended run are one step: a second waiter that leaves after this
        // one finds the run gone and reports no cancellation of a run that failed.
        std::lock_guard lock(mutex_);
        cancelled = leaveLocked(id, token, run, false);
        if (auto current = runs_.find(id); current != runs_.end() && current->second == run) runs_.erase(current);
        if (error.isCancellation()) {
            auto abort = abortReasons_.find(id);
            if (!stop.stop_requested() && abort != abortReasons_.end() && abort->second.run == run) {
                reason = abort->second.reason;
            }
        }
    }
    if (cancelled) send(id, {{ArchiveRunEvent::Cancelled{}}});
    if (error.isCancellation()) {
        if (reason) return std::unexpected(AnyError(*reason));
        return std::unexpected(std::move(error));
    }
    const ArchiveError* archiveError = error.as<ArchiveError>();
    send(id, {{ArchiveRunEvent::Aborted{archiveError ? *archiveError : ArchiveError::failed(error.describe())}}});
    return std::unexpected(std::move(error));
}

bool ArchiveRegistry::leaveLocked(const ArchiveID& id, const Uuid& token, const RunRef& run, bool completed) {
    auto entry = waiting_.find(id);
    if (entry == waiting_.end() || entry->second.run != run) return false;
    if (entry->second.tokens.erase(token) == 0) return false;
    if (!entry->second.tokens.empty()) return false;
    waiting_.erase(entry);
    if (completed) return false;
    run->cancel();
    auto current = runs_.find(id);
    if (current == runs_.end() || current->second != run) return false;
    runs_.erase(current);
    return true;
}

void ArchiveRegistry::leave(const ArchiveID& id, const Uuid& token, const RunRef& run, bool completed) {
    bool cancelled = false;
    {
        std::lock_guard lock(mutex_);
        cancelled = leaveLocked(id, token, run, completed);
    }
    if (cancelled) send(id, {{ArchiveRunEvent::Cancelled{}}});
}

void ArchiveRegistry::cancelIndexRun(const ArchiveID& id) {
    {
        std::lock_guard lock(mutex_);
        auto run = runs_.find(id);
        if (run == runs_.end()) return;
        run->second->cancel();
        runs_.erase(run);
        waiting_.erase(id);
    }
    send(id, {{ArchiveRunEvent::Cancelled{}}});
}

void ArchiveRegistry::abortRun(const ArchiveID& id, const ArchiveError& reason) {
    {
        std::lock_guard lock(mutex_);
        auto run = runs_.find(id);
        if (run == runs_.end()) return;
        abortReasons_.insert_or_assign(id, AbortReason{run->second, reason});
        run->second->cancel();
        runs_.erase(run);
        waiting_.erase(id);
    }
    send(id, {{ArchiveRunEvent::Aborted{reason}}});
}

bool ArchiveRegistry::isIndexing(const ArchiveID& id) const {
    std::lock_guard lock(mutex_);
    auto run = runs_.find(id);
    return run != runs_.end() && !run->second->isCancelled();
}

std::vector<ArchiveID> ArchiveRegistry::evictIndexesLocked(const ArchiveID& keeping) {
    std::vector<std::pair<std::uint64_t, ArchiveID>> candidates;
    std::int64_t holding = 0;
    for (const auto& [id, record] : records_) {
        if (!record.index) continue;
        ++holding;
        if (!(id == keeping)) candidates.emplace_back(record.lastUsed, id);
    }
    std::vector<ArchiveID> dropped;
    if (holding <= limits_.indexedArchives) return dropped;
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    const auto excess = static_cast<std::size_t>(holding - limits_.indexedArchives);
    for (std::size_t i = 0; i < candidates.size() && i < excess; ++i) {
        records_[candidates[i].second].index.reset();
        dropped.push_back(candidates[i].second);
    }
    return dropped;
}

}  // namespace zorvik::archivefs
