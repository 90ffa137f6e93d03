#include "Commands/WriteProtection.h"

#include "Commands/Command.h"
#include "Commands/CommandID.h"
#include "Commands/DialogRequests.h"
#include "Commands/FSLocation.h"
#include "Commands/Localization.h"

namespace zorvik::commands {

std::string commandName(WriteProtection kind) {
    switch (kind) {
    case WriteProtection::copy: return localized("Kopieren");
    case WriteProtection::move: return localized("Verschieben");
    case WriteProtection::makeDirectory: return localized("Neuer Ordner");
    case WriteProtection::newFile: return localized("Neue Datei");
    case WriteProtection::trash: return localized("In den Papierkorb");
    case WriteProtection::deletePermanently: return localized("Endgültig löschen");
    case WriteProtection::rename: return localized("Umbenennen");
    case WriteProtection::batchRename: return localized("Mehrfach-Umbenennen");
    case WriteProtection::drop: return localized("Ablegen");
    case WriteProtection::undo: return localized("Rückgängig");
    case WriteProtection::retry: return localized("Wiederholen");
    }
    return {};
}

std::string hint(WriteProtection kind) {
    return localized({"Schreibgeschützter Tab: %@ nicht möglich", {commandName(kind)}});
}

TransientStatus status(WriteProtection kind) { return TransientStatus{hint(kind), true}; }

std::optional<WriteProtection> writeProtectionReason(const CommandID& command, bool sourceTabIsWriteProtected,
                                                     bool targetTabIsWriteProtected) {
    struct Rule {
        const CommandID& command;
        WriteProtection kind;
        bool whenSource;
        bool whenTarget;
    };
    static const Rule rules[] = {
        {CommandID::copy, WriteProtection::copy, false, true},
        {CommandID::move, WriteProtection::move, true, true},
        {CommandID::makeDirectory, WriteProtection::makeDirectory, true, false},
        {CommandID::newFile, WriteProtection::newFile, true, false},
        {CommandID::trash, WriteProtection::trash, true, false},
        {CommandID::deletePermanently, WriteProtection::deletePermanently, true, false},
        {CommandID::rename, WriteProtection::rename, true, false},
        {CommandID::batchRename, WriteProtection::batchRename, true, false},
    };
    for (const Rule& rule : rules) {
        if (rule.command != command) continue;
        if ((rule.whenSource && sourceTabIsWriteProtected) || (rule.whenTarget && targetTabIsWriteProtected)) {
            return rule.kind;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<WriteProtection> writeProtectionReason(const CommandID& command, const CommandContext& context) {
    return writeProtectionReason(command, context.sourceTabIsWriteProtected, context.targetTabIsWriteProtected);
}

bool isEffectivelyWriteProtected(bool userFlag, const FSLocation& location) {
    return userFlag || location.path.isArchive();
}

bool isWriteProtectionRefusal(const PresentedError& error) {
    if (error.errnoValue || error.path || error.hint) return false;
    for (WriteProtection kind : allWriteProtections) {
        if (error.title == hint(kind)) return true;
    }
    return false;
}

}  // namespace zorvik::commands
