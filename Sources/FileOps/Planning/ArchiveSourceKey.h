#pragma once
// The byte-exact identity of a path, used to leave archive entries out of a copy: its endpoint and
// the raw bytes of its components. Unlike FSPath equality, two spellings of a name that differ in
// Unicode composition or letter case are different keys; whether the path is absolute is not part
// of the key.

#include "FileKitCore/Paths/FSPath.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zorvik::fileops {

struct ArchiveSourceKey {
    filekitcore::FSEndpoint endpoint;
    std::vector<std::vector<std::uint8_t>> bytes;

    static ArchiveSourceKey of(const filekitcore::FSPath& path) { return {path.endpoint(), bytesOf(path.components())}; }
    // Each component's bytes as they are: no normalisation, no case folding.
    static std::vector<std::vector<std::uint8_t>> bytesOf(const std::vector<std::string>& components);

    bool operator==(const ArchiveSourceKey&) const = default;
};

}  // namespace zorvik::fileops

template <>
struct std::hash<zorvik::fileops::ArchiveSourceKey> {
    std::size_t operator()(const zorvik::fileops::ArchiveSourceKey& key) const noexcept;
};
