#include "Commands/WriteProtection.h"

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

}  // namespace zorvik::commands
