#include "Commands/Jobs/TransferRegistry.h"

#include "FileKitCore/HashCombine.h"

#include <algorithm>

std::size_t std::hash<zorvik::commands::TransferKey>::operator()(const zorvik::commands::TransferKey& key) const noexcept {
    std::size_t seed = static_cast<std::size_t>(key.kind);
    zorvik::filekitcore::hashCombine(seed, key.sourcesHash());
    zorvik::filekitcore::hashCombine(seed, std::hash<zorvik::filekitcore::FSPath>{}(key.targetParent));
    return seed;
}

namespace zorvik::commands {

TransferKey::TransferKey(fileops::OperationKind k, const std::vector<filekitcore::FSPath>& paths,
                         filekitcore::FSPath target)
    : kind(k),
      targetParent(std::move(target)),
      sources_(std::make_shared<const std::unordered_set<filekitcore::FSPath>>(paths.begin(), paths.end())) {
    // The sources form a set: their hashes are combined in an order-free way.
    for (const auto& path : *sources_) sourcesHash_ += std::hash<filekitcore::FSPath>{}(path);
}

const std::unordered_set<filekitcore::FSPath>& TransferKey::sources() const {
    static const std::unordered_set<filekitcore::FSPath> none;
    return sources_ ? *sources_ : none;
}

bool TransferKey::operator==(const TransferKey& other) const {
    if (kind != other.kind || sourcesHash_ != other.sourcesHash_ || targetParent != other.targetParent) return false;
    return sources_ == other.sources_ || sources() == other.sources();
}

bool TransferRegistry::isBusy(const TransferKey& key) const {
    if (planning.contains(key)) return true;
    return std::ranges::any_of(running, [&](const auto& entry) { return entry.second == key; });
}

}  // namespace zorvik::commands
