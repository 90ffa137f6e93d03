#pragma once
// The side of a folder comparison that a tab shows.

#include <cstdint>

namespace zorvik::commands {

enum class CompareSide : std::uint8_t { left, right };

}  // namespace zorvik::commands
