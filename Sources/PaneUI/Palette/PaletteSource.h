#pragma once
// The interface of everything that offers items to the palette (commands, settings, visited
// folders, server places). Sources are objects bound to the main thread; all three operations run
// there. An activation may still be running when the palette opens again and asks for items.

#include "PaneUI/Palette/PaletteActivation.h"
#include "PaneUI/Palette/PaletteItem.h"

#include <functional>
#include <string>
#include <vector>

namespace zorvik::paneui {

class PaletteSource {
public:
    virtual ~PaletteSource() = default;

    // What the source can offer at once, without waiting.
    virtual std::vector<PaletteItem> provisionalItems() = 0;
    // The full list, handed to `deliver` later on the main thread (or never). An item keeps its
    // id between the provisional and the full list.
    virtual void items(std::function<void(std::vector<PaletteItem>)> deliver) = 0;
    // Carries out the enabled item `id` this source listed; called after the palette has closed.
    // The source reports its own failures to the user.
    virtual void activate(const std::string& id, PaletteActivation mode) = 0;
};

}  // namespace zorvik::paneui
