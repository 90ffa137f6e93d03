#pragma once
// Engines that read files as a stream of blocks, never holding a whole file in memory:
// the SHA-256 digest of one file, and whether two files hold the same bytes.
//
// Both read through a pull function per file (`BlockPull`); the front ends taking a path and
// a FileSystem pull the backend's `readContents` stream.

#include "FileKitCore/AnyError.h"
#include "FileKitCore/Block.h"
#include "FileKitCore/Paths/FSPath.h"

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace zorvik::filekitcore {
class FileSystem;
}

namespace zorvik::filekitcore::StreamingDigest {

// The next block of a stream, none at its end, or the error that ended it. Called from one
// thread at a time (not always the same one).
using BlockPull = std::function<std::expected<std::optional<Block>, AnyError>(std::stop_token)>;
// Called on the caller's thread with each block's byte count (an increment, not a total).
using Progress = std::function<void(std::int64_t)>;
using Digest = std::array<std::uint8_t, 32>;

// One file to read: its path (to name it in a failure) and its block stream.
struct BlockInput {
    FSPath path;
    BlockPull pull;
};

// Reading one of the files failed. Carries the errno of the stream's error, or EIO when that
// error carries none.
struct ReadFailure final : ErrorOf<ReadFailure> {
    FSPath path;
    AnyError underlying;

    ReadFailure(FSPath p, AnyError u) : path(std::move(p)), underlying(std::move(u)) {}
    std::optional<std::int32_t> errnoValue() const override { return underlying.errnoOrEIO(); }
    std::string describe() const override;
    bool operator==(const ReadFailure&) const = default;
};

// The SHA-256 digest of the stream's bytes. Fails with `ReadFailure` or, when `stop` is
// requested, with `CancellationError` at the next block.
std::expected<Digest, AnyError> sha256(BlockInput input, const Progress& progress, std::stop_token stop);

// Whether both streams hold exactly the same bytes. Reads both side by side, blocks of any
// (also differing, also empty) sizes, and stops reading at the first difference. Fails like
// `sha256`, the `ReadFailure` naming the side whose stream failed.
std::expected<bool, AnyError> sameContent(BlockInput a, BlockInput b, const Progress& progress, std::stop_token stop);

// The same over a backend's `readContents` streams.
std::expected<Digest, AnyError> sha256(const FSPath& file, FileSystem& fs, const Progress& progress,
                                       std::stop_token stop);
std::expected<bool, AnyError> sameContent(const FSPath& a, const FSPath& b, FileSystem& fs, const Progress& progress,
                                          std::stop_token stop);

}  // namespace zorvik::filekitcore::StreamingDigest
