#pragma once
// Large buffers that are filled at once (a file read whole, a text decoded whole): where the
// system hands out huge pages on request, the first write into such a buffer then takes one fault
// per 2 MiB instead of one per 4 KiB page, which is most of the cost of filling fresh memory.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace zorvik::filekitcore {

// Asks for huge pages behind the whole 2 MiB blocks of [start, start + bytes), which should not be
// written yet. Below 8 MiB, or where the system declines, nothing changes.
inline void adviseHugePages(void* start, std::size_t bytes) {
    constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
    if (start == nullptr || bytes < 4 * huge) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(start);
    const std::uintptr_t from = (begin + huge - 1) & ~(huge - 1);
    const std::uintptr_t to = (begin + bytes) & ~(huge - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

}  // namespace zorvik::filekitcore
