#pragma once
// Paths or names of the selected entries as text on the pasteboard, one line each: the full
// path, the name alone, or the path relative to the Git working tree that holds them. The working
// tree is the nearest folder at or above an entry that holds an entry named ".git"; its search is
// bounded in time, so that a mount that does not answer cannot hold the command.

#include "Commands/Command.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Paths/FSPath.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::commands {

class WorkspaceStore;

enum class PathCopyStyle : std::uint8_t { full, name, relativeToRepo };

namespace PathCopy {

inline constexpr filekitcore::ClockDuration repoSearchDeadline = std::chrono::seconds(2);

// Whether a folder is the top of a working tree; safe on any thread.
using RepoTest = std::function<bool(const filekitcore::FSPath& folder)>;

// The standard test: an entry ".git" (a file or a folder, also a link to one) exists in the folder.
bool hasGitEntry(const filekitcore::FSPath& folder);

// The pasteboard text: one line per path in the given order, without a final line feed.
std::string text(const std::vector<filekitcore::FSPath>& paths, PathCopyStyle style,
                 const std::optional<filekitcore::FSPath>& repoRoot);

// The working tree above one local path, the whole walk within `limit` on `clock`; none when
// there is none, when the limit passed, or for a path that is not local. Blocks: not on the main thread.
std::optional<filekitcore::FSPath> repoRoot(const filekitcore::FSPath& path, filekitcore::ClockDuration limit,
                                            const RepoTest& test, filekitcore::Clock& clock);
// The working tree of the first path when every path lies in it; none otherwise. Blocks.
std::optional<filekitcore::FSPath> sharedRepoRoot(const std::vector<filekitcore::FSPath>& paths,
                                                  filekitcore::ClockDuration limit, const RepoTest& test,
                                                  filekitcore::Clock& clock);
// The same on the store's clock with the standard test; `answer` runs on the main thread.
void sharedRepoRoot(const std::vector<filekitcore::FSPath>& paths, WorkspaceStore& store,
                    std::function<void(std::optional<filekitcore::FSPath>)> answer);

// Writes the text of the paths to the pasteboard; for the relative form, says so in the status
// line when there is no common working tree. `done` runs on the main thread.
void copy(const std::vector<filekitcore::FSPath>& paths, PathCopyStyle style, WorkspaceStore& store,
          std::function<void()> done = {});

}  // namespace PathCopy

namespace PathCopyCommands {

const std::vector<Command>& all();

}  // namespace PathCopyCommands

}  // namespace zorvik::commands
