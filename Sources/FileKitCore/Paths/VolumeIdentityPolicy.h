#pragma once
// How reliably a volume's object numbers identify an entry over time, and so how a
// remembered EntryIdentity is recognised in a later listing.

#include <cstdint>
#include <string_view>

namespace zorvik::filekitcore {

struct EntryIdentity;
struct FileItem;

enum class VolumeIdentityPolicy : std::uint8_t {
    objectID,          // the object number alone identifies the entry
    objectIDAndBirth,  // the object number together with the birth time
    unchanged,         // the same object, size and modification time
};

// The policy for a file-system type name as the volume reports it (exact, case-sensitive).
// Linux reuses inode numbers at once, so its own file systems never get objectID.
VolumeIdentityPolicy identityPolicyForFileSystem(std::string_view fileSystemName);
// True when the name has no stronger policy than `unchanged`.
bool fallsBackToUnchanged(std::string_view fileSystemName);
// Whether the item is still the remembered entry under the policy.
bool recognizes(VolumeIdentityPolicy policy, const EntryIdentity& identity, const FileItem& item);

}  // namespace zorvik::filekitcore
