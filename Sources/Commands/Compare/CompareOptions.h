#pragma once
// The options of one folder comparison, as the start sheet hands them to the compare session.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace zorvik::commands {

// Which directions a new comparison proposes: both ways, or only one, where a row that would
// need the other way becomes undecided.
enum class CompareDirectionMode : std::uint8_t { both, leftToRight, rightToLeft };

struct CompareOptions {
    bool recursive = true;                  // false: no subfolder of the roots is listed
    std::optional<std::int64_t> maxDepth;   // folders at this depth or deeper are not entered; none: unlimited
    bool includeHidden = false;
    bool checkContent = false;              // equal sizes are compared byte for byte
    CompareDirectionMode direction = CompareDirectionMode::both;

    bool operator==(const CompareOptions&) const = default;
};

}  // namespace zorvik::commands

template <>
struct std::hash<zorvik::commands::CompareOptions> {
    std::size_t operator()(const zorvik::commands::CompareOptions& o) const noexcept {
        std::size_t h = std::hash<std::optional<std::int64_t>>{}(o.maxDepth);
        h = h * 31 + (o.recursive ? 1u : 0u);
        h = h * 31 + (o.includeHidden ? 1u : 0u);
        h = h * 31 + (o.checkContent ? 1u : 0u);
        return h * 31 + static_cast<std::size_t>(o.direction);
    }
};
