#include "Commands/Undo/UndoMenuTitle.h"

#include "Commands/Localization.h"
#include "Commands/Undo/UndoRecord.h"

namespace zorvik::commands {

std::string UndoMenuTitle::text(const UndoRecord* record) {
    if (record == nullptr) return localized("Rückgängig");
    return localized(LocalizationValue("Rückgängig: %@ — %@", {record->title, tierText(record->tier)}));
}

std::string UndoMenuTitle::tierText(filekitcore::UndoTier tier) {
    switch (tier) {
    case filekitcore::UndoTier::full: return localized("vollständig");
    case filekitcore::UndoTier::conditional: return localized("soweit gesichert");
    case filekitcore::UndoTier::none: break;
    }
    return localized("nicht rückgängig");
}

}  // namespace zorvik::commands
