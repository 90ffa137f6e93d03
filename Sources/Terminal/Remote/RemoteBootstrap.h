#pragma once
// The one command line that a server terminal tab hands to ssh: on the server it starts the
// user's zsh or bash with this session's hook scripts, and any other shell plainly after a
// hello that says so. Pure text work; the hook templates come from the resource folder.
//
//   sh -c '<dispatch on $SHELL>' sh '<zsh start>' '<bash start>' '<zsh hooks>' '<bash hooks>' '<hello>'
//
// Every argument is encoded for printf (octal escapes), so none holds a quote or a line end.

#include "Terminal/Launch/SessionMark.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik::terminal::RemoteBootstrap {

inline constexpr std::size_t maxHexBytes = 8192;
inline constexpr std::size_t maxCommandBytes = 8704;
inline constexpr std::string_view startPlaceholder = "@@ZORVIK_START@@";
inline constexpr std::string_view sftpPlaceholder = "@@ZORVIK_SFTP@@";

// The command for ssh. A start folder or SFTP home that is no usable hex path is left out (an
// invalid start folder drops both); a command over maxCommandBytes is built without both.
// `resources`: the folder holding terminal/remote.*; none: the application's own.
std::string command(const SessionMark& mark, const std::optional<std::string>& startPathHex,
                    const std::optional<std::string>& sftpHomeHex,
                    const std::optional<std::string>& resources = std::nullopt);

// The start script zsh runs with `-f -c`, and the one bash runs with `-c`.
std::string_view zshStartScript();
std::string_view bashStartScript();

// Shell text joined into as few lines as possible (comments and indentation dropped).
std::string minify(std::string_view script);
// Every byte outside the printf-safe set as a backslash and three octal digits.
std::string encode(std::string_view text);

}  // namespace zorvik::terminal::RemoteBootstrap
