#pragma once
// The current folder of a process on this machine, read from /proc.

#include "FileKitCore/Paths/FSPath.h"

#include <cstdint>
#include <optional>

namespace zorvik::terminal::CwdProbe {

// No folder for a process id below 1 (without asking the system), a process that is gone or
// belongs to another user, a folder that was removed, or an answer that is not an absolute path.
std::optional<filekitcore::FSPath> currentDirectory(std::int32_t pid);

}  // namespace zorvik::terminal::CwdProbe
