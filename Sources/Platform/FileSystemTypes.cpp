#include "Platform/FileSystemTypes.h"

#include <algorithm>

namespace zorvik::platform {

bool isNetworkFileSystemType(std::string_view type) {
    return std::ranges::find(kNetworkFileSystemTypes, type) != kNetworkFileSystemTypes.end();
}

bool isFatFileSystemType(std::string_view type) {
    return std::ranges::find(kFatFileSystemTypes, type) != kFatFileSystemTypes.end();
}

bool isSMBFileSystemType(std::string_view type) {
    return std::ranges::find(kSMBFileSystemTypes, type) != kSMBFileSystemTypes.end();
}

}  // namespace zorvik::platform
