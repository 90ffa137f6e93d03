#pragma once
// The verdicts a conflict dialog preselects and those an unattended job takes, per conflict kind,
// and whether jobs capture what undo needs.

#include "FileKitCore/Operations/ConflictKind.h"
#include "FileKitCore/Operations/Verdict.h"
#include "FileOps/Undo/UndoPlanner.h"

#include <unordered_map>

namespace zorvik::commands {

struct OperationDefaults {
    std::unordered_map<filekitcore::ConflictKind, filekitcore::Verdict> presets;
    std::unordered_map<filekitcore::ConflictKind, filekitcore::Verdict> unattendedPresets;
    fileops::UndoPolicy undoPolicy{true};

    // The built-in defaults: no presets, capturing undo, and one unattended verdict for every
    // conflict kind (its first choice when offered, else skip when offered, else the first offered).
    OperationDefaults();

    bool operator==(const OperationDefaults& other) const {
        return presets == other.presets && unattendedPresets == other.unattendedPresets &&
               undoPolicy.captures == other.undoPolicy.captures;
    }
};

}  // namespace zorvik::commands
