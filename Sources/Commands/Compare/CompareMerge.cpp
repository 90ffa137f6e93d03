#include "Commands/Compare/CompareMerge.h"

#include "FileKitCore/FileSystem.h"

namespace zorvik::commands::CompareMerge {

std::optional<FileIdentity> identity(std::span<const std::uint8_t> bytes, const filekitcore::FileItem& item,
                                     const filekitcore::FSPath& path, filekitcore::FileSystem& fs) {
    if (item.kind != filekitcore::FileKind::file) return std::nullopt;
    // The entry found at the path now must still be a regular file: a link put in its place may
    // even carry the file's old inode.
    auto found = fs.stat(path);
    if (!found || found->kind != filekitcore::FileKind::file) return std::nullopt;
    auto ownership = fs.ownership(path);
    if (!ownership) return std::nullopt;
    ownership->permissions &= 07777;
    ownership->size = item.logicalSize;
    ownership->modified = item.modified;
    return FileIdentity::of(std::move(*ownership), bytes);
}

}  // namespace zorvik::commands::CompareMerge
