#include "Commands/Compare/SyncPreview.h"

#include "Commands/Localization.h"

namespace zorvik::commands {

bool SyncPreview::cannotBeUndone() const {
    using filekitcore::UndoTier;
    return replacesOnServer || (toRight.replaced > 0 && undoTierToRight == UndoTier::none) ||
           (toLeft.replaced > 0 && undoTierToLeft == UndoTier::none);
}

std::string SyncPreview::nothingIsDeleted() { return localized("Gelöscht wird nichts."); }

std::string SyncPreview::cannotUndoSentence() { return localized("Ersetzen lässt sich hier nicht rückgängig machen."); }

std::string SyncPreview::serverReplaceSentence() {
    return localized("Ersetzen mit einem Server lässt sich nicht rückgängig machen.");
}

std::string SyncPreview::throughMacSentence(std::string_view size) {
    return localized(LocalizationValue(
        "Archiv und Ziel liegen auf demselben Server. Die Daten (%@) laufen über diesen Rechner, auf dem Server "
        "wird nichts entpackt.",
        {std::string(size)}));
}

}  // namespace zorvik::commands
