#include "Commands/Jobs/TransferRegistry.h"

#include "FileKitCore/HashCombine.h"

#include <algorithm>

std::size_t std::hash<zorvik::commands::TransferKey>::operator()(const zorvik::commands::TransferKey& key) const noexcept {
    // The sources form a set: combine their hashes in an order-free way.
    std::size_t sources = 0;
    for (const auto& path : key.sources) sources += std::hash<zorvik::filekitcore::FSPath>{}(path);
    std::size_t seed = static_cast<std::size_t>(key.kind);
    zorvik::filekitcore::hashCombine(seed, sources);
    zorvik::filekitcore::hashCombine(seed, std::hash<zorvik::filekitcore::FSPath>{}(key.targetParent));
    return seed;
}

namespace zorvik::commands {

bool TransferRegistry::isBusy(const TransferKey& key) const {
    if (planning.contains(key)) return true;
    return std::ranges::any_of(running, [&](const auto& entry) { return entry.second == key; });
}

}  // namespace zorvik::commands
