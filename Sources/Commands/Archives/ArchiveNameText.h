#pragma once
// Names from archives, servers and the disk as texts show them.

#include <string>
#include <string_view>

namespace zorvik::commands {

// The name for a status line, a dialog or a row note: bad UTF-8 becomes U+FFFD and every control
// character its visible symbol (shownName), so that a name holding an escape sequence or a line
// break cannot forge the text around it. The bytes on disk stay as they are.
std::string displayName(std::string_view name);

}  // namespace zorvik::commands
