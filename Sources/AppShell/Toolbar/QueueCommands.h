#pragma once
// The command that shows or hides the job queue popover: "showJobs", titled "Aufträge…", always
// enabled, without a default chord (the key map may bind one).

#include "Commands/Command.h"

#include <functional>
#include <vector>

namespace zorvik::appshell::QueueCommands {

// Exactly one command, whose run calls `toggle` once on the main thread and then completes.
std::vector<commands::Command> make(std::function<void()> toggle);

}  // namespace zorvik::appshell::QueueCommands
