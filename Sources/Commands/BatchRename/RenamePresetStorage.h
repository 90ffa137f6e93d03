#pragma once
// Where the batch rename keeps its named rules. The settings model implements it; tests may keep
// the list in memory. Main thread only.

#include "BatchRename/RenameRule.h"

#include <vector>

namespace zorvik::commands {

class RenamePresetStorage {
public:
    virtual ~RenamePresetStorage() = default;

    // The list as last assigned, in stored order.
    virtual const std::vector<batchrename::RenamePreset>& renamePresets() const = 0;
    // Replaces the whole list and stores it, also when it did not change.
    virtual void setRenamePresets(std::vector<batchrename::RenamePreset> presets) = 0;
};

}  // namespace zorvik::commands
