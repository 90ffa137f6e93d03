#pragma once
// What the two one-time imports share in their failure notices.

#include <string>
#include <vector>

namespace zorvik::appshell::importnotice {

// The names as a German "and" list: "A", "A und B", "A, B und C".
std::string andList(const std::vector<std::string>& names);

}  // namespace zorvik::appshell::importnotice
