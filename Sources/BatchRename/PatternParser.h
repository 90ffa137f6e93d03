#pragma once
// Turns a name pattern ("[N]_[C3]", "[d:yyyyMMdd] [N2-5]") into tokens. Parsing never fails:
// whatever is no valid placeholder becomes an `unknown` token shown as written.

#include "BatchRename/PatternToken.h"

#include <string_view>
#include <vector>

namespace zorvik::batchrename {

struct PatternParser {
    PatternParser() = delete;

    static std::vector<PatternToken> parse(std::string_view pattern);
};

}  // namespace zorvik::batchrename
