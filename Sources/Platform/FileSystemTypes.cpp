#include "Platform/FileSystemTypes.h"

#include <algorithm>

namespace zorvik::platform {

bool isNetworkFileSystemType(std::string_view type) {
    return std::ranges::find(kNetworkFileSystemTypes, type) != kNetworkFileSystemTypes.end();
}

bool isFatFileSystemType(std::string_view type) {
    return std::ranges::find(kFatFileSystemTypes, type) != kFatFileSystemTypes.end();
}

}  // namespace zorvik::platform
