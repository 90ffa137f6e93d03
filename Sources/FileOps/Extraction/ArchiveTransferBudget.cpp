#include "FileOps/Extraction/ArchiveTransferBudget.h"

#include "ArchiveFS/Index/ArchiveIndex.h"
#include "ArchiveFS/Library/ArchiveLimits.h"
#include "FileKitCore/ByteSum.h"

#include <algorithm>
#include <limits>

namespace zorvik::fileops {

using archivefs::ArchiveEntryKind;
using archivefs::ArchiveEntryMark;
using archivefs::ArchiveFormat;
using archivefs::ArchiveIndexEntry;
using archivefs::ArchiveLimits;
using filekitcore::ByteSum::clamped;

namespace {

constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();

bool isContent(const ArchiveIndexEntry& entry) {
    return entry.kind == ArchiveEntryKind::file || entry.kind == ArchiveEntryKind::hardlink;
}

std::int64_t timesSaturating(std::int64_t a, std::int64_t b) {
    std::int64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? largest : product;
}

// The estimate of a size-less entry: its compressed size, or for a single compressed file the
// archive's bytes, times the factor, but never under the minimum. Without a basis: none.
std::optional<std::int64_t> scaledBasis(const ArchiveIndexEntry& entry, const ArchiveLimits& limits,
                                        std::optional<std::int64_t> archiveBytes,
                                        std::optional<ArchiveFormat> format) {
    std::optional<std::int64_t> basis = entry.compressedSize;
    if (!basis && format == ArchiveFormat::raw && archiveBytes) basis = archiveBytes;
    if (!basis) return std::nullopt;
    return std::max(timesSaturating(*basis, limits.unknownSizeFactor), limits.unknownSizeMinimumBytes);
}

}  // namespace

std::optional<std::int64_t> ArchiveTransferBudget::unknownSizeEstimate(const ArchiveIndexEntry& entry,
                                                                       const ArchiveLimits& limits,
                                                                       std::optional<std::int64_t> archiveBytes,
                                                                       std::optional<ArchiveFormat> format) {
    if (entry.declaredSize || !isContent(entry)) return std::nullopt;
    if (auto scaled = scaledBasis(entry, limits, archiveBytes, format)) return scaled;
    return std::max<std::int64_t>(limits.unknownSizeMinimumBytes, 0);
}

ArchiveTransferBudget ArchiveTransferBudget::estimate(std::span<const ArchiveIndexEntry> entries,
                                                      const ArchiveLimits& limits,
                                                      std::optional<std::int64_t> compressedBytes,
                                                      std::optional<ArchiveFormat> format) {
    ArchiveTransferBudget budget;
    std::int64_t compressedSum = 0;
    bool allCompressedKnown = true;
    for (const auto& entry : entries) {
        if (!isContent(entry) || entry.isUnsafe() || entry.has(ArchiveEntryMark::notExtractable)) continue;
        ++budget.fileCount;
        if (entry.declaredSize) {
            if (*entry.declaredSize > 0) budget.declaredBytes = clamped(budget.declaredBytes, *entry.declaredSize);
        } else {
            ++budget.unknownSizeCount;
            const auto scaled = scaledBasis(entry, limits, compressedBytes, format);
            const std::int64_t add = scaled ? *scaled : limits.unknownSizeMinimumBytes;
            if (add > 0) budget.estimatedUnknownBytes = clamped(budget.estimatedUnknownBytes, add);
        }
        if (entry.compressedSize) {
            if (*entry.compressedSize > 0) compressedSum = clamped(compressedSum, *entry.compressedSize);
        } else {
            allCompressedKnown = false;
        }
    }

    std::optional<std::int64_t> compressed;
    if (budget.fileCount > 0 && allCompressedKnown) compressed = compressedSum;
    if (compressedBytes) {
        const std::int64_t given = std::max<std::int64_t>(*compressedBytes, 0);
        compressed = compressed ? std::min(*compressed, given) : given;
    }
    budget.compressedBytes = compressed;
    if (compressed) {
        std::int64_t allowed = 0;
        const bool overflows =
            __builtin_mul_overflow(limits.ratioLimit, std::max<std::int64_t>(*compressed, 1), &allowed);
        budget.ratioWarning =
            budget.declaredBytes > limits.ratioThresholdBytes && (overflows || budget.declaredBytes > allowed);
    }
    return budget;
}

ArchiveTransferBudget ArchiveTransferBudget::merged(const ArchiveTransferBudget& other) const {
    ArchiveTransferBudget result;
    result.declaredBytes = clamped(declaredBytes, other.declaredBytes);
    result.estimatedUnknownBytes = clamped(estimatedUnknownBytes, other.estimatedUnknownBytes);
    result.ratioWarning = ratioWarning || other.ratioWarning;
    result.fileCount = fileCount + other.fileCount;
    result.unknownSizeCount = unknownSizeCount + other.unknownSizeCount;
    if (compressedBytes && other.compressedBytes) result.compressedBytes = std::min(*compressedBytes, *other.compressedBytes);
    else result.compressedBytes = compressedBytes ? compressedBytes : other.compressedBytes;
    return result;
}

namespace {

// The total, or none when the sum overflows.
std::optional<std::int64_t> exactTotal(const ArchiveTransferBudget& b) {
    std::int64_t total = 0;
    if (__builtin_add_overflow(b.declaredBytes, b.estimatedUnknownBytes, &total)) return std::nullopt;
    return total;
}

}  // namespace

std::int64_t ArchiveTransferBudget::totalBytes() const { return exactTotal(*this).value_or(largest); }

std::int64_t ArchiveTransferBudget::reserveBytes() const {
    const auto total = exactTotal(*this);
    if (!total) return largest / 100;
    return *total < percentReserveFrom ? minimumReserve : *total / 100;
}

std::int64_t ArchiveTransferBudget::totalWithReserve() const {
    const auto total = exactTotal(*this);
    if (!total) return largest;
    return clamped(*total, reserveBytes());
}

ArchiveByteCounter::Verdict ArchiveByteCounter::add(std::int64_t bytes, std::optional<std::int64_t> freeBytes) {
    if (bytes > 0) writtenBytes = clamped(writtenBytes, bytes);
    return check(writtenBytes, declaredBytes, estimateBytes, estimateAnswered, freeBytes, reserveBytes);
}

ArchiveByteCounter::Verdict ArchiveByteCounter::check(std::int64_t written, std::optional<std::int64_t> declared,
                                                      std::optional<std::int64_t> estimate, bool estimateAnswered,
                                                      std::optional<std::int64_t> freeBytes, std::int64_t reserve) {
    if (declared && written > *declared) return Verdict::exceedsDeclared(written, *declared);
    if (freeBytes && *freeBytes < reserve) return Verdict::belowReserve(*freeBytes, reserve);
    if (!declared && estimate && !estimateAnswered && written > *estimate)
        return Verdict::exceedsEstimate(written, *estimate);
    return Verdict::ok();
}

}  // namespace zorvik::fileops
