#include "AppShell/Sheets/SheetTitleRules.h"

#include "PaneUI/Themes/PaneUIText.h"

namespace zorvik::appshell::SheetTitleRules {

using paneui::paneUIResolved;
using Purpose = commands::NameRequest::Purpose;

std::string nameSentence(Purpose purpose) {
    switch (purpose) {
    case Purpose::newFolder: return paneUIResolved("Der neue Ordner entsteht auf der aktiven Seite.");
    case Purpose::rename: return paneUIResolved("Der Eintrag behält seinen Ort und bekommt nur den neuen Namen.");
    case Purpose::newFile: return paneUIResolved("Die neue Datei entsteht auf der aktiven Seite.");
    }
    return {};
}

std::string conflictSentence(std::int64_t count) {
    if (count == 1) return paneUIResolved("1 Eintrag braucht eine Entscheidung — die Empfehlung ist vorbelegt.");
    return paneUIResolved(commands::LocalizationValue(
        "%lld Einträge brauchen eine Entscheidung — die Empfehlung ist vorbelegt.", {std::to_string(count)}));
}

std::string summaryAccessibilityLabel(bool hasLoudGroups, bool operationWide) {
    return paneUIResolved(hasLoudGroups || operationWide ? "Warnung" : "Erledigt");
}

}  // namespace zorvik::appshell::SheetTitleRules
