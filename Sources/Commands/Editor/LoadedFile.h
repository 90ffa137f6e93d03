#pragma once
// What a read for the editor yields: the bytes, their identity and the path they came from.

#include "Commands/Editor/EditorBinding.h"
#include "Commands/Editor/EditorTextFormat.h"
#include "FileKitCore/Paths/FSPath.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::commands {

struct LoadedFile {
    std::vector<std::uint8_t> data;
    FileIdentity identity;
    filekitcore::FSPath target;  // for a load: the path with links resolved

    // The text to show even when the editor cannot edit the bytes: the decoded text, or else the
    // bytes as UTF-8 with every ill-formed sequence replaced by U+FFFD.
    std::string displayText() const;
    // The format of the bytes, or none when the editor refuses them.
    std::optional<EditorTextFormat> textFormat() const;

    bool operator==(const LoadedFile&) const = default;
};

}  // namespace zorvik::commands
