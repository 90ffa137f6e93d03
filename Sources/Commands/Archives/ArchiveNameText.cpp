#include "Commands/Archives/ArchiveNameText.h"

#include "Commands/ShownName.h"

namespace zorvik::commands {

std::string displayName(std::string_view name) { return shownName(name); }

}  // namespace zorvik::commands
