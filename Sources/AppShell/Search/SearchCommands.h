#pragma once
// The command that opens the deep search, and the sentences for a search that failed at its root.

#include "Commands/Command.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::appshell {

struct SearchCommands {
    SearchCommands() = delete;
    // The deep-search command: enabled unless the active pane shows a place on a server; running
    // it calls `openSearch` once, on the main thread.
    static std::vector<commands::Command> make(std::function<void()> openSearch);
};

struct SearchFailureText {
    SearchFailureText() = delete;
    // Why the search root could not be read, for the search window's status line.
    static std::string message(std::optional<std::int32_t> errnoValue);
};

}  // namespace zorvik::appshell
