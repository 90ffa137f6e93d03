#pragma once
// File-system type names (as /proc/self/mountinfo gives them) that other modules treat specially.

#include <array>
#include <string_view>

namespace zorvik::platform {

inline constexpr std::array<std::string_view, 6> kNetworkFileSystemTypes{
    "cifs", "smb3", "nfs", "nfs4", "fuse.sshfs", "fuse.gvfsd-fuse"};
inline constexpr std::array<std::string_view, 3> kFatFileSystemTypes{"vfat", "exfat", "msdos"};

// Exact, case-sensitive matches.
bool isNetworkFileSystemType(std::string_view type);
bool isFatFileSystemType(std::string_view type);

}  // namespace zorvik::platform
