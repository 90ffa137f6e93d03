#include "Commands/Editor/SaveOutcomeText.h"

#include "Commands/Editor/EditorSaver.h"
#include "Commands/Localization.h"

namespace zorvik::commands {

std::optional<std::string> SaveOutcomeText::message(const SaveOutcome& outcome, const std::string& name, bool isLocal) {
    switch (outcome.kind) {
    case SaveOutcome::Kind::saved: return std::nullopt;
    case SaveOutcome::Kind::conflict:
        if (!outcome.current) return localized({"%@ gibt es nicht mehr.", {name}});
        return localized({"%@ wurde inzwischen geändert.", {name}});
    case SaveOutcome::Kind::refused: break;
    }
    const SaveRefusal& r = outcome.refusal;
    switch (r.kind) {
    case SaveRefusal::Kind::disconnected: {
        std::string text = localized("Der Datenträger oder der Server ist nicht erreichbar.");
        // The connection may have dropped at any point of the writing: how much of the text
        // reached the temporary file is not known, so nothing is said about what it holds.
        if (r.leftover) text += " " + localized({"Die Hilfsdatei %@ blieb auf dem Server liegen.", {*r.leftover}});
        return text;
    }
    case SaveRefusal::Kind::failed: return localized({"Sichern nicht möglich: %@", {r.text}});
    case SaveRefusal::Kind::notWritable: return localized("Keine Schreibrechte für diese Datei.");
    case SaveRefusal::Kind::folderNotWritable: return localized("Keine Schreibrechte für den Ordner dieser Datei.");
    case SaveRefusal::Kind::noAtomicRename:
        return isLocal ? localized("Dieser Datenträger kann nicht sicher überschreiben.")
                       : localized("Dieser Server kann nicht sicher überschreiben.");
    case SaveRefusal::Kind::needsHardLinkConfirmation:
        return localized({"%@ hat weitere harte Verweise. Sichern würde sie trennen.", {name}});
    }
    return std::nullopt;
}

}  // namespace zorvik::commands
