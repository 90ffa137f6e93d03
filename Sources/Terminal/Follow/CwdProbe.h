#pragma once
// The current folder of a process on this machine, read from /proc.

#include "FileKitCore/Paths/FSPath.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik::terminal::CwdProbe {

// No folder for a process id below 1 (without asking the system), a process that is gone or
// belongs to another user, a folder that was removed, or an answer that is not an absolute path.
std::optional<filekitcore::FSPath> currentDirectory(std::int32_t pid);

// The arguments a process was started with, each ended by a zero byte; empty when unknown.
std::string commandLine(std::int32_t pid);

// True for the command line of a shell that reads its commands from the terminal: a known shell
// started with options alone (no script, no -c).
bool isInteractiveShell(std::string_view commandLine);

}  // namespace zorvik::terminal::CwdProbe
