#pragma once
// What the commands need to know of an open folder comparison to decide whether they can run.

#include "Commands/CompareSide.h"
#include "FileKitCore/Paths/FSPath.h"

#include <map>

namespace zorvik::commands {

class CompareStore;

struct CompareCommandState {
    bool isParked = false;
    bool isRunning = false;
    bool hasTargets = false;
    bool isSyncing = false;
    bool isWriteProtectedOnBothSides = false;
    std::map<CompareSide, filekitcore::FSPath> cursorPaths;  // the compare cursor's path per side
    bool isDetailOpen = false;

    // The snapshot of a store, on the main thread. The cursor paths name each side's entry as
    // that side spells it.
    static CompareCommandState of(const CompareStore& store);

    bool operator==(const CompareCommandState&) const = default;
};

}  // namespace zorvik::commands
