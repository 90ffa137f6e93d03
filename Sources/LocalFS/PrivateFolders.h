#pragma once
// Private folders of the user's own below a folder descriptor: made and opened without following
// a link, and removed with everything in them through descriptors only.

#include "LocalFS/UniqueFD.h"

#include <expected>
#include <string>

namespace zorvik::localfs {

// A folder of the user's that no one else may enter.
bool isPrivateFolderOfOurs(int fd);
// Creates `name` in `dirfd` (0700) unless it exists and opens it without following a link; the
// errno when that fails (ELOOP for a link), EACCES when it is not a private folder of ours.
std::expected<UniqueFD, int> privateFolderAt(int dirfd, const std::string& name);
// Removes the entry and, for a folder, everything in it; no link is followed. Failures are
// ignored; a tree deeper than 64 levels stays.
void removeTreeAt(int dirfd, const std::string& name);

}  // namespace zorvik::localfs
