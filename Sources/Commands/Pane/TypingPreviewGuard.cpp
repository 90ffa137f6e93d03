#include "Commands/Pane/TypingPreviewGuard.h"

#include "Commands/Command.h"
#include "Commands/Localization.h"

namespace zorvik::commands {

namespace {

std::optional<std::string> commandName(const CommandID& id) {
    static const std::pair<const CommandID*, const char*> names[] = {
        {&CommandID::copy, "Kopieren"},
        {&CommandID::move, "Verschieben"},
        {&CommandID::trash, "In den Papierkorb"},
        {&CommandID::deletePermanently, "Endgültig löschen"},
        {&CommandID::rename, "Umbenennen"},
        {&CommandID::batchRename, "Mehrfach-Umbenennen"},
        {&CommandID::makeDirectory, "Neuer Ordner"},
        {&CommandID::newFile, "Neue Datei"},
        {&CommandID::saveAsZip, "Als ZIP sichern"},
    };
    for (const auto& [command, name] : names) {
        if (*command == id) return localized(LocalizationValue(name));
    }
    return std::nullopt;
}

}  // namespace

const std::unordered_set<CommandID>& TypingPreviewGuard::sourceCommands() {
    static const std::unordered_set<CommandID> commands{
        CommandID::move,          CommandID::trash,        CommandID::deletePermanently,
        CommandID::rename,        CommandID::batchRename,  CommandID::makeDirectory,
        CommandID::newFile,       CommandID::saveAsZip};
    return commands;
}

const std::unordered_set<CommandID>& TypingPreviewGuard::targetCommands() {
    static const std::unordered_set<CommandID> commands{CommandID::copy, CommandID::move, CommandID::saveAsZip};
    return commands;
}

std::optional<std::string> TypingPreviewGuard::refusal(const CommandID& id, const CommandContext& context) {
    const bool refused = (context.sourceShowsTypingPreview && sourceCommands().contains(id)) ||
                         (context.targetShowsTypingPreview && targetCommands().contains(id));
    if (!refused) return std::nullopt;
    auto name = commandName(id);
    if (!name) return std::nullopt;
    return localized(LocalizationValue("Vorschau beim Tippen: %@ nicht möglich", {*name}));
}

std::optional<TransientStatus> TypingPreviewGuard::status(const CommandID& id, const CommandContext& context) {
    auto text = refusal(id, context);
    if (!text) return std::nullopt;
    return TransientStatus{*text, true, TransientStatus::defaultDuration};
}

}  // namespace zorvik::commands
