#pragma once
// Hashing helpers shared by the search values.

#include "FileKitCore/HashCombine.h"

#include <chrono>
#include <cstddef>
#include <optional>

namespace zorvik::search::detail {

// Absent and present values hash apart, so an absent number differs from 0.
template <class T>
void hashOptional(std::size_t& seed, const std::optional<T>& value) {
    filekitcore::hashCombine(seed, value.has_value() ? 1 : 0);
    if (value) filekitcore::hashField(seed, *value);
}

inline void hashOptionalTime(std::size_t& seed, const std::optional<std::chrono::system_clock::time_point>& time) {
    filekitcore::hashCombine(seed, time.has_value() ? 1 : 0);
    if (time) filekitcore::hashField(seed, time->time_since_epoch().count());
}

}  // namespace zorvik::search::detail
