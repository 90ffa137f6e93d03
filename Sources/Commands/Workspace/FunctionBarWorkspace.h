#pragma once
// What the function-key bar reads of its window's workspace: the key map in force, the command
// registry, which side is active, which side shows the quick view and whether hidden entries are
// shown. The workspace store implements it; the bar holds it for its own life. Main thread only.

#include "Commands/PaneSide.h"
#include "FileKitCore/Concurrency/Observable.h"

#include <functional>
#include <optional>

namespace zorvik::commands {

class CommandRegistry;
struct Keymap;

class FunctionBarWorkspace {
public:
    virtual ~FunctionBarWorkspace() = default;

    virtual const Keymap& keymap() const = 0;
    virtual const CommandRegistry& registry() const = 0;
    virtual PaneSide activeSide() const = 0;
    virtual std::optional<PaneSide> quickViewSide() const = 0;
    virtual bool showsHiddenEntries() const = 0;

    // Calls `changed` on the main thread after the active side, the quick-view side or the key
    // map took a different value; the subscription ends the observation.
    [[nodiscard]] virtual filekitcore::Subscription observeFunctionBarState(std::function<void()> changed) = 0;
};

}  // namespace zorvik::commands
