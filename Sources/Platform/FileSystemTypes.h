#pragma once
// File-system type names (as /proc/self/mountinfo gives them) that other modules treat specially.

#include <array>
#include <string_view>

namespace zorvik::platform {

inline constexpr std::array<std::string_view, 6> kNetworkFileSystemTypes{
    "cifs", "smb3", "nfs", "nfs4", "fuse.sshfs", "fuse.gvfsd-fuse"};
inline constexpr std::array<std::string_view, 3> kFatFileSystemTypes{"vfat", "exfat", "msdos"};
// The kernel's SMB client.
inline constexpr std::array<std::string_view, 2> kSMBFileSystemTypes{"cifs", "smb3"};

// Exact, case-sensitive matches.
bool isNetworkFileSystemType(std::string_view type);
bool isFatFileSystemType(std::string_view type);
bool isSMBFileSystemType(std::string_view type);

}  // namespace zorvik::platform
