#pragma once
// What a mounted file system can do.
//
// Every type has table values. On a writable local mount, cloning, exchanging and exclusive renames
// and extended attributes are then tried for real in a scratch folder at the mount point, because
// they depend on the kernel, the mount options and how the volume was made. Network mounts are
// never probed: a probe there may hang, and the table is what the client supports.

#include "FileKitCore/FileSystem.h"
#include "VolumeTopology/TopologyError.h"

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik::volumetopology {

struct MountInfo;

// What the live probes found.
struct ProbedFeatures {
    bool clone = false;         // FICLONE between two files
    bool renameSwap = false;    // renameat2 RENAME_EXCHANGE
    bool renameExcl = false;    // renameat2 RENAME_NOREPLACE
    bool extendedAttr = false;  // a "user." extended attribute can be set
    bool operator==(const ProbedFeatures&) const = default;
};

// Tries the features in a scratch folder made inside `folder` and removed afterwards; none when
// no scratch folder can be made there (no permission, no space). The scratch folders that probes
// ended on the way (a killed process) left in `folder` are removed first.
using FeatureProbe = std::function<std::optional<ProbedFeatures>(const std::string& folder)>;
std::optional<ProbedFeatures> probeVolumeFeatures(const std::string& folder);
// The same, calling `midway` once the scratch folder holds its two files, before the features
// are tried.
std::optional<ProbedFeatures> probeVolumeFeaturesCallingMidway(const std::string& folder, const std::function<void()>& midway);

// The capabilities of a file-system type by its nature (probed true, trash and local mount false).
filekitcore::FSCapabilities tableCapabilities(std::string_view fsTypeName);

// The table values of the mount's type, with the live probe's findings on a writable local mount,
// and the identity policy of the type. Fails with getattrlistFailed when a local mount point cannot
// be reached.
std::expected<filekitcore::FSCapabilities, TopologyError> volumeCapabilities(const MountInfo& mount,
                                                                             const FeatureProbe& probe = probeVolumeFeatures);

}  // namespace zorvik::volumetopology
