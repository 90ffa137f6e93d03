#include "ArchiveFS/Registry/ArchiveItemNotes.h"

#include "ArchiveFS/Index/ArchiveIndex.h"
#include "FileKitCore/Text/UnicodeText.h"

#include <algorithm>

namespace zorvik::archivefs {

std::optional<ArchiveItemNote> ArchiveItemNote::of(const ArchiveIndexEntry& entry) {
    // Most entries have nothing to say: told without making a note.
    if (!entry.isEncrypted && (entry.isFolder() || !entry.compressedSize) && entry.marks.empty() &&
        entry.versions <= 1 && entry.zipHasTimeField != false) {
        return std::nullopt;
    }
    ArchiveItemNote note;
    note.isEncrypted = entry.isEncrypted;
    if (!entry.isFolder()) note.compressedSize = entry.compressedSize;
    note.isUnsafeName = entry.has(ArchiveEntryMark::unsafeName);
    if (note.isUnsafeName) note.rawName = filekitcore::unicode::withReplacementCharacters(entry.rawPath);
    note.hasNameConflict = entry.has(ArchiveEntryMark::nameConflict);
    note.versions = entry.versions;
    note.isNotExtractable = entry.has(ArchiveEntryMark::notExtractable);
    note.hasLocalTime = entry.zipHasTimeField == false;
    const bool notable = note.isEncrypted || note.compressedSize || note.isUnsafeName || note.hasNameConflict ||
                         note.versions > 1 || note.isNotExtractable || note.hasLocalTime;
    if (!notable) return std::nullopt;
    return note;
}

void ArchiveItemNotes::replace(const Folder& folder, Pairs pairs, const filekitcore::ArchiveID& archive) {
    // The new notes are made outside the lock; the old ones are let go outside it too.
    Notes notes;
    notes.reserve(pairs.size());
    for (auto& [id, note] : pairs) notes.insert_or_assign(id, std::move(note));
    std::vector<Notes> dropped;
    {
        std::lock_guard lock(mutex_);
        Store& store = stores_[archive];
        std::erase(store.order, folder);
        store.order.push_back(folder);
        Notes& held = store.folders[folder];
        held.swap(notes);
        while (store.order.size() > foldersPerArchive_) {
            auto oldest = store.folders.find(store.order.front());
            if (oldest != store.folders.end()) {
                dropped.push_back(std::move(oldest->second));
                store.folders.erase(oldest);
            }
            store.order.pop_front();
        }
    }
}

std::optional<ArchiveItemNote> ArchiveItemNotes::note(const filekitcore::FileID& id,
                                                      const filekitcore::ArchiveID& archive) const {
    std::lock_guard lock(mutex_);
    auto store = stores_.find(archive);
    if (store == stores_.end()) return std::nullopt;
    for (const auto& folder : store->second.order) {
        auto notes = store->second.folders.find(folder);
        if (notes == store->second.folders.end()) continue;
        if (auto hit = notes->second.find(id); hit != notes->second.end()) return hit->second;
    }
    return std::nullopt;
}

bool ArchiveItemNotes::hasEncryptedEntries(const filekitcore::ArchiveID& archive) const {
    std::lock_guard lock(mutex_);
    auto store = stores_.find(archive);
    if (store == stores_.end()) return false;
    for (const auto& [folder, notes] : store->second.folders) {
        for (const auto& [id, note] : notes) {
            if (note.isEncrypted) return true;
        }
    }
    return false;
}

void ArchiveItemNotes::removeStore(const filekitcore::ArchiveID& archive) {
    std::lock_guard lock(mutex_);
    stores_.erase(archive);
}

}  // namespace zorvik::archivefs
