#pragma once
// The saved workspace in the user defaults: one JSON text under "workspaceSnapshot", read at
// launch and written at quit, and the snapshot a launch starts from.

#include "Commands/Workspace/WorkspaceSnapshot.h"
#include "FileKitCore/Concurrency/Clock.h"

#include <chrono>
#include <expected>
#include <optional>
#include <string_view>

namespace zorvik::platform {
class UserDefaults;
struct DefaultsError;
}  // namespace zorvik::platform

namespace zorvik::commands {

struct WorkspacePersistence {
    static constexpr std::string_view defaultsKey = "workspaceSnapshot";
    // All reachability tests of one launch together get this long.
    static constexpr std::chrono::seconds reachabilityLimit{2};

    // The stored snapshot; none when nothing is stored or the text does not decode (logged). The
    // stored value is never removed.
    static std::optional<WorkspaceSnapshot> load(const platform::UserDefaults& defaults);
    // Stores the text of the snapshot's storable form (the number of replaced folders is logged); a
    // snapshot that cannot be encoded stores nothing (logged) and keeps the previous value.
    static std::expected<void, platform::DefaultsError> save(platform::UserDefaults& defaults,
                                                             const WorkspaceSnapshot& snapshot);

    // Whether the path names an existing folder (a link in the last component is followed).
    static bool isExistingFolder(const filekitcore::FSPath& path);

    // The snapshot a window starts from: the initial one on `home` without a stored snapshot, else
    // the stored one sanitised with `isReachable` and `home` as fallback. The tests run away from
    // the caller under one time limit; a folder whose test has not answered in time is unreachable.
    static WorkspaceSnapshot startSnapshot(const std::optional<WorkspaceSnapshot>& stored,
                                           const filekitcore::FSPath& home,
                                           const WorkspaceSnapshot::Reachability& isReachable, filekitcore::Clock& clock,
                                           filekitcore::ClockDuration limit = reachabilityLimit);
    static WorkspaceSnapshot startSnapshot(const std::optional<WorkspaceSnapshot>& stored,
                                           const filekitcore::FSPath& home);
};

}  // namespace zorvik::commands
