#pragma once
// The fixed sentences of the title blocks of the name, conflict and summary sheets, and the
// accessible name of the summary sheet's symbol. Pure; main thread (the string table).

#include "Commands/DialogRequests.h"

#include <cstdint>
#include <string>

namespace zorvik::appshell::SheetTitleRules {

std::string nameSentence(commands::NameRequest::Purpose purpose);
std::string conflictSentence(std::int64_t count);
// "Warnung" when either flag is set, else "Erledigt".
std::string summaryAccessibilityLabel(bool hasLoudGroups, bool operationWide);

}  // namespace zorvik::appshell::SheetTitleRules
