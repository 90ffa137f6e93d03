#include "RemoteFS/Connections/ConnectionTarget.h"

#include "FileKitCore/HashCombine.h"

std::size_t std::hash<zorvik::remotefs::ConnectionTarget>::operator()(
    const zorvik::remotefs::ConnectionTarget& t) const noexcept {
    using zorvik::filekitcore::hashField;
    std::size_t seed = 0;
    hashField(seed, t.user);
    hashField(seed, t.hostname);
    hashField(seed, t.port);
    const auto optional = [&](const std::optional<std::string>& value) {
        hashField(seed, value.has_value());
        if (value) hashField(seed, *value);
    };
    optional(t.proxy);
    optional(t.hostKeyAlias);
    hashField(seed, t.identityFiles.size());
    for (const auto& file : t.identityFiles) hashField(seed, file);
    optional(t.identityAgent);
    return seed;
}
