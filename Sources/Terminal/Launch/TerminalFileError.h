#pragma once
// A failed step on the files of a terminal session: the system's error number and the path.

#include "FileKitCore/AnyError.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace zorvik::terminal {

struct TerminalFileError final : filekitcore::ErrorOf<TerminalFileError> {
    std::int32_t code = 0;
    std::filesystem::path path;

    TerminalFileError(std::int32_t c, std::filesystem::path p) : code(c), path(std::move(p)) {}
    std::optional<std::int32_t> errnoValue() const override { return code; }
    std::string describe() const override;
    bool operator==(const TerminalFileError&) const = default;
};

}  // namespace zorvik::terminal
