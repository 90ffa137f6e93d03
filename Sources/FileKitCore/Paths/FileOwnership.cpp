#include "FileKitCore/Paths/FileOwnership.h"

#include <sys/stat.h>

#include <algorithm>

namespace zorvik::filekitcore {

FileOwnership::FileOwnership(std::uint32_t uid_, std::uint32_t gid_, std::uint32_t permissions_,
                             std::int64_t linkCount_, std::optional<std::uint64_t> inode_,
                             std::optional<std::uint64_t> device_, std::int64_t size_, FileTimestamp modified_,
                             std::optional<ReplaceAccess> replaceAccess_, std::optional<FileKind> kind_)
    : uid(uid_),
      gid(gid_),
      permissions(static_cast<std::uint16_t>(permissions_ & 07777)),
      linkCount(linkCount_),
      inode(inode_),
      device(device_),
      size(size_),
      modified(modified_),
      replaceAccess(replaceAccess_),
      kind(kind_) {}

FileOwnership FileOwnership::fromStat(const struct stat& st) {
    return FileOwnership(st.st_uid, st.st_gid, st.st_mode, static_cast<std::int64_t>(st.st_nlink),
                         static_cast<std::uint64_t>(st.st_ino), static_cast<std::uint64_t>(st.st_dev),
                         static_cast<std::int64_t>(st.st_size),
                         FileTimestamp{static_cast<std::int64_t>(st.st_mtim.tv_sec),
                                       static_cast<std::int32_t>(st.st_mtim.tv_nsec)},
                         std::nullopt, std::nullopt);
}

bool FileOwnership::allowsWriting(std::uint32_t user, std::span<const std::uint32_t> groups) const {
    if (user == 0) return true;
    if (user == uid) return (permissions & 0200) != 0;
    if (std::find(groups.begin(), groups.end(), gid) != groups.end()) return (permissions & 0020) != 0;
    return (permissions & 0002) != 0;
}

}  // namespace zorvik::filekitcore
