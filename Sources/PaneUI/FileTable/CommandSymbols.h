#pragma once
// The symbol that stands for a command wherever commands are shown as pictures (the toolbar).

#include "Commands/CommandID.h"

#include <optional>
#include <string_view>

namespace zorvik::paneui::CommandSymbols {

// The symbol name; none for a command without one. Safe from any thread.
std::optional<std::string_view> name(const commands::CommandID& id);

}  // namespace zorvik::paneui::CommandSymbols
