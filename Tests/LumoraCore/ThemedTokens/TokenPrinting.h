#pragma once
// Test failures show themed tokens in their JSON form.

#include "LumoraCore/ThemedTokens/ThemedToken.h"

#include <ostream>

namespace zorvik::lumoracore {

inline void PrintTo(const ThemedToken& token, std::ostream* out) { *out << token.encode(); }

}  // namespace zorvik::lumoracore
