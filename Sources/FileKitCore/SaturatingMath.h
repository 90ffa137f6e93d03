#pragma once
// Sums of 64-bit counts that stop at the largest (or smallest) value instead of overflowing.

#include <cstdint>
#include <limits>

namespace zorvik::filekitcore {

inline std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

}  // namespace zorvik::filekitcore
