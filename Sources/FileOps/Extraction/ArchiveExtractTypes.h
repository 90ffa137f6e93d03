#pragma once
// The vocabulary shared by the writers that put archive entries onto a target: the outcome of an
// entry, the failures of extraction, and the source an entry's bytes are read from.

#include "FileKitCore/AnyError.h"
#include "FileKitCore/Operations/ArchiveSkipReason.h"
#include "FileKitCore/Operations/FailureCause.h"
#include "FileKitCore/Paths/FSPath.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

namespace zorvik::fileops {

// What became of an entry that was not an error.
struct ArchiveExtractOutcome {
    std::optional<filekitcore::ArchiveSkipReason> skippedFor;  // none: written

    static ArchiveExtractOutcome written() { return {}; }
    static ArchiveExtractOutcome skipped(filekitcore::ArchiveSkipReason reason) { return {reason}; }
    bool isWritten() const { return !skippedFor; }
    bool operator==(const ArchiveExtractOutcome&) const = default;
};

// A failure of extraction that the journal reports as a finding.
struct ArchiveExtractFailure final : filekitcore::ErrorOf<ArchiveExtractFailure> {
    filekitcore::ArchiveExtractFinding finding;

    explicit ArchiveExtractFailure(filekitcore::ArchiveExtractFinding f) : finding(std::move(f)) {}
    std::string describe() const override;
    bool operator==(const ArchiveExtractFailure&) const = default;
};

// A failed write whose temporary entry stayed behind under `temp`.
struct ArchiveServerTempLeftBehind final : filekitcore::ErrorOf<ArchiveServerTempLeftBehind> {
    filekitcore::AnyError underlying;
    filekitcore::FSPath temp;

    ArchiveServerTempLeftBehind(filekitcore::AnyError u, filekitcore::FSPath t)
        : underlying(std::move(u)), temp(std::move(t)) {}
    std::optional<std::int32_t> errnoValue() const override { return underlying.errnoValue(); }
    std::string describe() const override;
    bool operator==(const ArchiveServerTempLeftBehind&) const = default;
};

// Where one entry's bytes come from.
class ArchiveContentSource {
public:
    virtual ~ArchiveContentSource() = default;
    // Up to the buffer's length of the entry's next bytes at its start; 0 at the end of the data.
    virtual std::expected<std::size_t, filekitcore::AnyError> read(std::span<std::uint8_t> buffer) = 0;
    // Fails when the archive file behind the source changed since it was indexed.
    virtual std::expected<void, filekitcore::AnyError> verifyUnchanged() = 0;
};

}  // namespace zorvik::fileops
