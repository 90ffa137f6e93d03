#pragma once
// The placeholders that the shipped hook scripts carry, filled in for each session.

#include <string_view>

namespace zorvik::terminal::HookScripts {

inline constexpr std::string_view markPlaceholder = "@@ZORVIK_MARK@@";
inline constexpr std::string_view hintPlaceholder = "@@ZORVIK_NAME_HINT@@";

}  // namespace zorvik::terminal::HookScripts
