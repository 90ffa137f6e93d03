#pragma once
// What copying entries out of an archive may cost: the bytes a selection unpacks to (declared,
// estimated where the archive declares nothing), the warning against decompression bombs and the
// free space that must remain on the target; and, while one entry is written, the judgement of
// the bytes produced so far. Pure values; sums saturate at the largest Int64.

#include "ArchiveFS/Library/ArchiveFormat.h"

#include <cstdint>
#include <optional>
#include <span>

namespace zorvik::archivefs {
struct ArchiveIndexEntry;
struct ArchiveLimits;
}  // namespace zorvik::archivefs

namespace zorvik::fileops {

struct ArchiveTransferBudget {
    std::int64_t declaredBytes = 0;          // positive declared sizes of the counted entries
    std::int64_t estimatedUnknownBytes = 0;  // estimates of the counted entries without a size
    bool ratioWarning = false;               // declared bytes out of proportion to compressed ones
    std::int64_t fileCount = 0;
    std::int64_t unknownSizeCount = 0;
    std::optional<std::int64_t> compressedBytes;  // what the ratio test compared against

    // 64 MiB, the reserve below 6.25 GiB, where 1 % of the total reaches it.
    static constexpr std::int64_t minimumReserve = 67'108'864;
    static constexpr std::int64_t percentReserveFrom = 6'710'886'400;

    // Counts files and hard links that are neither unsafe nor marked not extractable.
    static ArchiveTransferBudget estimate(std::span<const archivefs::ArchiveIndexEntry> entries,
                                          const archivefs::ArchiveLimits& limits,
                                          std::optional<std::int64_t> compressedBytes,
                                          std::optional<archivefs::ArchiveFormat> format);
    // The estimate of one file or hard link without a declared size; none otherwise.
    static std::optional<std::int64_t> unknownSizeEstimate(const archivefs::ArchiveIndexEntry& entry,
                                                           const archivefs::ArchiveLimits& limits,
                                                           std::optional<std::int64_t> archiveBytes,
                                                           std::optional<archivefs::ArchiveFormat> format);

    ArchiveTransferBudget merged(const ArchiveTransferBudget& other) const;

    std::int64_t totalBytes() const;
    std::int64_t reserveBytes() const;
    std::int64_t totalWithReserve() const;

    bool operator==(const ArchiveTransferBudget&) const = default;
};

// Counts the bytes of one entry being written and judges them after every block.
class ArchiveByteCounter {
public:
    struct Verdict {
        enum class Kind : std::uint8_t { exceedsDeclared, belowReserve, exceedsEstimate, ok };
        Kind kind = Kind::ok;
        std::int64_t first = 0;   // written (declared, estimate) or free bytes (below reserve)
        std::int64_t second = 0;  // declared, reserve or estimate

        static Verdict exceedsDeclared(std::int64_t written, std::int64_t declared) {
            return {Kind::exceedsDeclared, written, declared};
        }
        static Verdict belowReserve(std::int64_t freeBytes, std::int64_t reserve) {
            return {Kind::belowReserve, freeBytes, reserve};
        }
        static Verdict exceedsEstimate(std::int64_t written, std::int64_t estimate) {
            return {Kind::exceedsEstimate, written, estimate};
        }
        static Verdict ok() { return {}; }
        bool operator==(const Verdict&) const = default;
    };

    ArchiveByteCounter(std::optional<std::int64_t> declared, std::optional<std::int64_t> estimate,
                       std::int64_t reserve)
        : declaredBytes(declared), estimateBytes(estimate), reserveBytes(reserve) {}

    // Counts a block (zero or negative blocks count nothing) and judges; `freeBytes` is a fresh
    // figure of the target's free space, when the caller has one.
    Verdict add(std::int64_t bytes, std::optional<std::int64_t> freeBytes);
    // The user agreed to go on beyond the estimate: no further `exceedsEstimate`.
    void estimateWasAnswered() { estimateAnswered = true; }

    static Verdict check(std::int64_t written, std::optional<std::int64_t> declared,
                         std::optional<std::int64_t> estimate, bool estimateAnswered,
                         std::optional<std::int64_t> freeBytes, std::int64_t reserve);

    std::optional<std::int64_t> declaredBytes;
    std::optional<std::int64_t> estimateBytes;
    std::int64_t reserveBytes = 0;
    std::int64_t writtenBytes = 0;
    bool estimateAnswered = false;

    bool operator==(const ArchiveByteCounter&) const = default;
};

}  // namespace zorvik::fileops
