#pragma once
// Whether the current user may replace an existing regular file in its folder.

#include "FileKitCore/Paths/FileOwnership.h"

#include <optional>
#include <string>

namespace zorvik::localfs {

// Checked with the effective user and group: write access to the file (else denied with that
// errno), write and search access to the folder (else undecided), then the folder's rules for
// removing an entry: the sticky bit and the immutable and append-only attributes (denied with
// EPERM).
std::optional<filekitcore::ReplaceAccess> replaceAccess(int parentFD, const std::string& name);

}  // namespace zorvik::localfs
