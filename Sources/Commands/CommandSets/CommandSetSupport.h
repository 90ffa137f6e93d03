#pragma once
// What the built-in command sets share: the making of a command entry, the active pane, the
// operation runner's view of the store, and the refusal texts that reach the status line.

#include "Commands/Command.h"
#include "Commands/Jobs/RunnerWorkspace.h"
#include "Commands/TransientStatus.h"

#include <functional>
#include <optional>
#include <string>

namespace zorvik::commands {

class PaneStore;
class WorkspaceStore;

namespace CommandSets {

using Enabled = std::function<bool(const CommandContext&)>;
using Action = std::function<void(const CommandContext&, WorkspaceStore&, CommandCompletion)>;

// A command whose title (and menu title) are catalogue texts; `binding` in chord text form.
Command make(const CommandID& id, const char* title, const char* menuTitle, const char* binding, Enabled enabled,
             Action run);
// An action that finishes in one main-thread step.
Action atOnce(std::function<void(WorkspaceStore&)> body);

inline bool always(const CommandContext&) { return true; }

// The pane on the active side, read when called.
PaneStore& activePane(WorkspaceStore& store);
// The store as the operation runner reaches it.
RunnerEnvironment runnerEnvironment(WorkspaceStore& store);
// A message of the status line, shown for the standard time.
TransientStatus status(const char* text, bool isFailure);

}  // namespace CommandSets
}  // namespace zorvik::commands
