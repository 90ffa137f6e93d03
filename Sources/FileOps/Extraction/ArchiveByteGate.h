#pragma once
// Reads one entry's bytes block by block and judges every block against the entry's declared
// size, its estimate (beyond which the user is asked once) and the free space that must remain.
// One gate per file write, used by one thread at a time.

#include "FileOps/Extraction/ArchiveExtractWriter.h"
#include "FileOps/Extraction/ArchiveTransferBudget.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zorvik::fileops {

class ArchiveByteGate {
public:
    static constexpr std::size_t bufferSize = 262'144;

    ArchiveByteGate(ArchiveContentSource& source, filekitcore::FSPath path,
                    const ArchiveExtractWriter::FileContext& context);

    // The next block, valid until the next call; none once the data has ended.
    ArchiveExtractWriter::Result<std::optional<std::span<const std::uint8_t>>> nextBlock();
    // The result of a read that reached the end of the data with the declared size.
    ArchiveExtractWriter::Result<ArchiveExtractWriter::FileResult> finish() const;

    // The first error met while reading.
    const std::optional<filekitcore::AnyError>& failure() const { return failure_; }
    const ArchiveByteCounter& counter() const { return counter_; }
    // A free-space figure for the counter to judge with the next block.
    void setFree(std::optional<std::int64_t> free) { free_ = free; }

private:
    ArchiveExtractWriter::Result<std::optional<std::span<const std::uint8_t>>> judge(std::size_t n);

    ArchiveContentSource& source_;
    const filekitcore::FSPath path_;
    const ArchiveExtractWriter::FileContext& context_;
    std::optional<filekitcore::AnyError> failure_;
    ArchiveByteCounter counter_;
    bool answered_;
    std::optional<std::int64_t> free_;
    std::int64_t sinceFreeCheck_ = 0;
    std::vector<std::uint8_t> buffer_;
    bool ended_ = false;
};

}  // namespace zorvik::fileops
