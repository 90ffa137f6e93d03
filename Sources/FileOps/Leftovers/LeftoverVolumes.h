#pragma once
// Which volume key a local folder has, and where a volume named by a key is mounted now.

#include "FileOps/Leftovers/VolumeKey.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::filekitcore {
class FSPath;
}

namespace zorvik::fileops {

class LeftoverVolumes {
public:
    virtual ~LeftoverVolumes() = default;

    // The key of a folder; none when its volume cannot be found.
    virtual std::optional<VolumeKey> keyForFolder(const filekitcore::FSPath& folder) const = 0;
    // The mount point of the volume with that id (UUID or serial text) mounted now.
    virtual std::optional<filekitcore::FSPath> mountRootForUUID(std::string_view uuid) const = 0;
    // Every mount point of that volume, in the mount table's order: on Linux one volume can be
    // mounted at several places (bind mounts, btrfs subvolumes). By default the one above.
    virtual std::vector<filekitcore::FSPath> mountRootsForUUID(std::string_view uuid) const;
    // The mount point of the mounted volume with that normalised source; none unless overridden.
    virtual std::optional<filekitcore::FSPath> mountRootForSource(std::string_view source) const;
    // Whether a path that names no volume (a plain key's) lies where a removable or network
    // volume is mounted while that volume is not there. False unless overridden.
    virtual bool liesOnMissingVolume(const filekitcore::FSPath& path) const;

    // The key of any entry: its parent folder's key with its name appended; none for a path
    // without parent or name, or when the parent has no key.
    std::optional<VolumeKey> key(const filekitcore::FSPath& path) const;

    // Where a recorded place lies now, on the local endpoint; none when its volume is not mounted.
    std::optional<filekitcore::FSPath> locate(const VolumeKey& key) const;
};

// The keys of the system's mount table, computed afresh on every call.
class SystemLeftoverVolumes final : public LeftoverVolumes {
public:
    std::optional<VolumeKey> keyForFolder(const filekitcore::FSPath& folder) const override;
    std::optional<filekitcore::FSPath> mountRootForUUID(std::string_view uuid) const override;
    std::vector<filekitcore::FSPath> mountRootsForUUID(std::string_view uuid) const override;
    std::optional<filekitcore::FSPath> mountRootForSource(std::string_view source) const override;
    // Below one of the platform's volume roots, whose folder for that volume is no mount point in
    // the mount table now; an unreadable mount table counts as missing. Touches no volume.
    bool liesOnMissingVolume(const filekitcore::FSPath& path) const override;

    // The rule itself: `path` lies strictly below a root of `volumeRoots` and "<root>/<name>" (the
    // first name below that root) is not among `mountPoints`.
    static bool liesOnMissingVolume(const filekitcore::FSPath& path, std::span<const filekitcore::FSPath> volumeRoots,
                                    const std::vector<std::string>& mountPoints);

    // The normalised source of a network mount ("cifs://nas/projects"), none for a local volume.
    static std::optional<std::string> source(std::string_view mountedFrom, std::string_view fsTypeName, bool isLocal);
    // The key of a folder on a mount; a plain key when nothing better fits.
    static VolumeKey keyOnMount(std::string_view folder, std::string_view mountPoint, const std::optional<std::string>& uuid,
                                const std::optional<std::string>& source);
};

}  // namespace zorvik::fileops
