// Folder listings that stream rows from partial indexes while the archive is being indexed,
// each row once, and the flat listing of a whole subtree from the complete index.

#include "ArchiveFS/Backend/ArchiveFileSystem.h"
#include "ArchiveFS/Index/ArchiveIndex.h"
#include "ArchiveFS/Registry/ArchiveRegistry.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/Concurrency/WorkerPool.h"

#include <algorithm>
#include <cerrno>

namespace zorvik::archivefs {

using namespace filekitcore;

namespace {

constexpr std::size_t batchSize = 1000;

WorkerPool& listingPool() {
    static auto* pool = &WorkerPool::lifelong("zorvik.archlist", 64);
    return *pool;
}

// Folders need the entries at the path to include a folder; the root always lists.
std::optional<AnyError> checkFolder(const ArchiveIndex& index, const FSPath& path) {
    if (path.components().empty()) return std::nullopt;
    auto entries = index.entriesAt(path.components());
    if (entries.empty()) return AnyError(ReadError::posix(ENOENT, path));
    for (const auto* e : entries) {
        if (e->isFolder()) return std::nullopt;
    }
    return AnyError(ReadError::posix(ENOTDIR, path));
}

}  // namespace

const std::vector<std::string>& ArchiveFileSystem::hitNotesFolder() {
    static const std::vector<std::string> folder{std::string("\0search", 7)};
    return folder;
}

std::vector<FileItem> ArchiveFileSystem::rows(const std::vector<std::string>& folder, const ArchiveIndex& index,
                                              const ArchiveID& archive, ArchiveItemNotes& notes, SentRows& sent) {
    std::vector<FileItem> result;
    ArchiveItemNotes::Pairs pairs;
    const auto entries = index.entriesIn(folder);
    std::string key;  // one buffer for the path keys of the whole folder
    sent.withLock([&](std::unordered_set<std::string>& keys, std::vector<SentRows::Slot>& slots) {
        // Only the first index of a listing is known to bring all its rows.
        if (slots.empty()) result.reserve(entries.size());
        if (slots.size() < index.all.size()) slots.resize(index.all.size());
        for (const ArchiveIndexEntry* entry : entries) {
            auto note = ArchiveItemNote::of(*entry);
            const auto position = static_cast<std::size_t>(entry - index.all.data());
            SentRows::Slot& slot = slots[position];
            const bool stable = !entry->unsafeReason.has_value();
            if (stable && slot.sent) {
                // Sent before: only its note counts, under the id it has now.
                if (!note) continue;
                if (!slot.hasID || slot.streamPosition != entry->streamPosition) {
                    ArchiveIndex::key(entry->path, key);
                    slot.id = itemID(*entry, archive, key);
                    slot.hasID = true;
                    slot.streamPosition = entry->streamPosition;
                }
                pairs.emplace_back(slot.id, std::move(*note));
                continue;
            }
            ArchiveIndex::key(entry->path, key);
            const std::size_t pathBytes = key.size();
            key.push_back(entry->isFolder() ? '\1' : '\0');
            // A stable row is known by its slot; the keys hold only the rows of refused names,
            // whose shown name a later safe entry may take over. Looked up before it is copied.
            bool fresh = false;
            if (stable) {
                fresh = keys.empty() || !keys.contains(key);
                slot.sent = true;
            } else {
                fresh = !keys.contains(key) && keys.insert(key).second;
            }
            if (!fresh && !note) continue;
            const FileID id = itemID(*entry, archive, std::string_view(key).substr(0, pathBytes));
            if (stable) {
                slot.id = id;
                slot.hasID = true;
                slot.streamPosition = entry->streamPosition;
            }
            if (note) pairs.emplace_back(id, std::move(*note));
            if (fresh) result.push_back(item(*entry, id));
        }
    });
    notes.replace(folder, std::move(pairs), archive);
    return result;
}

Stream<ListingEvent> ArchiveFileSystem::list(const FSPath& folder) {
    const ArchiveID* id = folder.endpoint().archiveID();
    if (id == nullptr) return Stream<ListingEvent>::failed(ReadError::posix(EINVAL, folder));
    auto [stream, continuation] = makeStream<ListingEvent>();
    TaskContext context = TaskContext::makeRoot();
    continuation.onTermination([context](StreamTermination reason) {
        if (reason == StreamTermination::cancelled) context.requestStop();
    });
    listingPool().submit(context, [registry = registry_, partials = partials_, archive = *id, folder,
                                   continuation]() mutable {
        auto sent = std::make_shared<SentRows>();
        auto progress = [registry, archive, folder, sent, continuation](const ArchiveIndexProgress& p) mutable {
            auto batch = rows(folder.components(), *p.index, archive, registry->notes(), *sent);
            if (!batch.empty()) continuation.yield(ListingEvent::batch(std::move(batch)));
        };
        auto index = registry->index(archive, partials, progress);
        if (!index) return continuation.finish(index.error());
        if (auto refused = checkFolder(**index, folder)) return continuation.finish(*refused);
        auto remaining = rows(folder.components(), **index, archive, registry->notes(), *sent);
        for (std::size_t start = 0; start < remaining.size(); start += batchSize) {
            const std::size_t end = std::min(remaining.size(), start + batchSize);
            std::vector<FileItem> batch(std::make_move_iterator(remaining.begin() + static_cast<std::ptrdiff_t>(start)),
                                        std::make_move_iterator(remaining.begin() + static_cast<std::ptrdiff_t>(end)));
            continuation.yield(ListingEvent::batch(std::move(batch)));
        }
        continuation.yield(ListingEvent::end(ListingSummary()));
        continuation.finish();
    });
    return std::move(stream);
}

FSResult<std::vector<FlatEntry>> ArchiveFileSystem::allEntries(const FSPath& folder) {
    const ArchiveID* id = folder.endpoint().archiveID();
    if (id == nullptr) return std::unexpected(AnyError(ReadError::posix(EINVAL, folder)));
    auto index = registry_->index(*id, ArchiveIndexBuilder::PartialPolicy::standard());
    if (!index) return std::unexpected(index.error());
    if (!(*index)->isComplete) {
        return std::unexpected(AnyError(ReadError::posix((*index)->isTruncated ? EFBIG : EBUSY, folder)));
    }
    if (auto refused = checkFolder(**index, folder)) return std::unexpected(*refused);

    const auto& base = folder.components();
    const std::stop_token stop = TaskContext::current().stopToken();
    std::vector<FlatEntry> result;
    ArchiveItemNotes::Pairs pairs;
    for (const ArchiveIndexEntry& entry : (*index)->all) {
        if (stop.stop_requested()) return std::unexpected(AnyError(CancellationError()));
        if (entry.path.size() <= base.size() || !std::equal(base.begin(), base.end(), entry.path.begin())) continue;
        FlatEntry flat{FSPath(folder.endpoint(), entry.path, true), item(entry, *id),
                       std::vector<std::string>(entry.path.begin() + static_cast<std::ptrdiff_t>(base.size()),
                                                entry.path.end())};
        if (auto note = ArchiveItemNote::of(entry)) pairs.emplace_back(flat.item.id, std::move(*note));
        result.push_back(std::move(flat));
    }
    registry_->notes().replace(hitNotesFolder(), pairs, *id);
    return result;
}

}  // namespace zorvik::archivefs
