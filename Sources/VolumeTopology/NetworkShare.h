#pragma once
// Which mounts are network shares, and on which file systems AppleDouble sidecar files ("._name") travel.

#include <string_view>

namespace zorvik::volumetopology {

struct MountInfo;

// A network file system (SMB, NFS, SSHFS, the desktop's network mounts).
bool isNetworkShare(const MountInfo& mount);
bool isNetworkShare(std::string_view fsTypeName);

// SMB shares and FAT-family volumes, where extended attributes are kept in "._" companion files.
bool pairsAppleDoubleSidecars(std::string_view fsTypeName);

}  // namespace zorvik::volumetopology
