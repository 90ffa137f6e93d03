#pragma once
// A change a server may or may not have made: its reply was lost, and looking at the entries
// afterwards did not tell either. The paths are those the user should check.

#include "FileKitCore/AnyError.h"
#include "FileKitCore/Paths/FSPath.h"

#include <cerrno>
#include <string>
#include <vector>

namespace zorvik::filekitcore {

struct OutcomeUnknownError final : ErrorOf<OutcomeUnknownError> {
    std::vector<FSPath> paths;

    explicit OutcomeUnknownError(std::vector<FSPath> p) : paths(std::move(p)) {}
    // No reply came in time.
    std::optional<std::int32_t> errnoValue() const override { return ETIMEDOUT; }
    std::string describe() const override {
        std::string text = "outcome unknown, reply lost; check";
        for (const auto& path : paths) text += " " + path.posix();
        return text;
    }
    bool operator==(const OutcomeUnknownError&) const = default;
};

}  // namespace zorvik::filekitcore
