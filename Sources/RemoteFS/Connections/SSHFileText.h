#pragma once
// Splitting the text of the user's ssh files (configuration, known hosts), as their readers share it.

#include <string_view>
#include <vector>

namespace zorvik::remotefs::sshtext {

// Space or tab: the only white space between the words of these files.
inline bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The pieces between any of `separators`, empty pieces dropped.
std::vector<std::string_view> split(std::string_view text, std::string_view separators);
// The non-empty lines, split at every line feed and carriage return.
inline std::vector<std::string_view> lines(std::string_view text) { return split(text, "\n\r"); }

}  // namespace zorvik::remotefs::sshtext
