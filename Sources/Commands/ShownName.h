#pragma once
// Names as the eye reads them. A name may hold any byte but "/" and NUL; a line feed or a tab in it
// would show as a blank (or break the line it stands in) and look like a real space. Shown, every
// control character becomes a visible symbol of its own, bad UTF-8 becomes U+FFFD; the bytes on
// disk stay as they are.

#include <string>
#include <string_view>

namespace zorvik::commands {

// The symbol a character is shown as, or 0 for a character shown as it is: the line feed becomes
// U+21B5 "↵" and the tab U+21E5 "⇥" (the desktop's common fonts have both), the other C0 controls
// their control pictures (U+2400 + code), DEL U+2421 "␡", C1 controls and the line and paragraph
// separators U+2426 "␦".
char32_t controlPicture(char32_t c);

// The name with bad UTF-8 replaced and every control character shown as its symbol.
std::string shownName(std::string_view name);

}  // namespace zorvik::commands
