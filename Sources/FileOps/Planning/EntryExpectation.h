#pragma once
// What a plan row expects to find when it runs: fingerprints of its source and target and the
// identities of the folders above its target, taken when the row was decided. The engine does
// not run a row whose expectation no longer holds.

#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Paths/FileItem.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace zorvik::fileops {

// The state of one entry.
struct FileFingerprint {
    filekitcore::FileKind kind = filekitcore::FileKind::file;
    std::int64_t logicalSize = 0;
    filekitcore::FileTimestamp modified;
    std::optional<filekitcore::FileID> fileID;  // a real (inode) identity only

    // Kind, size and time of the item; its identity when that is an inode, none for a path hash.
    static FileFingerprint of(const filekitcore::FileItem& item);

    // Same kind, size and exact time (to the nanosecond); with an identity, the same identity
    // of the same case. Nothing else is compared.
    bool matches(const filekitcore::FileItem& item) const;

    bool operator==(const FileFingerprint&) const = default;
};

// The identity of one folder above a target; none when it did not exist or had no usable identity.
struct FolderStamp {
    filekitcore::FSPath path;
    std::optional<filekitcore::FileID> fileID;

    bool operator==(const FolderStamp&) const = default;
};

struct EntryExpectation {
    FileFingerprint source;
    std::optional<FileFingerprint> target;  // none: no entry was there, and none is expected
    std::vector<FolderStamp> targetFolders;  // from below the compared root down to the target's parent

    bool operator==(const EntryExpectation&) const = default;
};

}  // namespace zorvik::fileops

template <>
struct std::hash<zorvik::fileops::FileFingerprint> {
    std::size_t operator()(const zorvik::fileops::FileFingerprint& f) const noexcept;
};
template <>
struct std::hash<zorvik::fileops::FolderStamp> {
    std::size_t operator()(const zorvik::fileops::FolderStamp& s) const noexcept;
};
template <>
struct std::hash<zorvik::fileops::EntryExpectation> {
    std::size_t operator()(const zorvik::fileops::EntryExpectation& e) const noexcept;
};
