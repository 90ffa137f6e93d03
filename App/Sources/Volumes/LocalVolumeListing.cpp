#include "App/Volumes/LocalVolumeListing.h"

#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "Platform/FileSystemTypes.h"
#include "Platform/Log.h"
#include "Platform/VolumeRoots.h"
#include "VolumeTopology/MountTable.h"
#include "VolumeTopology/PhysicalDevice.h"

#include <mntent.h>

#include <array>
#include <filesystem>
#include <set>
#include <string_view>

namespace zorvik::app {

namespace {

namespace fs = std::filesystem;
using paneui::VolumeEntry;

const platform::Log volumesLog("quintaris.zorvik.app", "volumes");

// Kernel and desktop file systems that hold no user's files, and the desktop's single FUSE
// folder for all its network mounts (ejecting it would drop every one of them).
constexpr std::array<std::string_view, 23> kPseudoTypes{
    "proc",     "sysfs",   "devtmpfs", "devpts",    "cgroup",      "cgroup2",        "securityfs", "debugfs",
    "tracefs",  "configfs", "fusectl", "mqueue",    "hugetlbfs",   "pstore",         "bpf",        "autofs",
    "binfmt_misc", "efivarfs", "nsfs", "rpc_pipefs", "fuse.portal", "fuse.gvfsd-fuse", "selinuxfs"};

bool isPseudo(std::string_view type) {
    return std::ranges::find(kPseudoTypes, type) != kPseudoTypes.end();
}

bool isStrictlyBelow(std::string_view path, std::string_view folder) {
    while (folder.size() > 1 && folder.ends_with('/')) folder.remove_suffix(1);
    if (folder.empty() || folder == "/") return path.size() > 1 && path.starts_with('/');
    return path.size() > folder.size() + 1 && path.starts_with(folder) && path[folder.size()] == '/';
}

// The mount points the system table asks desktops to hide.
std::set<std::string> hiddenMountPoints(const std::string& fstab) {
    std::set<std::string> hidden;
    FILE* file = ::setmntent(fstab.c_str(), "re");
    if (!file) return hidden;
    mntent entry{};
    std::array<char, 4096> buffer{};
    while (::getmntent_r(file, &entry, buffer.data(), static_cast<int>(buffer.size()))) {
        if (::hasmntopt(&entry, "x-gvfs-hide")) hidden.insert(entry.mnt_dir);
    }
    ::endmntent(file);
    return hidden;
}

// udev writes unsafe bytes of a label as "\xHH".
std::string unescapeLabel(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 3]))) {
            out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 2, 2)), nullptr, 16)));
            i += 3;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::optional<std::string> labelOf(const std::string& source, const std::string& labelFolder) {
    if (!source.starts_with('/')) return std::nullopt;
    std::error_code error;
    const fs::path device = fs::canonical(source, error);
    if (error) return std::nullopt;
    for (fs::directory_iterator it(labelFolder, error), end; !error && it != end; it.increment(error)) {
        std::error_code linkError;
        if (fs::canonical(it->path(), linkError) == device && !linkError) return unescapeLabel(it->path().filename().string());
    }
    return std::nullopt;
}

std::optional<paneui::NetworkOrigin> smbOrigin(const volumetopology::MountTableEntry& entry) {
    if (!platform::isSMBFileSystemType(entry.fsType) || !entry.source.starts_with("//")) return std::nullopt;
    const std::string_view rest = std::string_view(entry.source).substr(2);
    paneui::NetworkOrigin origin;
    origin.server = std::string(rest.substr(0, rest.find('/')));
    std::string_view options = entry.superOptions;
    while (!options.empty()) {
        const auto comma = options.find(',');
        const std::string_view option = options.substr(0, comma);
        if (option.starts_with("username=")) origin.account = std::string(option.substr(9));
        options = comma == std::string_view::npos ? std::string_view{} : options.substr(comma + 1);
    }
    return origin;
}

std::string lastComponent(const std::string& path) {
    if (path == "/") return path;
    return path.substr(path.rfind('/') + 1);
}

}  // namespace

std::vector<VolumeEntry> listLocalVolumes(const VolumeSources& sources) {
    const auto text = volumetopology::readMountTable(sources.mountTable.c_str());
    if (!text) return {};
    const auto hidden = hiddenMountPoints(sources.fstab);
    const auto home = sources.env("HOME");
    std::vector<VolumeEntry> entries;
    std::set<std::string> seen;
    for (const auto& mount : volumetopology::parseMountTable(*text)) {
        std::string point = mount.mountPoint;
        while (point.size() > 1 && point.ends_with('/')) point.pop_back();
        if (isPseudo(mount.fsType) || hidden.contains(point)) continue;
        const bool placed = point == "/" || platform::isUnderVolumeRoot(point, sources.env) ||
                            (home && home->starts_with('/') && isStrictlyBelow(point, *home));
        if (!placed || !seen.insert(point).second) continue;

        VolumeEntry entry;
        entry.name = labelOf(mount.source, sources.labelFolder).value_or(lastComponent(point));
        entry.path = filekitcore::FSPath::local(point);
        const bool network = platform::isNetworkFileSystemType(mount.fsType);
        bool removable = false;
        if (!network && mount.source.starts_with("/dev/")) {
            const auto device = volumetopology::physicalDevice(mount.source.substr(5), {sources.sys, sources.dev});
            removable = device && (device->isRemovableMedia || device->interconnect == "USB");
        }
        entry.kind = network ? VolumeEntry::Kind::network
                             : (removable ? VolumeEntry::Kind::externalDrive : VolumeEntry::Kind::internalDrive);
        entry.isEjectable = network || removable;
        entry.networkOrigin = smbOrigin(mount);
        entries.push_back(std::move(entry));
    }
    if (sources.shares) {
        for (const auto& share : sources.shares()) {
            std::string point = share.mountPoint;
            while (point.size() > 1 && point.ends_with('/')) point.pop_back();
            if (point.empty() || !seen.insert(point).second) continue;
            VolumeEntry entry;
            entry.name = share.share.empty() ? lastComponent(point) : share.share;
            entry.path = filekitcore::FSPath::local(point);
            entry.kind = VolumeEntry::Kind::network;
            entry.isEjectable = true;
            entry.networkOrigin = paneui::NetworkOrigin{share.user, share.host};
            entries.push_back(std::move(entry));
        }
    }
    return entries;
}

LocalVolumeListing::LocalVolumeListing(std::shared_ptr<VolumeEjector> ejector, filekitcore::MainQueue& mainQueue,
                                       filekitcore::WorkerPool& workers, VolumeSources sources)
    : ejector_(std::move(ejector)), mainQueue_(mainQueue), workers_(workers), sources_(std::move(sources)) {}

void LocalVolumeListing::volumes(std::function<void(std::vector<VolumeEntry>)> reply) {
    workers_.submit([sources = sources_, &queue = mainQueue_, reply = std::move(reply)]() mutable {
        queue.post([entries = listLocalVolumes(sources), reply = std::move(reply)]() mutable { reply(std::move(entries)); });
    });
}

void LocalVolumeListing::eject(const VolumeEntry& entry, std::function<void(bool)> reply) {
    ejectWithReport(entry, [reply = std::move(reply)](paneui::VolumeEjectReport report) { reply(report.ejected); });
}

void LocalVolumeListing::ejectWithReport(const VolumeEntry& entry, std::function<void(paneui::VolumeEjectReport)> reply) {
    workers_.submit([ejector = ejector_, path = entry.path.posix(), &queue = mainQueue_, reply = std::move(reply)]() mutable {
        const auto report = ejector->ejectVolume(path);
        const bool ejected = report.outcome.kind == volumetopology::UnmountOutcome::Kind::unmounted;
        if (!ejected) volumesLog.error("Auswerfen fehlgeschlagen: {} {}", path, report.outcome.text());
        paneui::VolumeEjectReport answer{ejected, {}};
        for (const auto& user : report.users) answer.users.push_back({user.pid, user.name});
        queue.post([answer = std::move(answer), reply = std::move(reply)]() mutable { reply(std::move(answer)); });
    });
}

}  // namespace zorvik::app
