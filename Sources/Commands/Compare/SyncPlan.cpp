#include "Commands/Compare/SyncPlan.h"

#include "FileKitCore/HashCombine.h"

std::size_t std::hash<zorvik::commands::SyncRowResult>::operator()(
    const zorvik::commands::SyncRowResult& result) const noexcept {
    using zorvik::filekitcore::hashField;
    std::size_t seed = 0;
    for (const auto& name : result.relativePath) hashField(seed, name);
    hashField(seed, static_cast<int>(result.outcome.kind));
    hashField(seed, result.outcome.errnoValue.value_or(-1));
    return seed;
}
