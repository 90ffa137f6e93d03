#pragma once
// The placeholders that the shipped hook scripts carry, filled in for each session, and the
// loader of the scripts from the resource folder (share/zorvik/terminal/).

#include "FileKitCore/AnyError.h"
#include "Terminal/Launch/ShellKind.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik::terminal::HookScripts {

inline constexpr std::string_view markPlaceholder = "@@ZORVIK_MARK@@";
inline constexpr std::string_view hintPlaceholder = "@@ZORVIK_NAME_HINT@@";
inline constexpr std::string_view resourceSubfolder = "terminal";

// The text of resource `name` in <resources>/terminal; none for `resources`: the application's
// resource folder. A missing file fails with ShellIntegrationError::missingHookScript(name), an
// unreadable one with TerminalFileError, text that is not UTF-8 with TerminalFileError(EILSEQ).
std::expected<std::string, filekitcore::AnyError> resource(std::string_view name,
                                                           const std::optional<std::string>& resources = std::nullopt);

// The local hook script of zsh ("hooks.zsh") or bash ("hooks.bash"); any other shell fails
// with missingHookScript(its name).
std::expected<std::string, filekitcore::AnyError> templateFor(const ShellKind& kind,
                                                              const std::optional<std::string>& resources = std::nullopt);

// Every occurrence of `from` in `text` replaced by `to`, left to right.
std::string replacingAll(std::string_view text, std::string_view from, std::string_view to);

}  // namespace zorvik::terminal::HookScripts
