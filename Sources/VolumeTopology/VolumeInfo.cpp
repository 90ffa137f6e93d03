#include "VolumeTopology/VolumeInfo.h"

#include "FileKitCore/HashCombine.h"

std::size_t std::hash<zorvik::volumetopology::VolumeInfo>::operator()(const zorvik::volumetopology::VolumeInfo& v) const noexcept {
    using zorvik::filekitcore::hashField;
    std::size_t seed = 0;
    hashField(seed, v.mount);
    hashField(seed, v.device);
    hashField(seed, v.deviceClass);
    const auto& c = v.capabilities;
    for (bool flag : {c.probed, c.clone, c.renameSwap, c.renameExcl, c.extendedAttr, c.sparse, c.hardlinks, c.caseSensitive,
                      c.supportsTrash, c.atomicReplace, c.isLocalMount, c.durableCommit})
        hashField(seed, flag);
    hashField(seed, c.identityPolicy);
    hashField(seed, v.schedulingKey);
    hashField(seed, v.supportsWatching);
    hashField(seed, v.capabilitiesProbed);
    hashField(seed, v.deviceResolved);
    return seed;
}
