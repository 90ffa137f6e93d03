#pragma once
// Which lines of two texts differ, as hunks of line ranges that replace each other.
// Small regions are diffed exactly (shortest edit script); large regions are first cut at
// lines that occur exactly once on each side.

#include "FileKitCore/AnyError.h"

#include <cstddef>
#include <expected>
#include <span>
#include <stop_token>
#include <string_view>
#include <vector>

namespace zorvik::filekitcore {

// A half-open range of line indices.
struct LineRange {
    std::size_t lowerBound = 0;
    std::size_t upperBound = 0;

    bool isEmpty() const { return lowerBound == upperBound; }
    std::size_t count() const { return upperBound - lowerBound; }
    bool operator==(const LineRange&) const = default;
};

// Left lines that are replaced by right lines. At most one of the two ranges is empty;
// between two hunks lies at least one pair of equal lines.
struct DiffHunk {
    LineRange left;
    LineRange right;

    bool operator==(const DiffHunk&) const = default;
};

namespace LineDiff {

// Regions with more lines than this (left and right together) are first cut at unique lines.
inline constexpr std::size_t searchLimit = 6000;

// The lines of `text`, each keeping its terminator (LF, or CR LF); a lone CR does not end a
// line. Views into `text`: joining them gives the text back.
std::vector<std::string_view> lines(std::string_view text);

// Lines are equal when they are canonically equivalent (valid UTF-8) or byte-equal.
std::vector<DiffHunk> hunks(std::span<const std::string_view> left, std::span<const std::string_view> right);

// The same; stops with a cancellation error soon after `stop` is requested.
std::expected<std::vector<DiffHunk>, CancellationError> cancellableHunks(std::span<const std::string_view> left,
                                                                        std::span<const std::string_view> right,
                                                                        std::stop_token stop);

}  // namespace LineDiff

}  // namespace zorvik::filekitcore
