#pragma once
// The fingerprint of an archive file at one moment, and the conversion of entry dates.

#include "ArchiveFS/Library/ArchiveError.h"
#include "FileKitCore/Paths/FileItem.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>

struct stat;

namespace zorvik::archivefs {

// Any field that differs means the file was changed or replaced. The device number is kept in
// full (Linux device numbers exceed 32 bits); stamps are compared, never stored.
struct ArchiveStamp {
    std::int64_t size = 0;
    filekitcore::FileTimestamp mtime;
    filekitcore::FileTimestamp ctime;
    dev_t dev = 0;
    std::uint64_t ino = 0;

    // The file at the path, following links; it must be a regular file.
    static std::expected<ArchiveStamp, ArchiveError> of(const std::filesystem::path& file);
    // From a status the caller holds; the file type is not checked.
    static ArchiveStamp from(const struct stat& st);

    std::chrono::system_clock::time_point mtimeDate() const;

    bool operator==(const ArchiveStamp&) const = default;
};

namespace ArchiveTime {

inline constexpr std::int64_t plausibleSeconds = 9'223'372'035;

// Absent when the date's whole seconds lie outside the plausible range.
std::optional<filekitcore::FileTimestamp> timestamp(std::chrono::system_clock::time_point date);
// Absent for seconds outside the plausible range; nanoseconds outside 0...999 999 999 count as 0.
std::optional<std::chrono::system_clock::time_point> date(std::int64_t seconds, std::int64_t nanoseconds);

}  // namespace ArchiveTime

}  // namespace zorvik::archivefs
