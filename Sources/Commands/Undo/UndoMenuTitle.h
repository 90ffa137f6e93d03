#pragma once
// The title of the Edit menu's Undo item and the names of the undo tiers.

#include "FileKitCore/Operations/UndoTier.h"

#include <string>

namespace zorvik::commands {

struct UndoRecord;

namespace UndoMenuTitle {

// "Rückgängig" without a record, else "Rückgängig: <title> — <tier>".
std::string text(const UndoRecord* record);
// "vollständig", "soweit gesichert", "nicht rückgängig".
std::string tierText(filekitcore::UndoTier tier);

}  // namespace UndoMenuTitle

}  // namespace zorvik::commands
