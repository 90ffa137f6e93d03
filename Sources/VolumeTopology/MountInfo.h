#pragma once
// One mounted file system, and how to find the one that holds a path without ever hanging.
//
// forPath runs the lookup (statx for the mount id, statfs, the mount table) on the lookup pool
// and waits at most the given time; a lookup on a dead network mount costs its caller the time
// limit and one pool thread, never more.

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Uuid.h"
#include "VolumeTopology/TopologyError.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::volumetopology {

class LookupWorkers;

// What one lookup learns about the mount that holds a path.
struct MountRecord {
    std::string mountPoint;  // as the mount table names it, unescaped
    std::string source;      // what was mounted: "/dev/sda1", "//server/share", "tmpfs" ...
    std::string fsType;
    bool readOnly = false;
    bool operator==(const MountRecord&) const = default;
};

// Fills the record of the mount holding `path` and returns 0, or returns an errno.
// It may block for ever (a dead network mount) and is called on a lookup thread.
using RawStatfs = std::function<int(const std::string& path, MountRecord& record)>;

// A resolved path for a path text, or none when it cannot be resolved.
using RealPath = std::function<std::optional<std::string>(const std::string& path)>;

inline constexpr std::string_view kVolumeUUIDFolder = "/dev/disk/by-uuid";

struct MountInfo {
    filekitcore::FSPath mountPoint;  // on the local endpoint
    std::string deviceNode;          // the mount's source
    std::string fsTypeName;          // as the mount table gives it: "ext4", "cifs", "fuse.sshfs" ...
    bool isLocal = false;            // not a network file system
    bool isReadOnly = false;
    std::optional<filekitcore::Uuid> volumeUUID;  // local mounts only
    // Local mounts whose name in the UUID folder is no standard UUID: the short serial of a FAT,
    // exFAT or NTFS volume ("1A2B-3C4D"), as the folder names it.
    std::optional<std::string> volumeSerial;

    // deviceNode without its leading "/dev/"; empty when it does not start with "/dev/".
    std::string bsdName() const;

    // The time limit every caller passes to forPath.
    static constexpr std::chrono::milliseconds statfsTimeout{500};

    // A MountInfo from a lookup's record; the volume UUID is looked up in `uuidFolder` for local mounts.
    static MountInfo fromRecord(const MountRecord& record, std::string_view uuidFolder = kVolumeUUIDFolder);

    // The mount holding the path, with the system's lookup on the shared pool.
    static std::expected<MountInfo, TopologyError> forPath(const filekitcore::FSPath& path, filekitcore::ClockDuration timeout);
    static std::expected<MountInfo, TopologyError> forPath(const filekitcore::FSPath& path, filekitcore::ClockDuration timeout,
                                                           RawStatfs rawStatfs, LookupWorkers& workers,
                                                           filekitcore::Clock& clock = filekitcore::ContinuousClock::shared());
    // statx (mount id), statfs (read-only flag) and the mount table entry of that id.
    static int systemRawStatfs(const std::string& path, MountRecord& record);
    // The pool every lookup of the program shares.
    static LookupWorkers& sharedWorkers();

    // Every mount in the mount table's order; reads no file system, so it never blocks on a server.
    static std::expected<std::vector<MountInfo>, TopologyError> allMounts();
    static std::expected<std::vector<MountInfo>, TopologyError> allMounts(const char* tableFile, std::string_view uuidFolder);

    // True when a network mount of `mounts` lies strictly below the folder; none when the folder cannot be resolved.
    static std::optional<bool> containsNetworkMount(const filekitcore::FSPath& folder, const std::vector<MountInfo>& mounts,
                                                    const RealPath& realPath = systemRealPath);
    static std::optional<std::string> systemRealPath(const std::string& path);
    // The path and its second spelling below "/System/Volumes/Data" (or without it).
    static std::array<std::string, 2> firmlinkSpellings(std::string_view path);

    bool operator==(const MountInfo&) const = default;
};

// The UUID under which `uuidFolder` (a folder of links named by UUIDs) lists the device; none when
// it lists none, the name is no standard UUID text, or the UUID is all zeros.
std::optional<filekitcore::Uuid> volumeUUIDOfDevice(std::string_view deviceNode, std::string_view uuidFolder = kVolumeUUIDFolder);
// The name under which `uuidFolder` lists the device, whatever its form; none when it lists none.
std::optional<std::string> volumeIDNameOfDevice(std::string_view deviceNode, std::string_view uuidFolder = kVolumeUUIDFolder);

}  // namespace zorvik::volumetopology

template <>
struct std::hash<zorvik::volumetopology::MountInfo> {
    std::size_t operator()(const zorvik::volumetopology::MountInfo& m) const noexcept;
};
