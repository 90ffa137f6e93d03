#pragma once
// A terminal session's private folder below the application's folder, the wish file through
// which the shell is asked to change folder, and the sweep of folders whose process is gone.
//
//   <application folder>/terminal/<pid>/<SESSION-UUID>/   (each level 0700)
//
// Everything here is synchronous and keeps no state.

#include "Terminal/Launch/ShellKind.h"
#include "Terminal/Launch/TerminalFileError.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

namespace zorvik::filekitcore {
class FSPath;
struct Uuid;
}  // namespace zorvik::filekitcore

namespace zorvik::terminal::ShellIntegration {

inline constexpr std::string_view wishFileName = "cd";
inline constexpr std::string_view directoryVariable = "ZORVIK_TERMINAL_DIR";
inline constexpr std::string_view markerVariable = "ZORVIK";
inline constexpr std::string_view optOutVariable = "ZORVIK_NO_INTEGRATION";
inline constexpr std::string_view paneNamePlaceholder = "@@NAME@@";
inline constexpr std::string_view defaultPaneNameHint = "@@NAME@@: kein lokaler Ordner";
inline constexpr std::string_view terminalFolderName = "terminal";

// The shell kind from the last non-empty component of the shell's path (case-sensitive).
ShellKind kind(std::string_view shellPath);

// Makes <application folder in applicationSupport>/terminal/<pid>/<SESSION> and gives the
// session folder. Folders already made stay when a later step fails.
std::expected<std::filesystem::path, TerminalFileError> privateDirectory(
    std::int32_t pid, const filekitcore::Uuid& session, const std::filesystem::path& applicationSupport);

// Removes a session folder with everything in it, never following a link, and only when its
// path ends in terminal/<32-bit number>/<UUID>. Failures are ignored.
void removeSessionDirectory(const std::filesystem::path& directory);

// Removes every process folder below terminal/ whose process no longer exists, except `keeping`'s.
void cleanUpOrphans(const std::filesystem::path& applicationSupport, std::int32_t keeping);

// Writes the folder's path (no line end) to the session's wish file.
std::expected<void, TerminalFileError> writeWish(const filekitcore::FSPath& target,
                                                 const std::filesystem::path& directory);

// Replaces `file` in one step with the bytes of `text`, mode 0600.
std::expected<void, TerminalFileError> write(std::string_view text, const std::filesystem::path& file);

// Makes the folder and any missing parents; an existing folder is fine. Then sets it to 0700.
std::expected<void, TerminalFileError> makeOwnerOnlyDirectory(const std::filesystem::path& directory);

// A signed 32-bit decimal number ("+" or "-" allowed), nothing else.
std::optional<std::int32_t> int32Value(std::string_view text);

}  // namespace zorvik::terminal::ShellIntegration
