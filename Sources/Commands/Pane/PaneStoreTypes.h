#pragma once
// What a pane store tells and answers.

#include "FileKitCore/Paths/FSPath.h"

#include <cstdint>

namespace zorvik::commands {

enum class LocationChangeCause : std::uint8_t { navigation, tab, terminal, relocation };

struct LocationChange {
    filekitcore::FSPath path;
    bool isVirtual = false;
    LocationChangeCause cause = LocationChangeCause::navigation;

    bool operator==(const LocationChange&) const = default;
};

enum class TabCloseOutcome : std::uint8_t { closed, refusedLocked, nothingToClose };

enum class MarkToggleOutcome : std::uint8_t { marked, unmarked, refusedInternal, noRow };

// How the folder on show is watched.
enum class WatcherStatus : std::uint8_t { events, polling, unavailable };

// The kind of mouse click the file table reports.
enum class MouseMarkGesture : std::uint8_t { plain, command, shift };

}  // namespace zorvik::commands
