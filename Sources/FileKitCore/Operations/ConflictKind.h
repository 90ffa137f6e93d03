#pragma once
// The kinds of conflict that planning reports for a planned entry, with their stable
// textual names (stored with per-kind presets and used as help anchors).

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zorvik::filekitcore {

enum class ConflictKind : std::uint8_t {
    fileCollision,               // the target name is taken by an entry that is not a folder
    directoryCollision,          // the target name is taken by a folder
    caseFoldCollision,           // an entry's name equals the planned name ignoring case
    normalizationFoldCollision,  // an entry's name differs only in Unicode normalization
    sourceInternalCollision,     // another entry of the operation claimed the name
    identicalFile,               // the occupant is an identical regular file
    sameFile,                    // the occupant is the source itself
    nameTooLong,                 // the planned name exceeds the name length limit
    pathTooLong,                 // the planned target path is longer than the target accepts
    invalidCharacter,            // the name holds characters the target cannot store
    metadataLoss,                // the target cannot keep all metadata
    permissionDenied,            // a probe in the target folder was refused
    dataless,                    // the source's content is not on the local disk
    sourceIncomplete,            // parts of a source folder could not be read
};

// Every kind, in declaration order.
inline constexpr std::array<ConflictKind, 14> allConflictKinds = {
    ConflictKind::fileCollision,     ConflictKind::directoryCollision,
    ConflictKind::caseFoldCollision, ConflictKind::normalizationFoldCollision,
    ConflictKind::sourceInternalCollision, ConflictKind::identicalFile,
    ConflictKind::sameFile,          ConflictKind::nameTooLong,
    ConflictKind::pathTooLong,       ConflictKind::invalidCharacter,
    ConflictKind::metadataLoss,      ConflictKind::permissionDenied,
    ConflictKind::dataless,          ConflictKind::sourceIncomplete,
};

// The kind's stable name: its case name, e.g. "normalizationFoldCollision".
std::string_view conflictKindName(ConflictKind kind);
// The kind of that exact name; none when no kind has it.
std::optional<ConflictKind> conflictKindNamed(std::string_view name);

}  // namespace zorvik::filekitcore
