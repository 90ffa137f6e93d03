#pragma once
// What ejecting a volume asks of the terminal beside the panes: whether the terminal can leave the
// volume now, and whether it still stands in it after a refused ejection. The terminal coupling
// implements it; a pane without a terminal has none.

#include "FileKitCore/Paths/FSPath.h"

#include <cstdint>
#include <functional>

namespace zorvik::paneui {

class TerminalEjectGuard {
public:
    enum class Readiness : std::uint8_t { ready, busy, unfinishedLine, lineNotReported };

    virtual ~TerminalEjectGuard() = default;
    // Moves a terminal standing in the volume out of it where it can; `reply` runs once on the
    // main thread.
    virtual void prepare(const filekitcore::FSPath& volumeRoot, std::function<void(Readiness)> reply) = 0;
    // Whether a terminal still stands in the volume.
    virtual bool holdsVolume(const filekitcore::FSPath& volumeRoot) const = 0;
};

}  // namespace zorvik::paneui
