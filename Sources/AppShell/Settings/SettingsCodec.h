#pragma once
// The names under which the settings store conflict kinds and verdicts. No state.

#include "FileKitCore/Operations/ConflictKind.h"
#include "FileKitCore/Operations/Verdict.h"

#include <optional>
#include <string_view>

namespace zorvik::appshell::SettingsCodec {

std::string_view name(filekitcore::ConflictKind kind);
// None for `rename`, which carries a name of its own and is never stored.
std::optional<std::string_view> name(const filekitcore::Verdict& verdict);
// The kind of exactly that name, looked up in declaration order.
std::optional<filekitcore::ConflictKind> kind(std::string_view name);
// The verdict of exactly that name, from cancel to replaceInvalidChars; never `rename`.
std::optional<filekitcore::Verdict> verdict(std::string_view name);

}  // namespace zorvik::appshell::SettingsCodec
