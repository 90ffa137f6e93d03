#include "VolumeTopology/MountInfo.h"

#include "FileKitCore/HashCombine.h"
#include "Platform/FileSystemTypes.h"
#include "VolumeTopology/LookupWorkers.h"
#include "VolumeTopology/MountTable.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stop_token>

namespace zorvik::volumetopology {

using filekitcore::Clock;
using filekitcore::ClockDuration;
using filekitcore::FSPath;
using filekitcore::Uuid;

std::string MountInfo::bsdName() const {
    constexpr std::string_view dev = "/dev/";
    if (deviceNode.starts_with(dev)) return deviceNode.substr(dev.size());
    return {};
}

// MARK: Volume UUID

namespace {

std::optional<std::string> readLinkText(const std::string& path) {
    std::string buffer(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0 || static_cast<std::size_t>(n) >= buffer.size()) return std::nullopt;
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
}

std::string lexicallyNormal(const std::string& path) { return std::filesystem::path(path).lexically_normal().string(); }

}  // namespace

std::optional<std::string> volumeIDNameOfDevice(std::string_view deviceNode, std::string_view uuidFolder) {
    // Only device files: resolving any other source could touch a network file system.
    if (!deviceNode.starts_with("/dev/") || deviceNode.find('\0') != std::string_view::npos) return std::nullopt;
    const std::string node(deviceNode);
    const std::string device = MountInfo::systemRealPath(node).value_or(lexicallyNormal(node));

    const std::string folder(uuidFolder);
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) return std::nullopt;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string link = folder + "/" + entry->d_name;
        auto target = readLinkText(link);
        if (!target) continue;
        if (!target->starts_with("/")) *target = folder + "/" + *target;
        const std::string resolved = MountInfo::systemRealPath(link).value_or(lexicallyNormal(*target));
        if (resolved == device) return std::string(name);
    }
    return std::nullopt;
}

std::optional<Uuid> volumeUUIDOfDevice(std::string_view deviceNode, std::string_view uuidFolder) {
    const auto name = volumeIDNameOfDevice(deviceNode, uuidFolder);
    if (!name) return std::nullopt;
    const auto uuid = Uuid::parse(*name);
    if (!uuid || *uuid == Uuid{}) return std::nullopt;
    return uuid;
}

MountInfo MountInfo::fromRecord(const MountRecord& record, std::string_view uuidFolder) {
    MountInfo info;
    info.mountPoint = FSPath::local(record.mountPoint);
    info.deviceNode = record.source;
    info.fsTypeName = record.fsType;
    info.isLocal = !platform::isNetworkFileSystemType(record.fsType);
    info.isReadOnly = record.readOnly;
    if (info.isLocal) {
        if (auto name = volumeIDNameOfDevice(record.source, uuidFolder)) {
            if (auto uuid = Uuid::parse(*name)) {
                if (*uuid != Uuid{}) info.volumeUUID = uuid;
            } else {
                info.volumeSerial = std::move(*name);
            }
        }
    }
    return info;
}

// MARK: Lookup

namespace {

// Whether `mountPoint` is `path` or one of its ancestors, component-wise.
bool holdsPath(std::string_view mountPoint, std::string_view path) {
    if (mountPoint == "/") return path.starts_with("/");
    if (!path.starts_with(mountPoint)) return false;
    return path.size() == mountPoint.size() || path[mountPoint.size()] == '/';
}

const MountTableEntry* entryForStat(const std::vector<MountTableEntry>& entries, const struct statx& sx, const std::string& path) {
    if ((sx.stx_mask & STATX_MNT_ID) != 0) {
        for (const auto& e : entries)
            if (e.mountID == sx.stx_mnt_id) return &e;
        return nullptr;
    }
    // Kernels without mount ids: the deepest mount of the same device that holds the path.
    const MountTableEntry* best = nullptr;
    const MountTableEntry* sameDevice = nullptr;
    for (const auto& e : entries) {
        if (e.major != sx.stx_dev_major || e.minor != sx.stx_dev_minor) continue;
        sameDevice = &e;
        if (holdsPath(e.mountPoint, path) && (best == nullptr || e.mountPoint.size() >= best->mountPoint.size())) best = &e;
    }
    return best != nullptr ? best : sameDevice;
}

ClockDuration lookupLimit(ClockDuration timeout) {
    constexpr ClockDuration hour = std::chrono::hours(1);
    return std::clamp(timeout, ClockDuration::zero(), hour);
}

using LookupOutcome = std::expected<MountInfo, TopologyError>;

// Shared by one waiting caller and its job.
struct LookupBox {
    std::mutex lock;
    std::optional<LookupOutcome> outcome;
    std::stop_source done;
};

}  // namespace

int MountInfo::systemRawStatfs(const std::string& path, MountRecord& record) {
    if (path.find('\0') != std::string::npos) return EINVAL;
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_MNT_ID, &sx) != 0) return errno;
    struct statvfs sv {};
    if (::statvfs(path.c_str(), &sv) != 0) return errno;

    // A mount made between the statx and the reading of the table is found on the second reading.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto text = readMountTable();
        if (!text) return text.error();
        const auto entries = parseMountTable(*text);
        if (const MountTableEntry* entry = entryForStat(entries, sx, path)) {
            record.mountPoint = entry->mountPoint;
            record.source = entry->source;
            record.fsType = entry->fsType;
            record.readOnly = (sv.f_flag & ST_RDONLY) != 0 || entry->isReadOnly();
            return 0;
        }
    }
    return ENOENT;
}

LookupWorkers& MountInfo::sharedWorkers() {
    static LookupWorkers* workers = new LookupWorkers;  // its threads live as long as the process
    return *workers;
}

std::expected<MountInfo, TopologyError> MountInfo::forPath(const FSPath& path, ClockDuration timeout) {
    return forPath(path, timeout, systemRawStatfs, sharedWorkers());
}

std::expected<MountInfo, TopologyError> MountInfo::forPath(const FSPath& path, ClockDuration timeout, RawStatfs rawStatfs,
                                                           LookupWorkers& workers, Clock& clock) {
    std::string text = path.posix();
    if (!path.isLocal()) return std::unexpected(TopologyError::notLocal(std::move(text)));

    auto box = std::make_shared<LookupBox>();
    auto job = workers.submit([box, text, rawStatfs = std::move(rawStatfs)] {
        MountRecord record;
        const int result = rawStatfs ? rawStatfs(text, record) : ENOSYS;
        LookupOutcome outcome = result != 0 ? LookupOutcome(std::unexpected(TopologyError::statfsFailed(text, result)))
                                            : LookupOutcome(fromRecord(record));
        {
            std::lock_guard lock(box->lock);
            box->outcome = std::move(outcome);
        }
        box->done.request_stop();
    });

    const auto deadline = clock.now() + lookupLimit(timeout);
    if (!clock.sleepUntil(deadline, box->done.get_token())) {
        std::lock_guard lock(box->lock);
        if (box->outcome) return std::move(*box->outcome);
    }
    workers.abandon(job);
    return std::unexpected(TopologyError::timedOut(std::move(text)));
}

// MARK: All mounts

std::expected<std::vector<MountInfo>, TopologyError> MountInfo::allMounts() { return allMounts(kSystemMountTable, kVolumeUUIDFolder); }

std::expected<std::vector<MountInfo>, TopologyError> MountInfo::allMounts(const char* tableFile, std::string_view uuidFolder) {
    auto text = readMountTable(tableFile);
    if (!text) return std::unexpected(TopologyError::getfsstatFailed(text.error()));
    std::vector<MountInfo> mounts;
    for (const auto& entry : parseMountTable(*text))
        mounts.push_back(fromRecord(MountRecord{entry.mountPoint, entry.source, entry.fsType, entry.isReadOnly()}, uuidFolder));
    return mounts;
}

}  // namespace zorvik::volumetopology

std::size_t std::hash<zorvik::volumetopology::MountInfo>::operator()(const zorvik::volumetopology::MountInfo& m) const noexcept {
    using zorvik::filekitcore::hashField;
    std::size_t seed = 0;
    hashField(seed, m.mountPoint);
    hashField(seed, m.deviceNode);
    hashField(seed, m.fsTypeName);
    hashField(seed, m.isLocal);
    hashField(seed, m.isReadOnly);
    hashField(seed, m.volumeUUID);
    hashField(seed, m.volumeSerial);
    return seed;
}
