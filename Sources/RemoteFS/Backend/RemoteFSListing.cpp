// Folder listing of the SFTP backend: READDIR replies become batches after their names are
// checked and the entries reported as folders are confirmed with LSTAT.

#include "RemoteFS/Backend/RemoteFS.h"
#include "RemoteFS/Backend/RemoteFSWork.h"

#include "FileKitCore/Text/UnicodeText.h"
#include "Platform/Log.h"
#include "RemoteFS/RemoteFSLimits.h"
#include "RemoteFS/SFTP/SFTPSession.h"

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <unordered_map>
#include <unordered_set>

namespace zorvik::remotefs {

using filekitcore::AnyError;
using filekitcore::FileItem;
using filekitcore::ListingEvent;
using filekitcore::SkippedEntry;
using filekitcore::StreamContinuation;
using filekitcore::TaskContext;
namespace unicode = filekitcore::unicode;

filekitcore::WorkerPool& RemoteFSWork::jobs() {
    static auto* pool = &filekitcore::WorkerPool::lifelong("remotefs-jobs", 16);
    return *pool;
}

filekitcore::WorkerPool& RemoteFSWork::confirmations() {
    static auto* pool = &filekitcore::WorkerPool::lifelong("remotefs-lstat", 16);
    return *pool;
}

namespace {

struct ListingState {
    std::int64_t limit = 0;
    std::int64_t byteLimit = 0;
    filekitcore::FSPath path;
    std::int64_t received = 0;
    std::int64_t receivedBytes = 0;
    std::vector<SkippedEntry> skipped;
    std::int64_t skippedCount = 0;
    std::unordered_set<std::string> delivered;  // comparison keys of the names shown so far

    void skip(std::string name, std::int32_t errnoValue) {
        ++skippedCount;
        if (skipped.size() < filekitcore::ListingSummary::maxReportedSkips) skipped.push_back({std::move(name), errnoValue});
    }
    // Counts one entry, and the bytes of its name, against the limits.
    std::expected<void, AnyError> count(std::size_t nameBytes = 0) {
        if (++received > limit) {
            RemoteFSWork::sessionLog().notice("listing given up after {} entries", limit);
            return std::unexpected(AnyError(RemoteFSError::posix(EOVERFLOW, path)));
        }
        receivedBytes += static_cast<std::int64_t>(nameBytes);
        if (receivedBytes > byteLimit) {
            RemoteFSWork::sessionLog().notice("listing given up after {} bytes of names", byteLimit);
            return std::unexpected(AnyError(RemoteFSError::posix(EOVERFLOW, path)));
        }
        return {};
    }
};

struct ListingCandidate {
    std::string name;  // the bytes as the server sent them
    SFTPAttributes attributes;
};

// Names that are canonically equivalent share a key; bytes that are not UTF-8 are their own key.
std::string comparisonKey(std::string_view name) { return unicode::nfc(name); }

std::string childPath(std::string_view folder, std::string_view name) {
    std::string path(folder == "/" ? "" : folder);
    path += '/';
    path += name;
    return path;
}

bool isFolder(const SFTPAttributes& attributes) {
    return attributes.permissions && (*attributes.permissions & S_IFMT) == S_IFDIR;
}

using Confirmation = std::optional<SFTPSession::Result<SFTPAttributes>>;

// LSTATs the candidates READDIR reported as folders, at most lstatConfirmationsInFlight at a time,
// in candidate order; the results sit at their candidates' positions.
std::vector<Confirmation> confirmDirectories(const std::vector<ListingCandidate>& candidates, const std::string& wire,
                                             const std::shared_ptr<SFTPSession>& session,
                                             SFTPRequestPriority priority) {
    std::vector<Confirmation> results(candidates.size());
    std::vector<std::size_t> folders;
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (isFolder(candidates[i].attributes)) folders.push_back(i);
    if (folders.empty()) return results;

    struct Shared {
        std::mutex lock;
        std::condition_variable done;
        std::size_t next = 0;
        std::size_t running = 0;
    };
    auto shared = std::make_shared<Shared>();
    auto work = [&results, &folders, &candidates, &wire, session, priority, shared] {
        while (true) {
            std::size_t index = 0;
            {
                std::lock_guard guard(shared->lock);
                if (shared->next == folders.size()) break;
                index = folders[shared->next++];
            }
            auto answer = session->lstat(childPath(wire, candidates[index].name), priority);
            std::lock_guard guard(shared->lock);
            results[index] = std::move(answer);
        }
        std::lock_guard guard(shared->lock);
        --shared->running;
        shared->done.notify_all();
    };
    const auto workers = std::min<std::size_t>(folders.size(), RemoteFSLimits::lstatConfirmationsInFlight);
    shared->running = workers;
    // The listing's own thread is one of the workers; the others run in children of its context.
    for (std::size_t i = 1; i < workers; ++i) RemoteFSWork::confirmations().submit(work);
    work();
    std::unique_lock guard(shared->lock);
    shared->done.wait(guard, [&] { return shared->running == 0; });
    return results;
}

bool failsTheListing(const AnyError& error) {
    if (error.isCancellation()) return true;
    const auto code = error.errnoValue();
    return code == ENOTCONN || code == ETIMEDOUT || code == EPROTO;
}

// The items of one READDIR reply.
std::expected<std::vector<FileItem>, AnyError> accept(const RemoteFS& fs, const std::vector<SFTPNameEntry>& entries,
                                                      const std::string& wire, const std::string& folder,
                                                      ListingState& state, const std::shared_ptr<SFTPSession>& session,
                                                      SFTPRequestPriority priority) {
    std::vector<ListingCandidate> candidates;
    std::unordered_map<std::string, std::size_t> positions;
    bool counted = false;
    for (const auto& entry : entries) {
        std::string name(entry.filename.begin(), entry.filename.end());
        if (name == "." || name == "..") continue;
        counted = true;
        if (auto within = state.count(name.size()); !within) return std::unexpected(within.error());
        if (name.empty() || name.find('/') != std::string::npos || name.find('\0') != std::string::npos) {
            state.skip(unicode::withReplacementCharacters(name), EINVAL);
            continue;
        }
        if (static_cast<std::int64_t>(unicode::utf16Length(name)) > RemoteFSLimits::maxNameUTF16) {
            state.skip(std::move(name), ENAMETOOLONG);
            continue;
        }
        std::string key = comparisonKey(name);
        if (state.delivered.contains(key)) {
            state.skip(std::move(name), EEXIST);
            continue;
        }
        const auto twin = positions.find(key);
        if (twin == positions.end()) {
            positions.emplace(std::move(key), candidates.size());
            candidates.push_back({std::move(name), entry.attributes});
            continue;
        }
        // Of two canonically equal names in one reply, the one whose bytes sort first is shown.
        auto& existing = candidates[twin->second];
        if (name < existing.name) {
            state.skip(std::exchange(existing.name, std::move(name)), EEXIST);
            existing.attributes = entry.attributes;
        } else {
            state.skip(std::move(name), EEXIST);
        }
    }
    if (!counted) {
        if (auto within = state.count(); !within) return std::unexpected(within.error());
    }
    for (const auto& candidate : candidates) state.delivered.insert(comparisonKey(candidate.name));

    auto confirmations = confirmDirectories(candidates, wire, session, priority);
    if (TaskContext::current().stopRequested()) return std::unexpected(AnyError(filekitcore::CancellationError()));

    std::vector<FileItem> items;
    items.reserve(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const SFTPAttributes* attributes = &candidates[i].attributes;
        if (const auto& confirmed = confirmations[i]) {
            if (!*confirmed) {
                if (failsTheListing(confirmed->error())) return std::unexpected(confirmed->error());
                state.skip(candidates[i].name, RemoteFS::errnoOf(confirmed->error()));
                continue;
            }
            attributes = &**confirmed;
        }
        items.push_back(fs.item(candidates[i].name, *attributes, childPath(folder, candidates[i].name)));
    }
    return items;
}

}  // namespace

const platform::Log& RemoteFSWork::sessionLog() {
    static const platform::Log log("quintaris.zorvik.remotefs", "session");
    return log;
}

bool RemoteFSWork::replyLost(const filekitcore::AnyError& error) {
    const auto* session = error.as<SFTPSessionError>();
    return session != nullptr && session->kind == SFTPSessionError::Kind::timedOut;
}

void RemoteFSWork::closeQuietly(std::shared_ptr<SFTPSession> session, SFTPHandle handle, SFTPRequestPriority priority) {
    jobs().submit(TaskContext(), [session = std::move(session), handle = std::move(handle), priority] {
        if (auto closed = session->close(handle, priority); !closed)
            RemoteFSWork::sessionLog().debug("close failed: {}", platform::Private(closed.error().describe()));
    });
}

filekitcore::Stream<ListingEvent> RemoteFS::list(const FSPath& folder) {
    auto [stream, continuation] = filekitcore::makeStream<ListingEvent>();
    const TaskContext context = TaskContext::current().child();
    continuation.onTermination([context](filekitcore::StreamTermination reason) {
        if (reason == filekitcore::StreamTermination::cancelled) context.requestStop();
    });
    RemoteFSWork::jobs().submit(context, [self = shared_from_this(), folder, continuation]() mutable {
        self->runListing(folder, std::move(continuation));
    });
    return std::move(stream);
}

void RemoteFS::runListing(const FSPath& path, StreamContinuation<ListingEvent> out) {
    const auto stop = TaskContext::current().stopToken();
    auto wire = wirePath(path);
    if (!wire) return out.finish(wire.error());
    auto found = sessionFor();
    if (!found) return out.finish(found.error());
    const std::shared_ptr<SFTPSession> session = std::move(*found);
    const auto priority = priorityOf(filekitcore::currentRequestLane());
    auto fail = [&](const AnyError& error) {
        if (error.isCancellation() || stop.stop_requested()) return out.finish();
        out.finish(readError(error, path));
    };

    auto folder = canonicalFolder(*wire, *session, priority);
    if (!folder) return fail(folder.error());
    auto handle = session->openDirectory(*wire, priority);
    if (!handle) return fail(handle.error());

    ListingState state;
    state.limit = listingEntryLimit();
    state.byteLimit = listingByteLimit();
    state.path = path;
    while (true) {
        auto reply = session->readDirectory(*handle, priority);
        if (stop.stop_requested()) break;
        if (!reply) {
            RemoteFSWork::closeQuietly(session, *handle, priority);
            return fail(reply.error());
        }
        if (!*reply) {
            RemoteFSWork::closeQuietly(session, *handle, priority);
            out.yield(ListingEvent::end(filekitcore::ListingSummary(std::move(state.skipped), state.skippedCount)));
            return out.finish();
        }
        auto items = accept(*this, **reply, *wire, *folder, state, session, priority);
        if (!items) {
            RemoteFSWork::closeQuietly(session, *handle, priority);
            return fail(items.error());
        }
        if (!items->empty() && out.yield(ListingEvent::batch(std::move(*items))) == filekitcore::YieldResult::terminated)
            break;
    }
    RemoteFSWork::closeQuietly(session, *handle, priority);
    out.finish();
}

}  // namespace zorvik::remotefs
