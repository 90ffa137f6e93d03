#pragma once
// One planned entry that cannot be carried out as planned. Conflicts are dictionary keys
// (per-row answers, decisions handed back to planning): two conflicts are the same row
// exactly when all four fields are equal.

#include "FileKitCore/Operations/ConflictKind.h"
#include "FileKitCore/Paths/FSPath.h"

#include <functional>
#include <optional>
#include <string>

namespace zorvik::filekitcore {

struct Conflict {
    ConflictKind kind;
    FSPath source;         // the source entry of the planned row
    FSPath plannedTarget;  // where planning meant to put it
    // Kind-specific: the occupant's name, a length or count or errno as decimal digits,
    // the offending characters, the target's file-system type name; none where unknown.
    std::optional<std::string> detail;

    bool operator==(const Conflict&) const = default;
};

}  // namespace zorvik::filekitcore

// Combines kind, source, planned target and detail in that order; an absent detail
// hashes differently from a present one.
template <>
struct std::hash<zorvik::filekitcore::Conflict> {
    std::size_t operator()(const zorvik::filekitcore::Conflict& conflict) const noexcept;
};
