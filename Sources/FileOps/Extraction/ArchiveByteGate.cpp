#include "FileOps/Extraction/ArchiveByteGate.h"

#include "FileKitCore/Concurrency/TaskContext.h"

#include <algorithm>

namespace zorvik::fileops {

using filekitcore::AnyError;
using filekitcore::ArchiveExtractFinding;
using filekitcore::CancellationError;
using filekitcore::TaskContext;
using GateBlock = std::optional<std::span<const std::uint8_t>>;
using ByteVerdict = ArchiveByteCounter::Verdict;

ArchiveByteGate::ArchiveByteGate(ArchiveContentSource& source, filekitcore::FSPath path,
                                 const ArchiveExtractWriter::FileContext& context)
    : source_(source),
      path_(std::move(path)),
      context_(context),
      counter_(context.declaredBytes, context.estimateBytes, context.reserveBytes),
      answered_(context.estimateAlreadyAnswered),
      buffer_(bufferSize, 0) {
    if (context.estimateAlreadyAnswered) counter_.estimateWasAnswered();
}

ArchiveExtractWriter::Result<GateBlock> ArchiveByteGate::nextBlock() {
    if (ended_) return GateBlock{};
    auto result = [&]() -> ArchiveExtractWriter::Result<GateBlock> {
        if (TaskContext::current().stopRequested()) return std::unexpected(CancellationError());
        auto n = source_.read(buffer_);
        if (!n) return std::unexpected(ArchiveExtractWriter::mapped(n.error(), path_));
        if (*n == 0) {
            ended_ = true;
            return GateBlock{};
        }
        return judge(std::min(*n, buffer_.size()));
    }();
    if (!result && !failure_) failure_ = result.error();
    return result;
}

ArchiveExtractWriter::Result<GateBlock> ArchiveByteGate::judge(std::size_t n) {
    const auto bytes = static_cast<std::int64_t>(n);
    const ByteVerdict verdict = counter_.add(bytes, free_);
    free_.reset();  // a free-space figure is judged once, with the next block
    switch (verdict.kind) {
        case ByteVerdict::Kind::exceedsDeclared:
            return std::unexpected(ArchiveExtractFailure(ArchiveExtractFinding::tampered()));
        case ByteVerdict::Kind::belowReserve:
            return std::unexpected(ArchiveExtractFailure(ArchiveExtractFinding::belowReserve()));
        case ByteVerdict::Kind::exceedsEstimate:
            if (!context_.confirmBeyondEstimate || !context_.confirmBeyondEstimate(counter_.writtenBytes))
                return std::unexpected(ArchiveExtractFailure(ArchiveExtractFinding::estimateDeclined()));
            answered_ = true;
            counter_.estimateWasAnswered();
            break;
        case ByteVerdict::Kind::ok: break;
    }

    sinceFreeCheck_ += bytes;
    if (sinceFreeCheck_ >= context_.freeSpaceInterval) {
        sinceFreeCheck_ = 0;
        free_ = context_.freeBytes ? context_.freeBytes() : std::nullopt;
        if (free_ && *free_ < context_.reserveBytes)
            return std::unexpected(ArchiveExtractFailure(ArchiveExtractFinding::belowReserve()));
    }

    if (context_.progress) {
        const std::int64_t written = counter_.writtenBytes;
        const std::int64_t total = context_.declaredBytes.value_or(context_.estimateBytes.value_or(0));
        if (!context_.progress({written, std::max(total, written), false}))
            return std::unexpected(CancellationError());
    }
    return GateBlock{std::span<const std::uint8_t>(buffer_.data(), n)};
}

ArchiveExtractWriter::Result<ArchiveExtractWriter::FileResult> ArchiveByteGate::finish() const {
    if (TaskContext::current().stopRequested() || !ended_) return std::unexpected(CancellationError());
    if (context_.declaredBytes && *context_.declaredBytes != counter_.writtenBytes)
        return std::unexpected(ArchiveExtractFailure(ArchiveExtractFinding::tampered()));
    return ArchiveExtractWriter::FileResult{counter_.writtenBytes, answered_ && !context_.estimateAlreadyAnswered};
}

}  // namespace zorvik::fileops
