#pragma once
// Texts of the pane user interface: the German text is the key, looked up in the catalogue's own
// language (its first localisation, "de" when it names none), not in the language the process
// happens to prefer.

#include "Commands/Localization.h"

#include <QString>

#include <cstdint>
#include <string>

namespace zorvik::paneui {

commands::LocalizedStringResource paneUIText(commands::LocalizationValue value);
// The text resolved, for a label.
QString paneUIString(commands::LocalizationValue value);
// The text resolved, for models below the widgets.
std::string paneUIResolved(commands::LocalizationValue value);
// "1 Eintrag", "%lld Einträge".
std::string paneUIEntryCount(std::int64_t count);

}  // namespace zorvik::paneui
