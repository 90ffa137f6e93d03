#include "PaneUI/Themes/PaneUIText.h"

namespace zorvik::paneui {

// The pane user interface and the command layer share one catalogue, and so one catalogue language.
commands::LocalizedStringResource paneUIText(commands::LocalizationValue value) {
    return commands::LocalizedStringResource::commands(std::move(value));
}

QString paneUIString(commands::LocalizationValue value) {
    return QString::fromStdString(paneUIText(std::move(value)).resolved());
}

std::string paneUIResolved(commands::LocalizationValue value) { return paneUIText(std::move(value)).resolved(); }

std::string paneUIEntryCount(std::int64_t count) {
    if (count == 1) return paneUIResolved("1 Eintrag");
    return paneUIResolved({"%lld Einträge", {std::to_string(count)}});
}

}  // namespace zorvik::paneui
