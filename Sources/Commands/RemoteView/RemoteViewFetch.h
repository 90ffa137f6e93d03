#pragma once
// Whole local copies of server files, made for opening them with another application or for
// the quick look: copies the cache holds are reused, the others are downloaded one after another
// by ordinary queued copy jobs (listed and cancellable in the job list) into space the cache has
// reserved, after a question when they are large, and taken into the cache when their job is done.

#include "FileKitCore/Paths/FSPath.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zorvik::commands {

struct RunnerEnvironment;

class RemoteViewFetch {
public:
    // The quick look of a server pane takes at most this many of the selected entries.
    static constexpr std::size_t quickLookLimit = 20;
    // From this many bytes in all the user is asked before downloading.
    static constexpr std::int64_t confirmThreshold = 104'857'600;

    // Each requested path that got a copy, with the copy's local path, in request order.
    using Copies = std::vector<std::pair<filekitcore::FSPath, std::string>>;

    static bool needsConfirmation(std::int64_t bytes) { return bytes >= confirmThreshold; }

    // Main thread; answers once, on the main thread, unless the window is gone by then. None when
    // nothing is handed back (refused, declined, cancelled or failed: the status line tells why,
    // unless the user caused it); never an empty list.
    static void fetchWholeCopies(const RunnerEnvironment& env, std::vector<filekitcore::FSPath> paths,
                                 std::function<void(std::optional<Copies>)> done);
    static void fetchWhole(const RunnerEnvironment& env, std::vector<filekitcore::FSPath> paths,
                           std::function<void(std::optional<std::vector<std::string>>)> done);

    virtual ~RemoteViewFetch() = default;
    // The local copies of the files, in request order; none when the fetch was refused or
    // cancelled (it asks and reports for itself). Main thread; answers once, on the main thread.
    virtual void fetchWhole(const std::vector<filekitcore::FSPath>& files,
                            std::function<void(std::optional<std::vector<std::string>>)> done) = 0;
};

}  // namespace zorvik::commands
