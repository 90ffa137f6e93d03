#pragma once
// The unit in which file contents travel between backends and engines.

#include <cstdint>
#include <vector>

namespace zorvik::filekitcore {

using Block = std::vector<std::uint8_t>;

}  // namespace zorvik::filekitcore
