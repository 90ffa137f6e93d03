#pragma once
// Whether the local shell can be sent to a folder, and under which path it sees it: a pane path
// resolved component by component as the shell would (at most eight symbolic links), refused on
// file systems the main thread must not touch, and, on an SMB share, probed on a thread of its
// own with a short deadline so that a share whose server went away cannot stall the window.
//
// An SMB share is a kernel SMB mount (cifs, smb3) or, below a gvfs mount, a first component
// "smb-share:…", which is a share of its own. Every other network file system is never touched.
// Everything here is synchronous and meant for the main thread, except the probe's own thread.

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Paths/FSPath.h"
#include "Terminal/CommandLine/TargetKind.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::volumetopology {
struct MountInfo;
}

namespace zorvik::terminal::TerminalTargetProbe {

// One entry of the mount table.
struct Mount {
    std::string point;        // as the mount table names it, unescaped
    bool isLocal = false;     // not a network file system
    std::string fsTypeName;   // "ext4", "cifs", "fuse.gvfsd-fuse" ...
    filekitcore::FSPath root;  // the point as a local absolute path

    bool operator==(const Mount&) const = default;
};

// What exists at a resolved path; none when nothing is there.
using Existence = std::function<std::optional<TargetKind>(const filekitcore::FSPath&)>;

// The deadline the drawer gives a share.
inline constexpr std::chrono::milliseconds networkDeadline{250};
// Links followed in one resolution.
inline constexpr int maxLinkHops = 8;
// The name of a share below a gvfs mount begins with this.
inline constexpr std::string_view gvfsSharePrefix = "smb-share:";

// The system's mount table, read anew; empty when it cannot be read. Reads no file system.
std::vector<Mount> currentMounts();
std::vector<Mount> mounts(const std::vector<volumetopology::MountInfo>& infos);

// The mount whose root holds the path or is it, with the most components; the first of equals.
std::optional<Mount> longestMount(const filekitcore::FSPath& path, const std::vector<Mount>& mounts);

// The path as the shell sees it, every link followed; none when it is not local, crosses a file
// system it may not touch, or holds more than eight links.
std::optional<filekitcore::FSPath> locallyResolvedPath(const filekitcore::FSPath& path, const std::vector<Mount>& mounts,
                                                       bool allowingNetworkShares);

// What the shell finds at the path. On an SMB share the check runs on a thread of its own: the
// caller waits at most `deadline` on `clock`, and while a thread of that share still runs every
// further probe of it answers `unreachable` at once.
std::optional<TargetKind> probe(const filekitcore::FSPath& path, const std::vector<Mount>& mounts,
                                filekitcore::ClockDuration deadline, const Existence& existence,
                                filekitcore::Clock& clock = filekitcore::ContinuousClock::shared());

// The check on disk: a folder, something else, or nothing there.
std::optional<TargetKind> diskExistence(const filekitcore::FSPath& path);

// For tests: whether a probe thread of the share (its gate key) runs, and how many probe
// threads have not yet ended.
bool probeRunning(const std::string& share);
std::size_t liveProbeThreads();

}  // namespace zorvik::terminal::TerminalTargetProbe
