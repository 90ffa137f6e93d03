#pragma once
// The folder of the application's resources (help pages, licence texts, icons): $ZORVIK_RESOURCES
// when set, else share/zorvik beside the folder of the running executable, as the staged build
// tree and an installed copy both lay it out.

#include "Platform/Environment.h"

#include <functional>
#include <optional>
#include <string>

namespace zorvik::platform::ResourceFolder {

// The path of the running executable; none when it cannot be read.
using ExecutablePath = std::function<std::optional<std::string>()>;
ExecutablePath liveExecutablePath();

// The resource folder if it exists and is a folder; none otherwise.
std::optional<std::string> find(const EnvLookup& env = systemEnvironment(),
                                const ExecutablePath& executable = liveExecutablePath());

}  // namespace zorvik::platform::ResourceFolder
