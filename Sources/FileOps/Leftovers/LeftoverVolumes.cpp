#include "FileOps/Leftovers/LeftoverVolumes.h"

#include "FileKitCore/Paths/FSPath.h"
#include "VolumeTopology/MountInfo.h"
#include "VolumeTopology/MountTable.h"

#include <algorithm>
#include <array>

namespace zorvik::fileops {

using filekitcore::FSPath;
using volumetopology::MountInfo;

std::optional<FSPath> LeftoverVolumes::mountRootForSource(std::string_view) const { return std::nullopt; }

bool LeftoverVolumes::liesOnMissingVolume(const FSPath&) const { return false; }

std::vector<FSPath> LeftoverVolumes::mountRootsForUUID(std::string_view uuid) const {
    auto root = mountRootForUUID(uuid);
    if (!root) return {};
    return {std::move(*root)};
}

std::optional<VolumeKey> LeftoverVolumes::key(const FSPath& path) const {
    const auto parent = path.parent();
    const auto name = path.lastComponent();
    if (!parent || !name) return std::nullopt;
    auto folderKey = keyForFolder(*parent);
    if (!folderKey) return std::nullopt;
    return folderKey->appending(*name);
}

std::optional<FSPath> LeftoverVolumes::locate(const VolumeKey& key) const {
    std::optional<FSPath> root;
    if (key.uuid) {
        const auto roots = mountRootsForUUID(*key.uuid);
        if (roots.empty()) return std::nullopt;
        // Still mounted where it was recorded: the one volume mounted at several places is
        // found at the right one.
        const std::string recordedRoot = key.volumeRoot().absolutePath;
        const bool atRecordedRoot = std::ranges::any_of(roots, [&](const FSPath& r) { return r.posix() == recordedRoot; });
        if (atRecordedRoot || key.absolutePath == "/" + key.relativePath) return FSPath::local(key.absolutePath);
        root = roots.front();
    } else if (key.source) {
        root = mountRootForSource(*key.source);
        if (!root) return std::nullopt;
    } else {
        return FSPath::local(key.absolutePath);
    }
    return FSPath::local(VolumeKey::placed(root->posix(), key.relativePath));
}

// MARK: System

namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return out;
}

std::string uppered(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); });
    return out;
}

// SMB types always have a source and a path without case; "smbfs" and "afpfs" are the names of
// other systems' mounts that recorded keys may still carry.
bool isSMBType(std::string_view type) { return type == "smbfs" || type == "cifs" || type == "smb3"; }
bool foldsPathCase(std::string_view type) { return isSMBType(type) || type == "afpfs"; }

// The volume's id: its UUID in canonical form, else its serial in upper case.
std::optional<std::string> volumeID(const MountInfo& mount) {
    if (mount.volumeUUID) return mount.volumeUUID->upperText();
    if (mount.volumeSerial) return uppered(*mount.volumeSerial);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> SystemLeftoverVolumes::source(std::string_view mountedFrom, std::string_view fsTypeName, bool isLocal) {
    if (isLocal && !isSMBType(fsTypeName)) return std::nullopt;
    if (mountedFrom.empty() || mountedFrom.starts_with("/dev/")) return std::nullopt;

    std::string_view text = mountedFrom;
    if (const auto scheme = text.find("://"); scheme != std::string_view::npos) text.remove_prefix(scheme + 3);
    while (text.starts_with('/')) text.remove_prefix(1);

    const std::string_view authority = text.substr(0, text.find('/'));
    std::string user;
    std::string_view remainder = text;
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        user = lowered(authority.substr(0, at).substr(0, authority.substr(0, at).find(':')));  // a password is dropped
        remainder = text.substr(at + 1);
    }
    const auto slash = remainder.find('/');
    const std::string host = lowered(remainder.substr(0, slash));
    if (host.empty()) return std::nullopt;
    std::string path(slash == std::string_view::npos ? std::string_view() : remainder.substr(slash));
    while (path.size() > 1 && path.ends_with('/')) path.pop_back();
    if (foldsPathCase(fsTypeName)) path = lowered(path);

    std::string out(fsTypeName);
    out += "://";
    if (!user.empty()) out += user + "@";
    return out + host + path;
}

VolumeKey SystemLeftoverVolumes::keyOnMount(std::string_view folder, std::string_view mountPoint, const std::optional<std::string>& uuid,
                                            const std::optional<std::string>& source) {
    // Without firmlinks a path has one spelling; the same rule serves UUID and source keys.
    std::optional<std::string> relative;
    if (folder == mountPoint) {
        relative = "";
    } else {
        const std::string prefix = mountPoint == "/" ? std::string("/") : std::string(mountPoint) + "/";
        if (folder.starts_with(prefix)) relative = std::string(folder.substr(prefix.size()));
    }
    if ((!uuid && !source) || !relative) return VolumeKey::plain(std::string(folder));
    VolumeKey key;
    if (uuid)
        key.uuid = uuid;
    else
        key.source = source;
    key.relativePath = std::move(*relative);
    key.absolutePath = std::string(folder);
    return key;
}

std::optional<VolumeKey> SystemLeftoverVolumes::keyForFolder(const FSPath& folder) const {
    if (!folder.isLocal()) return std::nullopt;
    const auto mount = MountInfo::forPath(folder, MountInfo::statfsTimeout);
    if (!mount) return std::nullopt;
    return keyOnMount(folder.posix(), mount->mountPoint.posix(), volumeID(*mount),
                      source(mount->deviceNode, mount->fsTypeName, mount->isLocal));
}

std::optional<FSPath> SystemLeftoverVolumes::mountRootForUUID(std::string_view uuid) const {
    auto roots = mountRootsForUUID(uuid);
    if (roots.empty()) return std::nullopt;
    return std::move(roots.front());
}

std::vector<FSPath> SystemLeftoverVolumes::mountRootsForUUID(std::string_view uuid) const {
    const auto mounts = MountInfo::allMounts();
    if (!mounts) return {};
    const std::string wanted = uppered(uuid);  // keys written by hand or by older files may use lower case
    std::vector<FSPath> roots;
    for (const auto& mount : *mounts)
        if (volumeID(mount) == wanted) roots.push_back(mount.mountPoint);
    return roots;
}

std::optional<FSPath> SystemLeftoverVolumes::mountRootForSource(std::string_view wanted) const {
    if (VolumeKey::isServerSource(wanted)) return std::nullopt;
    const auto mounts = MountInfo::allMounts();
    if (!mounts) return std::nullopt;
    for (const auto& mount : *mounts)
        if (source(mount.deviceNode, mount.fsTypeName, mount.isLocal) == wanted) return mount.mountPoint;
    return std::nullopt;
}

bool SystemLeftoverVolumes::liesOnMissingVolume(const FSPath& path) const {
    const auto& roots = FSPath::standardVolumeRoots();
    const auto table = volumetopology::readMountTable();
    if (!table) {
        // Without the table no mount can be proven: below a volume root the volume counts as missing.
        return liesOnMissingVolume(path, roots, {});
    }
    std::vector<std::string> mountPoints;
    for (auto& entry : volumetopology::parseMountTable(*table)) mountPoints.push_back(std::move(entry.mountPoint));
    return liesOnMissingVolume(path, roots, mountPoints);
}

bool SystemLeftoverVolumes::liesOnMissingVolume(const FSPath& path, std::span<const FSPath> volumeRoots,
                                                const std::vector<std::string>& mountPoints) {
    if (!path.isLocal() || !path.isAbsolute()) return false;
    const auto& components = path.components();
    for (const auto& root : volumeRoots) {
        const auto& rootComponents = root.components();
        if (components.size() <= rootComponents.size()) continue;
        if (!std::equal(rootComponents.begin(), rootComponents.end(), components.begin())) continue;
        // Mount-point folders often stay behind after an unmount: only the mount table tells.
        const std::string volume = root.appending(components[rootComponents.size()]).posix();
        return std::ranges::find(mountPoints, volume) == mountPoints.end();
    }
    return false;
}

}  // namespace zorvik::fileops
