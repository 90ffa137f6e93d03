#pragma once
// Everything needed to start one shell process.

#include "Terminal/Launch/SessionMark.h"
#include "Terminal/Launch/ShellKind.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::terminal {

struct LaunchSpec {
    std::string executable;                        // absolute path of the program
    std::vector<std::string> args;                 // arguments after the process name
    std::map<std::string, std::string> environment;  // the whole environment, nothing inherited
    std::string execName;                          // argument 0; "-" first for a login shell
    std::filesystem::path directory;               // the session's private folder
    ShellKind kind;
    std::optional<SessionMark> mark;               // none when no hook scripts run

    // "KEY=value" per entry, in byte order of the keys; nothing escaped.
    std::vector<std::string> environmentStrings() const;
    // The wish file "cd" in the session folder.
    std::filesystem::path wishFile() const;

    bool operator==(const LaunchSpec&) const = default;
};

}  // namespace zorvik::terminal

template <>
struct std::hash<zorvik::terminal::LaunchSpec> {
    std::size_t operator()(const zorvik::terminal::LaunchSpec& s) const noexcept;
};
