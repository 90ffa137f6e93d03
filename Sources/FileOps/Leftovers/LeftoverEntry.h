#pragma once
// What one entry file of the leftover ledger records: a hidden auxiliary entry that a file
// operation is about to create (or created), where it is, and what it stands for.

#include "FileKitCore/Paths/EntryIdentity.h"
#include "FileKitCore/Paths/FileItem.h"
#include "FileKitCore/Uuid.h"
#include "FileOps/Leftovers/VolumeKey.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace zorvik::fileops {

// What an auxiliary entry is, stored as its case name.
enum class LeftoverKind {
    undo,   // a backup of a replaced entry, kept for undo; referenceName is the entry it backs up
    rn,     // an entry under an intermediate name while it is renamed; referenceName is its old name
    temp,   // a temporary entry (job temporaries are covered by job files instead); with a
            // referenceName, the new contents of that file, which a sweep shows instead of deleting
    probe,  // an entry made only to be removed again (a new file left behind on a server)
    aside,  // an entry that undo set aside instead of overwriting or deleting it
    link,   // a second name that a rename by hard link gives a file before its old name goes;
            // referenceName is the old name, in the same folder unless referenceLocation says
            // where it is
};

std::string_view storedText(LeftoverKind kind);
std::optional<LeftoverKind> leftoverKindFromText(std::string_view text);

struct LeftoverEntry {
    LeftoverKind kind = LeftoverKind::temp;
    VolumeKey location;
    std::optional<std::string> referenceName;  // one file name
    std::optional<filekitcore::EntryIdentity> identity;
    filekitcore::Uuid owner;
    bool discard = false;  // no longer wanted: may be deleted when unchanged
    // A placeholder recorded before it was made: no file at the location was made before this
    // time (read from the clock that stamps new files), so an empty file there stamped no earlier
    // is the placeholder, even when the launch ended before its identity was recorded.
    std::optional<filekitcore::FileTimestamp> claimedAt;
    // A second name given in another folder than the old one: the place of the old name.
    std::optional<VolumeKey> referenceLocation = std::nullopt;

    // The time to record as claimedAt just before the entry is made: the coarse real-time
    // clock, which is the one the kernel stamps new files with.
    static filekitcore::FileTimestamp claimTime();

    // {"claimedAt"?, "discard", "identity"?, "kind", "location", "owner", "referenceLocation"?,
    //  "referenceName"?}
    nlohmann::json encode() const;
    // None when a required key is missing, a value has the wrong type or the kind is unknown.
    static std::optional<LeftoverEntry> decode(const nlohmann::json& json);

    bool operator==(const LeftoverEntry&) const = default;
};

}  // namespace zorvik::fileops

template <>
struct std::hash<zorvik::fileops::LeftoverEntry> {
    std::size_t operator()(const zorvik::fileops::LeftoverEntry& entry) const noexcept;
};
