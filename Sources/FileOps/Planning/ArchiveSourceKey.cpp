#include "FileOps/Planning/ArchiveSourceKey.h"

#include "FileKitCore/HashCombine.h"

#include <string_view>

namespace zorvik::fileops {

std::vector<std::vector<std::uint8_t>> ArchiveSourceKey::bytesOf(const std::vector<std::string>& components) {
    std::vector<std::vector<std::uint8_t>> out;
    out.reserve(components.size());
    for (const auto& component : components) out.emplace_back(component.begin(), component.end());
    return out;
}

}  // namespace zorvik::fileops

std::size_t std::hash<zorvik::fileops::ArchiveSourceKey>::operator()(
    const zorvik::fileops::ArchiveSourceKey& key) const noexcept {
    using zorvik::filekitcore::hashField;
    std::size_t h = 0;
    hashField(h, key.endpoint);
    for (const auto& component : key.bytes)
        hashField(h, std::string_view(reinterpret_cast<const char*>(component.data()), component.size()));
    return h;
}
