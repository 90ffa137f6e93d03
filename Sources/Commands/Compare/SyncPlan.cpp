#include "Commands/Compare/SyncPlan.h"

#include "FileKitCore/HashCombine.h"

namespace zorvik::commands {

SyncPlan SyncPlan::make(CompareSide target, fileops::OperationPlan plan, std::optional<std::int64_t> rows) {
    std::int64_t count = 0;
    if (rows) {
        count = *rows;
    } else {
        for (const auto& entry : plan.entries)
            if (entry.action.form() != fileops::PlannedAction::Form::makeDirectory) ++count;
    }
    return SyncPlan{target, std::move(plan), count};
}

}  // namespace zorvik::commands

std::size_t std::hash<zorvik::commands::SyncRowResult>::operator()(
    const zorvik::commands::SyncRowResult& result) const noexcept {
    using zorvik::filekitcore::hashField;
    std::size_t seed = 0;
    for (const auto& name : result.relativePath) hashField(seed, name);
    hashField(seed, static_cast<int>(result.outcome.kind));
    hashField(seed, result.outcome.errnoValue.value_or(-1));
    return seed;
}
