#pragma once
// The batch rename planner: from the chosen entries, the rule, the names typed by hand and the
// folders' listings to a plan. Touches no file system, keeps no state and never fails; every
// problem is a row status. Several plans may run at once on different threads.

#include "BatchRename/RenamePlan.h"
#include "BatchRename/RenameRule.h"

#include <functional>
#include <string>
#include <vector>

namespace zorvik::batchrename {

struct RenamePlanner {
    RenamePlanner() = delete;

    // Typed names by the entry's current path (its exact bytes).
    using ManualNames = ExactPathMap<std::string>;
    // The latest listing of each folder that could be listed, by the folder's exact path.
    using Folders = ExactPathMap<FolderNames>;

    // `intermediateName` draws a candidate intermediate name (".zorv-rn-" + 16 hex digits +
    // ".tmp"); `isCancelled` is asked once per input and by a regular-expression replacement while
    // it runs: when it answers true the result is `abandoned()`. Both are called only on the
    // calling thread, while plan runs.
    static RenamePlan plan(const std::vector<RenameInput>& inputs, const CompiledRule& rule,
                           const ManualNames& manualNames, const Folders& folders,
                           const std::function<std::string()>& intermediateName,
                           const std::function<bool()>& isCancelled);

    // No rows, no steps, cannot start.
    static const RenamePlan& abandoned();
};

}  // namespace zorvik::batchrename
