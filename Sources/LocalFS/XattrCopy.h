#pragma once
// Copying extended attributes and the access control list between two open files.

#include <cstdint>

namespace zorvik::localfs {

// Bits of the copy flags that LocalFS::metadataCopy takes.
inline constexpr std::uint32_t copyAccessControlList = 1;   // the POSIX access ACL
inline constexpr std::uint32_t copyExtendedAttributes = 4;  // every other extended attribute

// The extended attribute that holds a file's POSIX access ACL.
inline constexpr const char* accessACLAttribute = "system.posix_acl_access";

// Copies the attributes that `flags` selects from `from` to `to`; answers 0 or the errno of the
// first failure (ENOTSUP when either side keeps no extended attributes). An attribute of a
// namespace reserved to privileged processes that may not be written is passed over.
int copyAttributes(int from, int to, std::uint32_t flags);

}  // namespace zorvik::localfs
