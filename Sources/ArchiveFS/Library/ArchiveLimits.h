#pragma once
// The one table of limits that keeps the archive file system safe against archives that are
// too large, too deep or built to exhaust the machine. A value: every holder has its own copy.

#include <cstdint>

namespace zorvik::archivefs {

struct ArchiveLimits {
    std::int64_t maxEntries = 1'000'000;                // entries one index takes in; ZIP directory record cap
    std::int64_t maxPathBytes = 268'435'456;            // path and link bytes one index may hold
    std::int64_t ratioLimit = 1'000;                    // plausible declared : compressed ratio
    std::int64_t ratioThresholdBytes = 1'073'741'824;   // declared total from which the ratio applies
    std::int64_t maxDirectoryDepth = 256;               // deepest extractable path, in components
    std::int64_t maxArchiveNesting = 3;                 // levels of archives inside archives
    std::int64_t unknownSizeFactor = 20;                // estimate for a file without declared size
    std::int64_t unknownSizeMinimumBytes = 1'073'741'824;
    std::int64_t intermediateCapBytes = 17'179'869'184; // largest server archive staged locally
    std::int64_t confirmThresholdBytes = 104'857'600;   // staging from this size asks first
    std::int64_t viewCacheReserveBytes = 1'073'741'824;
    std::int64_t viewCacheCapBytes = 2'147'483'648;
    std::int64_t indexedArchives = 4;                   // indexes kept in memory at once
    std::int64_t timeWindowSeconds = 2;

    // The standard table.
    static const ArchiveLimits& standard();
    // The table used where none is given: a copy of `standard` made on first use, never changed.
    static const ArchiveLimits& current();

    bool operator==(const ArchiveLimits&) const = default;
};

}  // namespace zorvik::archivefs
