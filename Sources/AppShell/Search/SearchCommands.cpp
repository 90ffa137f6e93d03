#include "AppShell/Search/SearchCommands.h"

#include "Commands/Localization.h"

#include <cerrno>

namespace zorvik::appshell {

using commands::Command;
using commands::CommandCompletion;
using commands::CommandContext;
using commands::CommandID;
using commands::KeyChord;
using commands::LocalizationValue;
using commands::LocalizedStringResource;
using commands::WorkspaceStore;

std::vector<Command> SearchCommands::make(std::function<void()> openSearch) {
    Command command{CommandID::deepSearch,
                    LocalizedStringResource::commands(LocalizationValue("Tiefensuche\u2026")),
                    std::nullopt,
                    KeyChord::parse("cmd+opt+f"),
                    [](const CommandContext& context) { return !context.source.location.path.endpoint().isServer(); },
                    [openSearch = std::move(openSearch)](const CommandContext&, WorkspaceStore&, CommandCompletion done) {
                        // Actions run on the main thread already.
                        openSearch();
                        done({});
                    }};
    return {std::move(command)};
}

std::string SearchFailureText::message(std::optional<std::int32_t> errnoValue) {
    using commands::localized;
    if (!errnoValue) return localized(LocalizationValue("Die Suchwurzel ist nicht lesbar."));
    switch (*errnoValue) {
    case EPERM:
    case EACCES: return localized(LocalizationValue("Keine Berechtigung für die Suchwurzel."));
    case ENOENT: return localized(LocalizationValue("Die Suchwurzel gibt es nicht."));
    case ENOTDIR: return localized(LocalizationValue("Die Suchwurzel ist kein Ordner."));
    case ETIMEDOUT: return localized(LocalizationValue("Die Suchwurzel antwortet nicht."));
    default:
        return localized(
            LocalizationValue("Die Suchwurzel ist nicht lesbar (Fehler %lld).", {std::to_string(*errnoValue)}));
    }
}

}  // namespace zorvik::appshell
