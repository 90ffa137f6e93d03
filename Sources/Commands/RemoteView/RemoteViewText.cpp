#include "Commands/RemoteView/RemoteViewText.h"

#include "Commands/Localization.h"

namespace zorvik::commands::RemoteViewText {

std::string jobTitle(const std::string& name) { return localized({"Lade %@ zum Ansehen", {name}}); }

}  // namespace zorvik::commands::RemoteViewText
