#pragma once
// What only an archive entry knows about itself (encryption, compressed size, refused name,
// conflicts, versions, extractability, local time), kept beside the listed items: per archive,
// per listed folder, per item identity, for the most recently listed folders only.

#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Paths/FileItem.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zorvik::archivefs {

struct ArchiveIndexEntry;

struct ArchiveItemNote {
    bool isEncrypted = false;
    std::optional<std::int64_t> compressedSize = {};
    bool isUnsafeName = false;
    std::optional<std::string> rawName = {};  // the raw path read as UTF-8, for a refused name only
    bool hasNameConflict = false;
    std::int64_t versions = 1;
    bool isNotExtractable = false;
    bool hasLocalTime = false;  // a ZIP entry whose time is a zone-less local time

    // The note of an index entry; none when it has nothing to say.
    static std::optional<ArchiveItemNote> of(const ArchiveIndexEntry& entry);
    bool operator==(const ArchiveItemNote&) const = default;
};

class ArchiveItemNotes {
public:
    using Folder = std::vector<std::string>;
    using Pairs = std::vector<std::pair<filekitcore::FileID, ArchiveItemNote>>;

    explicit ArchiveItemNotes(std::size_t foldersPerArchive) : foldersPerArchive_(foldersPerArchive) {}

    // Everything noted for the folder is replaced; the folder becomes the most recent one.
    void replace(const Folder& folder, Pairs pairs, const filekitcore::ArchiveID& archive);
    // The note of the item in the oldest remembered folder that holds it.
    std::optional<ArchiveItemNote> note(const filekitcore::FileID& id, const filekitcore::ArchiveID& archive) const;
    bool hasEncryptedEntries(const filekitcore::ArchiveID& archive) const;
    // Forgets everything of the archive.
    void removeStore(const filekitcore::ArchiveID& archive);

private:
    using Notes = std::unordered_map<filekitcore::FileID, ArchiveItemNote>;

    struct Store {
        std::map<Folder, Notes> folders;
        std::deque<Folder> order;  // least recently replaced first
    };

    mutable std::mutex mutex_;
    std::unordered_map<filekitcore::ArchiveID, Store> stores_;
    const std::size_t foldersPerArchive_;
};

}  // namespace zorvik::archivefs
