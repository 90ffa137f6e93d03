#pragma once
// File commands refused while a pane shows a preview of the folder a typed command line names.

#include "Commands/CommandID.h"
#include "Commands/PaneSide.h"
#include "Commands/TransientStatus.h"

#include <optional>
#include <set>
#include <string>
#include <unordered_set>

namespace zorvik::commands {

struct CommandContext;

// Which panes of a window show a typing preview.
struct TypingPreviewState {
    std::optional<PaneSide> sourcePreviewSide;  // the side previewing where the command takes its sources
    std::set<PaneSide> previewSides;            // the sides showing a preview

    static TypingPreviewState none() { return {}; }
    bool operator==(const TypingPreviewState&) const = default;
};

struct TypingPreviewGuard {
    // Refused while the active pane previews.
    static const std::unordered_set<CommandID>& sourceCommands();
    // Refused while the other pane previews.
    static const std::unordered_set<CommandID>& targetCommands();

    // The reason a command is refused, or none.
    static std::optional<std::string> refusal(const CommandID& id, const CommandContext& context);
    // The same as a failure message for the status line.
    static std::optional<TransientStatus> status(const CommandID& id, const CommandContext& context);
};

}  // namespace zorvik::commands
