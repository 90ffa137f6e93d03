#pragma once
// The panes' local folders as the shell names them ("o" other, "l" left, "r" right), and the
// session file "panes" through which the hook scripts read them: three fields, each the
// folder's UTF-8 bytes or nothing, each ended by a zero byte.

#include "Terminal/Launch/TerminalFileError.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace zorvik::terminal {

struct PaneNames {
    std::optional<std::string> other;
    std::optional<std::string> left;
    std::optional<std::string> right;
    std::set<char32_t> inArchive;  // letters of the panes showing a folder inside an archive

    static PaneNames none() { return {}; }

    // The usable folder for "o", "l" or "r" (case-sensitive); nothing for any other letter.
    std::optional<std::string> value(char32_t letter) const;

    bool operator==(const PaneNames&) const = default;
};

namespace PaneNamesFile {

inline constexpr std::string_view fileName = "panes";

// Absolute, valid UTF-8, and holding neither NUL nor U+FFFD.
bool isUsable(std::string_view path);

// Replaces the file in the session folder in one step, mode 0600. Unusable paths become
// empty fields.
std::expected<void, TerminalFileError> write(const PaneNames& names, const std::filesystem::path& directory);
std::expected<void, TerminalFileError> write(const std::optional<std::string>& other,
                                             const std::optional<std::string>& left,
                                             const std::optional<std::string>& right,
                                             const std::filesystem::path& directory);

// True when no file is left; false when one was there and could not be removed.
bool clear(const std::filesystem::path& directory);

}  // namespace PaneNamesFile

}  // namespace zorvik::terminal
