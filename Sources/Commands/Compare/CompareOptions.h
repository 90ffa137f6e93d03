#pragma once
// The options of one folder comparison, as the start sheet hands them to the compare session.

#include <cstdint>
#include <optional>

namespace zorvik::commands {

enum class CompareDirectionMode : std::uint8_t { both, leftToRight, rightToLeft };

struct CompareOptions {
    bool recursive = false;
    std::optional<std::int64_t> maxDepth;  // none: unlimited
    bool includeHidden = false;
    bool checkContent = false;
    CompareDirectionMode direction = CompareDirectionMode::both;

    bool operator==(const CompareOptions&) const = default;
};

}  // namespace zorvik::commands
