#pragma once
// What the commands need to know of an open folder comparison to decide whether they can run.

#include "Commands/CompareSide.h"
#include "FileKitCore/Paths/FSPath.h"

#include <map>

namespace zorvik::commands {

struct CompareCommandState {
    bool isParked = false;
    bool isRunning = false;
    bool hasTargets = false;
    bool isSyncing = false;
    bool isWriteProtectedOnBothSides = false;
    std::map<CompareSide, filekitcore::FSPath> cursorPaths;  // the compare cursor's path per side
    bool isDetailOpen = false;

    bool operator==(const CompareCommandState&) const = default;
};

}  // namespace zorvik::commands
