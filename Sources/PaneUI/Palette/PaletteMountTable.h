#pragma once
// Whether a visited folder can be reached without delay, decided from the mount table alone: a
// folder on a network file system is not offered, nor one below a volume root (/media/$USER,
// /run/media/$USER, /mnt, the gvfs folder, /Volumes) whose volume is not mounted. No file system
// is touched, so the check never waits for a disk or a server. Main thread.

#include "FileKitCore/Paths/FSPath.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::terminal::TerminalTargetProbe {
struct Mount;
}

namespace zorvik::paneui {

// One mounted file system.
struct MountEntry {
    std::string point;  // as the mount table names it
    bool isLocal = false;
    filekitcore::FSPath root;  // the point as a local absolute path

    bool operator==(const MountEntry&) const = default;
};

class MountTableReading {
public:
    virtual ~MountTableReading() = default;
    virtual std::vector<MountEntry> mounts() const = 0;
};

// The system's mount table, read anew at every call without asking any file system.
class SystemMountTable final : public MountTableReading {
public:
    std::vector<MountEntry> mounts() const override;
    // The probe's mounts in their order, each rooted at its point.
    static std::vector<MountEntry> entries(const std::vector<terminal::TerminalTargetProbe::Mount>& mounts);
};

enum class PaletteFolderRefusal : std::uint8_t { volumeNotConnected, networkVolume };

// "Datenträger nicht verbunden", "Netzwerkfreigabe".
std::string text(PaletteFolderRefusal refusal);

namespace MountTable {

// The folders below which volumes are mounted: the platform's, then "/Volumes".
std::vector<filekitcore::FSPath> volumeRoots();

// Network volume when the deepest mount holding the path is not local; volume not connected
// when the path lies strictly below a volume root whose deepest holding mount lies at or above
// that root; else none.
std::optional<PaletteFolderRefusal> refusal(const filekitcore::FSPath& path, const std::vector<MountEntry>& mounts,
                                            const std::vector<filekitcore::FSPath>& volumeRoots);

}  // namespace MountTable

}  // namespace zorvik::paneui
