#pragma once
// Large buffers that are filled at once (a file read whole, a text decoded whole): where the
// system hands out huge pages on request, the first write into such a buffer then takes one fault
// per 2 MiB instead of one per 4 KiB page, which is most of the cost of filling fresh memory.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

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

// A copy of `bytes` in a string of its own whose room asks for huge pages and is not cleared
// before it is filled.
inline std::string copiedIntoHugePages(std::string_view bytes) {
    std::string copy;
    // The room handed to the writer can be larger than asked for: only the asked size counts.
    copy.resize_and_overwrite(bytes.size(), [bytes](char* room, std::size_t) {
        adviseHugePages(room, bytes.size());
        if (!bytes.empty()) std::memcpy(room, bytes.data(), bytes.size());  // an empty view may hold no pointer
        return bytes.size();
    });
    return copy;
}

}  // namespace zorvik::filekitcore
