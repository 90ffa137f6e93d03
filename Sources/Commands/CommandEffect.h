#pragma once
// What a command run in the terminal changed in one folder, as a pane tints its rows.

#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Paths/FileItem.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>

namespace zorvik::commands {

// The tint of one displayed row.
enum class CommandRowTint : std::uint8_t { none, new_, changed };

namespace CommandEffect {

struct Tint {
    filekitcore::FSPath folder;
    std::unordered_set<filekitcore::FileID> new_;     // rows to tint as new
    std::unordered_set<filekitcore::FileID> changed;  // rows to tint as changed
    std::optional<std::string> command;               // the command's name

    bool operator==(const Tint&) const = default;
};

}  // namespace CommandEffect

}  // namespace zorvik::commands
