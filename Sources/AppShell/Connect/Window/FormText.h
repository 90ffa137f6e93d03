#pragma once
// Small text rules shared by the connection window's drafts and model: trimming, counting
// characters, the control-character test and the window's localised texts.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::appshell::FormText {

// Without leading and trailing white space and line breaks (Unicode's set); bytes that are not
// valid UTF-8 are kept as they are.
std::string trimmed(std::string_view text);
// User-perceived characters (extended grapheme clusters).
std::size_t characterCount(std::string_view text);
// Some Unicode scalar of the text has the general category Cc; any byte below 0x20 or 0x7F counts
// in text that is not valid UTF-8.
bool hasControl(std::string_view text);
// The German text through the module's localisation, with %@ placeholders filled.
std::string localized(const char* german, std::vector<std::string> arguments = {});
// Reads a port typed in decimal: at most five ASCII digits, 1 to 65535; none otherwise.
bool readPort(std::string_view text, int& port);

}  // namespace zorvik::appshell::FormText
