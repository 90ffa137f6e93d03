#pragma once
// The identity the target of a merge must still have when the merged text is saved: the file as
// the comparison saw it (its listed size and time, the bytes merged against), with only its owner
// data, inode and device read afresh.

#include "Commands/Editor/EditorBinding.h"

#include <cstdint>
#include <optional>
#include <span>

namespace zorvik::filekitcore {
class FileSystem;
class FSPath;
struct FileItem;
}  // namespace zorvik::filekitcore

namespace zorvik::commands::CompareMerge {

// Blocking (run it on a worker). None for an entry that is not a regular file (as listed, or as
// found at the path now), or when its ownership cannot be read.
std::optional<FileIdentity> identity(std::span<const std::uint8_t> bytes, const filekitcore::FileItem& item,
                                     const filekitcore::FSPath& path, filekitcore::FileSystem& fs);

}  // namespace zorvik::commands::CompareMerge
