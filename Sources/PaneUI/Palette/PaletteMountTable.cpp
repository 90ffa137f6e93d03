#include "PaneUI/Palette/PaletteMountTable.h"

#include "Platform/VolumeRoots.h"
#include "PaneUI/Themes/PaneUIText.h"
#include "Terminal/Probe/TerminalTargetProbe.h"

namespace zorvik::paneui {

using filekitcore::FSPath;

std::vector<MountEntry> SystemMountTable::mounts() const {
    return entries(terminal::TerminalTargetProbe::currentMounts());
}

std::vector<MountEntry> SystemMountTable::entries(const std::vector<terminal::TerminalTargetProbe::Mount>& mounts) {
    std::vector<MountEntry> entries;
    entries.reserve(mounts.size());
    for (const auto& mount : mounts) entries.push_back({mount.point, mount.isLocal, FSPath::local(mount.point)});
    return entries;
}

std::string text(PaletteFolderRefusal refusal) {
    switch (refusal) {
    case PaletteFolderRefusal::volumeNotConnected: return paneUIResolved("Datenträger nicht verbunden");
    case PaletteFolderRefusal::networkVolume: return paneUIResolved("Netzwerkfreigabe");
    }
    return {};
}

namespace MountTable {

std::vector<FSPath> volumeRoots() {
    std::vector<FSPath> roots;
    for (const auto& root : platform::volumeRoots()) roots.push_back(FSPath::local(root.string()));
    roots.push_back(FSPath::local("/Volumes"));
    return roots;
}

std::optional<PaletteFolderRefusal> refusal(const FSPath& path, const std::vector<MountEntry>& mounts,
                                            const std::vector<FSPath>& volumeRoots) {
    const MountEntry* best = nullptr;
    for (const auto& mount : mounts) {
        if (!path.isDescendant(mount.root, true)) continue;
        if (!best || mount.root.components().size() > best->root.components().size()) best = &mount;
    }
    if (best && !best->isLocal) return PaletteFolderRefusal::networkVolume;
    if (!path.isLocal() || !path.isAbsolute()) return std::nullopt;
    for (const auto& root : volumeRoots) {
        if (!path.isDescendant(root, false)) continue;
        if (!best || best->root.components().size() <= root.components().size())
            return PaletteFolderRefusal::volumeNotConnected;
    }
    return std::nullopt;
}

}  // namespace MountTable

}  // namespace zorvik::paneui
