#include "Commands/Archives/ConnectionCardGuard.h"

#include "Commands/Command.h"
#include "Commands/Localization.h"
#include "Commands/Pane/TypingPreviewGuard.h"

namespace zorvik::commands {

namespace ConnectionCardGuard {

std::optional<std::string> refusal(const CommandID& id, const CommandContext& context) {
    bool refused = false;
    if (context.sourceShowsConnectionCard) {
        refused = id == CommandID::copy || TypingPreviewGuard::sourceCommands().contains(id);
    }
    if (!refused && context.targetShowsConnectionCard) {
        refused = id == CommandID::copy || id == CommandID::move || id == CommandID::saveAsZip;
    }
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
