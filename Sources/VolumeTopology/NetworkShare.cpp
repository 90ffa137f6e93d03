#include "VolumeTopology/NetworkShare.h"

#include "Platform/FileSystemTypes.h"
#include "VolumeTopology/MountInfo.h"

namespace zorvik::volumetopology {

bool isNetworkShare(const MountInfo& mount) { return isNetworkShare(mount.fsTypeName); }

bool isNetworkShare(std::string_view fsTypeName) { return platform::isNetworkFileSystemType(fsTypeName); }

bool pairsAppleDoubleSidecars(std::string_view fsTypeName) {
    return fsTypeName == "cifs" || fsTypeName == "smb3" || platform::isFatFileSystemType(fsTypeName);
}

}  // namespace zorvik::volumetopology
