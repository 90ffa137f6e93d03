#pragma once
// How the process's heap gives memory back. Freed memory at the top of the heap returns to the
// system only past 64 MiB, so that browsing large folders and packing many files (whose
// compression state is made and freed per entry) do not hand pages back and ask for them again
// all the time. Called once, first thing in main, by the application and by the programs that
// measure its work.

#include <malloc.h>

namespace zorvik::platform {

inline void applyHeapPolicy() { ::mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024); }

}  // namespace zorvik::platform
