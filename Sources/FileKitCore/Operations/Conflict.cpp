#include "FileKitCore/Operations/Conflict.h"

#include "FileKitCore/HashCombine.h"

using namespace zorvik::filekitcore;

std::size_t std::hash<Conflict>::operator()(const Conflict& conflict) const noexcept {
    std::size_t seed = 0;
    hashCombine(seed, static_cast<std::size_t>(conflict.kind));
    hashField(seed, conflict.source);
    hashField(seed, conflict.plannedTarget);
    hashCombine(seed, conflict.detail ? 1 : 0);
    if (conflict.detail) hashField(seed, *conflict.detail);
    return seed;
}
