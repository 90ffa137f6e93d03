#include "FileKitCore/Operations/ConflictKind.h"

namespace zorvik::filekitcore {

namespace {

constexpr std::array<std::string_view, allConflictKinds.size()> kindNames = {
    "fileCollision", "directoryCollision", "caseFoldCollision", "normalizationFoldCollision",
    "sourceInternalCollision", "identicalFile", "sameFile", "nameTooLong", "pathTooLong",
    "invalidCharacter", "metadataLoss", "permissionDenied", "dataless", "sourceIncomplete",
};

}  // namespace

std::string_view conflictKindName(ConflictKind kind) { return kindNames[static_cast<std::size_t>(kind)]; }

std::optional<ConflictKind> conflictKindNamed(std::string_view name) {
    for (ConflictKind kind : allConflictKinds)
        if (conflictKindName(kind) == name) return kind;
    return std::nullopt;
}

}  // namespace zorvik::filekitcore
