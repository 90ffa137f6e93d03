#pragma once
// The folders under which removable and network volumes are mounted on this platform.

#include "Platform/Environment.h"

#include <filesystem>
#include <vector>

namespace zorvik::platform {

// /media/$USER, /run/media/$USER, /mnt and $XDG_RUNTIME_DIR/gvfs, in that order. Entries whose variable
// is unset (or, for the runtime folder, not absolute) are left out.
std::vector<std::filesystem::path> volumeRoots(const EnvLookup& env = systemEnvironment());

// Whether the path lies strictly below one of the volume roots (a root itself is not a volume).
// Lexical: "." and ".." are resolved, links are not followed.
bool isUnderVolumeRoot(const std::filesystem::path& path, const EnvLookup& env = systemEnvironment());

}  // namespace zorvik::platform
