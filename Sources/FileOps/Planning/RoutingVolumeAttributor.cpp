#include "FileOps/Planning/RoutingVolumeAttributor.h"

#include "FileKitCore/Paths/FSPath.h"

namespace zorvik::fileops {

using filekitcore::FSPath;

VolumeAttribution RoutingVolumeAttributor::make(VolumeAttribution local) {
    return [local = std::move(local)](const FSPath& a, const FSPath& b) -> std::optional<bool> {
        if (a.endpoint() != b.endpoint()) return false;
        if (a.isLocal()) return local ? local(a, b) : std::nullopt;
        auto parentA = a.parent();
        auto parentB = b.parent();
        if (!parentA && !parentB) return true;
        if (!parentA || !parentB) return std::nullopt;
        if (*parentA == *parentB) return true;
        return std::nullopt;
    };
}

}  // namespace zorvik::fileops
