#pragma once
// Cutting a text into lines with the UTF-16 offset at which each starts. Only LF and CR LF end a
// line; a text that ends with a line break has a last, empty line.

#include "LumoraCore/ThemedTokens/ThemedToken.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::lumoracore {

struct LumoraSplitLine {
    std::string content{};     // with its line break when asked for
    std::int64_t offset = 0;  // UTF-16 code units from the start of the text

    std::string encode() const;
    static ThemedTokenDecoded<LumoraSplitLine> decode(std::string_view json);
    bool operator==(const LumoraSplitLine&) const = default;
};

// Never fails; the empty text gives one empty line at 0.
std::vector<LumoraSplitLine> splitLines(std::string_view text, bool preserveEnding);

// The same cut over UTF-16 code units: where each line starts and ends (with or without its line
// break) in the units.
struct LumoraLineRange {
    std::size_t start = 0;
    std::size_t end = 0;
};
std::vector<LumoraLineRange> splitLineRanges(std::u16string_view units, bool preserveEnding);

}  // namespace zorvik::lumoracore
