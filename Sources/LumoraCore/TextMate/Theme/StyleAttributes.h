#pragma once
// What a theme answers for a scope path: a font style and two colour ids (0 = no colour).

#include "LumoraCore/TextMate/Model/EncodedTokenMetadata.h"

#include <cstdint>

namespace zorvik::lumoracore {

struct StyleAttributes {
    FontStyle fontStyle = FontStyle::notSet;
    std::uint32_t foregroundID = 0;
    std::uint32_t backgroundID = 0;

    bool operator==(const StyleAttributes&) const = default;
};

}  // namespace zorvik::lumoracore
