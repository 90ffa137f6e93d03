// Folder listings that stream rows from partial indexes while the archive is being indexed,
// each row once, and the flat listing of a whole subtree from the complete index.

#include "ArchiveFS/Backend/ArchiveFileSystem.h"
#include "ArchiveFS/Index/ArchiveIndex.h"
#include "ArchiveFS/Registry/ArchiveRegistry.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/Concurrency/WorkerPool.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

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

// The folder's rows not sent yet, as their positions in the index, now marked as sent; the
// folder's notes are replaced as a side effect. The rows become items only as they go out, so
// that a large folder is never held as items twice.
std::vector<std::uint32_t> unsentRows(const std::vector<std::string>& folder, const ArchiveIndex& index,
                                      const ArchiveID& archive, ArchiveItemNotes& notes,
                                      ArchiveFileSystem::SentRows& sent) {
    using Slots = ArchiveFileSystem::SentRows::Slots;
    std::vector<std::uint32_t> result;
    ArchiveItemNotes::Pairs pairs;
    std::string key = ArchiveIndex::key(folder);  // then one buffer for the path keys of the whole folder
    const auto found = index.children.find(key);
    if (found != index.children.end()) {
        const ArchiveIndex::Positions& positions = found->second;
        sent.withLock([&](std::unordered_set<std::string>& keys, Slots& slots) {
            // Only the first index of a listing is known to bring all its rows.
            if (slots.marks.empty()) result.reserve(positions.size());
            if (slots.marks.size() < index.all.size()) slots.marks.resize(index.all.size());
            const auto keepID = [&](std::size_t position, const ArchiveIndexEntry& entry, const FileID& id) {
                if (slots.ids.size() <= position) slots.ids.resize(std::max(index.all.size(), position + 1));
                slots.ids[position] = {id.asPathHash()->value, entry.streamPosition.value_or(0)};
                slots.marks[position] = static_cast<std::uint8_t>(
                    Slots::sent | Slots::hasID | (entry.streamPosition ? 0 : Slots::noStreamPosition));
            };
            for (const std::size_t position : positions) {
                const ArchiveIndexEntry& entry = index.all[position];
                auto note = ArchiveItemNote::of(entry);
                std::uint8_t& mark = slots.marks[position];
                const bool stable = !entry.unsafeReason.has_value();
                if (stable && (mark & Slots::sent) != 0) {
                    // Sent before: only its note counts, under the id it has now.
                    if (!note) continue;
                    const bool known = (mark & Slots::hasID) != 0 &&
                                       ((mark & Slots::noStreamPosition) != 0
                                            ? !entry.streamPosition
                                            : entry.streamPosition == slots.ids[position].streamPosition);
                    if (known) {
                        pairs.emplace_back(FileID::pathHash(slots.ids[position].hash), std::move(*note));
                        continue;
                    }
                    ArchiveIndex::key(entry.path, key);
                    const FileID id = ArchiveFileSystem::itemID(entry, archive, key);
                    keepID(position, entry, id);
                    pairs.emplace_back(id, std::move(*note));
                    continue;
                }
                ArchiveIndex::key(entry.path, key);
                const std::size_t pathBytes = key.size();
                key.push_back(entry.isFolder() ? '\1' : '\0');
                // A stable row is known by its slot; the keys hold only the rows of refused names,
                // whose shown name a later safe entry may take over. Looked up before it is copied.
                bool fresh = false;
                if (stable) {
                    fresh = keys.empty() || !keys.contains(key);
                    mark |= Slots::sent;
                } else {
                    fresh = !keys.contains(key) && keys.insert(key).second;
                }
                if (!fresh && !note) continue;
                if (note) {
                    const FileID id =
                        ArchiveFileSystem::itemID(entry, archive, std::string_view(key).substr(0, pathBytes));
                    if (stable) keepID(position, entry, id);
                    pairs.emplace_back(id, std::move(*note));
                }
                if (fresh) result.push_back(static_cast<std::uint32_t>(position));
            }
        });
    }
    notes.replace(folder, std::move(pairs), archive);
    return result;
}

// The items of the rows at these positions of the index, in their order.
std::vector<FileItem> itemsAt(const ArchiveIndex& index, const ArchiveID& archive, const std::uint32_t* begin,
                              const std::uint32_t* end) {
    std::vector<FileItem> items;
    items.reserve(static_cast<std::size_t>(end - begin));
    std::string key;
    for (const std::uint32_t* p = begin; p != end; ++p) {
        const ArchiveIndexEntry& entry = index.all[*p];
        ArchiveIndex::key(entry.path, key);
        items.push_back(ArchiveFileSystem::item(entry, ArchiveFileSystem::itemID(entry, archive, key)));
    }
    return items;
}

}  // namespace

const std::vector<std::string>& ArchiveFileSystem::hitNotesFolder() {
    static const std::vector<std::string> folder{std::string("\0search", 7)};
    return folder;
}

std::vector<FileItem> ArchiveFileSystem::rows(const std::vector<std::string>& folder, const ArchiveIndex& index,
                                              const ArchiveID& archive, ArchiveItemNotes& notes, SentRows& sent) {
    const std::vector<std::uint32_t> positions = unsentRows(folder, index, archive, notes, sent);
    return itemsAt(index, archive, positions.data(), positions.data() + positions.size());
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
        // Each batch is made from the index as it goes out.
        const std::vector<std::uint32_t> remaining =
            unsentRows(folder.components(), **index, archive, registry->notes(), *sent);
        for (std::size_t start = 0; start < remaining.size(); start += batchSize) {
            const std::size_t end = std::min(remaining.size(), start + batchSize);
            continuation.yield(
                ListingEvent::batch(itemsAt(**index, archive, remaining.data() + start, remaining.data() + end)));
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
