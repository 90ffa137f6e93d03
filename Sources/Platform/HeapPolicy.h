#pragma once
// How the process's heap gives memory back. Freed memory at the top of the heap returns to the
// system only past 64 MiB, so that browsing large folders and packing many files (whose
// compression state is made and freed per entry) do not hand pages back and ask for them again
// all the time. Setting that limit ends the allocator's own tuning of which blocks it maps
// separately, which would leave every block from 128 KiB up (the rows and entries of a large
// folder) mapped fresh and faulted in page by page on each allocation: blocks up to 32 MiB come
// from the heap and are reused instead. Called once, first thing in main, by the application and
// by the programs that measure its work.

#include <malloc.h>

namespace zorvik::platform {

inline void applyHeapPolicy() {
    ::mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    ::mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
}

// Hands the free pages inside every arena of the heap back to the system. For the end of a burst
// that made and dropped many large blocks at once (the batches, merged lists and rows of a folder
// of a hundred thousand entries, made on the listing's threads and the main thread): under the
// limit above those pages would otherwise stay resident for as long as the process runs. A few
// milliseconds; not for work that repeats often.
inline void releaseFreedHeap() { ::malloc_trim(0); }

}  // namespace zorvik::platform
