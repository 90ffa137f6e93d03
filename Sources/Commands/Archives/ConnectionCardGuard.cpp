#include "Commands/Archives/ConnectionCardGuard.h"

#include "Commands/Command.h"
#include "Commands/Localization.h"
#include "Commands/Pane/TypingPreviewGuard.h"

namespace zorvik::commands {

namespace ConnectionCardGuard {

const std::unordered_set<CommandID>& sourceCommands() {
    static const std::unordered_set<CommandID> commands = [] {
        auto set = TypingPreviewGuard::sourceCommands();
        set.insert(CommandID::copy);
        return set;
    }();
    return commands;
}

const std::unordered_set<CommandID>& targetCommands() { return TypingPreviewGuard::targetCommands(); }

std::optional<std::string> refusal(const CommandID& id, const CommandContext& context) {
    const bool refused = (context.sourceShowsConnectionCard && sourceCommands().contains(id)) ||
                         (context.targetShowsConnectionCard && targetCommands().contains(id));
    if (!refused) return std::nullopt;
    return localized(LocalizationValue("Nicht verbunden"));
}

std::optional<TransientStatus> status(const CommandID& id, const CommandContext& context) {
    auto text = refusal(id, context);
    if (!text) return std::nullopt;
    return TransientStatus{*text, true, TransientStatus::defaultDuration};
}

}  // namespace ConnectionCardGuard

}  // namespace zorvik::commands
