#include "Commands/Keymap/ChordBlockReason.h"

#include "Commands/CommandID.h"
#include "Commands/Localization.h"

namespace zorvik::commands {

namespace {

// The commands that need at least one selected item.
const std::unordered_set<CommandID>& needingASelection() {
    static const std::unordered_set<CommandID> set{
        CommandID::copy,          CommandID::move,          CommandID::trash,          CommandID::deletePermanently,
        CommandID::rename,        CommandID::edit,          CommandID::editExternally, CommandID::batchRename,
        CommandID::openWith,      CommandID::revealInFinder, CommandID::copyFullPath,  CommandID::copyName,
        CommandID::copyRelativePath, CommandID::openAsArchive, CommandID::openInDefaultApp, CommandID::saveAsZip,
    };
    return set;
}

}  // namespace

std::string ChordBlockReason::text(const CommandID& id, std::string_view title, const Facts& facts,
                                   bool marksStillArriving) {
    const bool needsSelection = needingASelection().contains(id);
    const bool blockedByPreview = CommandID::disabledDuringQuickView().contains(id);

    if (needsSelection && facts.selectionEmpty && marksStillArriving)
        return localized("Die Auswahl wird noch gelesen. Versuchen Sie es gleich noch einmal.");
    if (blockedByPreview && facts.quickViewOnActiveSide)
        return facts.editorOnActiveSide ? localized("Auf dieser Seite ist der Editor geöffnet.")
                                        : localized("Auf dieser Seite steht die Vorschau.");
    if ((needsSelection || blockedByPreview) && facts.sourceListingFailed)
        return localized("Dieser Ordner lässt sich nicht lesen.");
    if ((id == CommandID::makeDirectory || id == CommandID::newFile) && facts.sourceIsVirtual)
        return localized("In einer Trefferliste ist das nicht möglich.");
    if (needsSelection && facts.selectionEmpty) return localized("Nichts ausgewählt.");
    if (id == CommandID::edit && facts.singleTargetIsDirectory)
        return localized("Ordner lassen sich nicht im Editor öffnen.");
    if (id == CommandID::copy || id == CommandID::move) {
        if (facts.targetIsVirtual) return localized("Eine Trefferliste kann kein Ziel sein.");
        if (facts.targetListingFailed) return localized("Der Zielordner lässt sich nicht lesen.");
    }
    if (id == CommandID::trash && !facts.supportsTrash) return localized("Dieser Datenträger hat keinen Papierkorb.");
    if (id == CommandID::undo && !facts.undoAvailable) return localized("Nichts zum Rückgängigmachen.");
    return localized(LocalizationValue("%@ ist gerade nicht möglich.", {std::string(title)}));
}

}  // namespace zorvik::commands
