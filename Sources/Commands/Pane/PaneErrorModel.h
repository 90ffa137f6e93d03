#pragma once
// What a pane shows in place of its entries when its folder could not be listed.

#include "FileKitCore/Paths/FSPath.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace zorvik::commands {

struct PaneErrorModel {
    enum class Kind : std::uint8_t { accessDenied, notFound, notADirectory, unreadable };

    Kind kind = Kind::unreadable;
    filekitcore::FSPath path;
    std::string title;
    std::string message;

    PaneErrorModel(std::int32_t errnoValue, filekitcore::FSPath path);

    // There is no settings page for folder access on this platform: the card never
    // offers a button to one.
    bool showsSystemSettings() const { return false; }

    bool operator==(const PaneErrorModel&) const = default;
};

}  // namespace zorvik::commands

template <>
struct std::hash<zorvik::commands::PaneErrorModel> {
    std::size_t operator()(const zorvik::commands::PaneErrorModel& model) const noexcept;
};
