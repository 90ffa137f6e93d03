#include "VolumeTopology/VolumeCapabilities.h"

#include "FileKitCore/Paths/VolumeIdentityPolicy.h"
#include "Platform/FileSystemTypes.h"
#include "VolumeTopology/MountInfo.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace zorvik::volumetopology {

using filekitcore::FSCapabilities;

namespace {

struct TypeRow {
    std::string_view type;
    bool clone, renameSwap, renameExcl, extendedAttr, sparse, hardlinks, caseSensitive;
};

// clone, swap, exclusive rename, xattrs, sparse files, hard links, case-sensitive
constexpr std::array<TypeRow, 19> kTypeRows{{
    {"ext2", false, true, true, true, true, true, true},
    {"ext3", false, true, true, true, true, true, true},
    {"ext4", false, true, true, true, true, true, true},
    {"xfs", true, true, true, true, true, true, true},
    {"btrfs", true, true, true, true, true, true, true},
    {"f2fs", false, true, true, true, true, true, true},
    {"tmpfs", false, true, true, false, true, true, true},
    {"overlay", false, true, true, true, true, true, true},
    {"vfat", false, false, true, false, false, false, false},
    {"msdos", false, false, true, false, false, false, false},
    {"exfat", false, false, true, false, false, false, false},
    {"hfsplus", false, false, false, true, false, true, false},
    {"iso9660", false, false, false, false, false, false, true},
    {"cifs", false, false, false, true, true, true, false},
    {"smb3", false, false, false, true, true, true, false},
    {"nfs", false, false, false, false, true, true, true},
    {"nfs4", false, false, false, false, true, true, true},
    {"fuse.sshfs", false, false, false, false, false, false, true},
    {"fuse.gvfsd-fuse", false, false, false, false, false, false, true},
}};

constexpr std::string_view kScratchPrefix = ".zorv-probe-";
constexpr std::size_t kScratchNameSize = kScratchPrefix.size() + 6;  // mkdtemp's six letters
constexpr int kScratchAttempts = 3;

bool isScratchName(std::string_view name) {
    return name.size() == kScratchNameSize && name.starts_with(kScratchPrefix);
}

// Whether `name` in the folder is still the folder open as `fd`.
bool stillNamed(int parentFD, const char* name, int fd) {
    struct stat named {}, open {};
    return ::fstatat(parentFD, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &open) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// Removes the scratch folders that probes left in the folder when they were ended before their
// clean-up. A probe holds a lock on its scratch folder for as long as it runs (the lock goes with
// its process), so a folder whose lock can be taken belongs to no probe. Only the user's own folders
// are touched, only the probe's two files are removed from them, and a folder holding anything
// else stays.
void sweepScratchFolders(int parentFD) {
    const int listingFD = ::dup(parentFD);
    if (listingFD < 0) return;
    DIR* listing = ::fdopendir(listingFD);
    if (listing == nullptr) {
        ::close(listingFD);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing))
        if (isScratchName(entry->d_name)) names.emplace_back(entry->d_name);
    ::closedir(listing);
    for (const auto& name : names) {
        const int fd = ::openat(parentFD, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            ::unlinkat(fd, "a", 0);
            ::unlinkat(fd, "b", 0);
            if (stillNamed(parentFD, name.c_str(), fd)) ::unlinkat(parentFD, name.c_str(), AT_REMOVEDIR);
        }
        ::close(fd);
    }
}

// A locked scratch folder made in `parent` for one probe, after the folders of probes that were
// ended on the way have been swept; removed again when the probe is done.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& parent) {
        parentFD_ = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (parentFD_ < 0) return;
        sweepScratchFolders(parentFD_);
        const std::string folder = parent + (parent.ends_with('/') ? "" : "/");
        for (int attempt = 0; attempt < kScratchAttempts && fd_ < 0; ++attempt) {
            std::string pattern = folder + std::string(kScratchPrefix) + "XXXXXX";
            if (::mkdtemp(pattern.data()) == nullptr) return;
            std::string name = pattern.substr(folder.size());
            const int fd = ::openat(parentFD_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) continue;
            // Another launch's sweep may have taken the folder between its making and the lock:
            // then it is gone or going, and a new one is made.
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !stillNamed(parentFD_, name.c_str(), fd)) {
                ::close(fd);
                continue;
            }
            fd_ = fd;
            name_ = std::move(name);
        }
    }
    ~ScratchFolder() {
        if (fd_ >= 0) {
            ::unlinkat(fd_, "a", 0);
            ::unlinkat(fd_, "b", 0);
            ::unlinkat(parentFD_, name_.c_str(), AT_REMOVEDIR);
            ::close(fd_);  // the lock goes last, with the folder already gone
        }
        if (parentFD_ >= 0) ::close(parentFD_);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    int fd() const { return fd_; }

    // A new file in the folder with a few bytes in it; -1 when it cannot be made.
    int makeFile(const char* name) const {
        const int file = ::openat(fd_, name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (file < 0) return -1;
        static constexpr char bytes[] = "zorvik";
        if (::write(file, bytes, sizeof bytes - 1) != static_cast<ssize_t>(sizeof bytes - 1)) {
            ::close(file);
            return -1;
        }
        return file;
    }

private:
    int parentFD_ = -1;
    std::string name_;
    int fd_ = -1;
};

}  // namespace

std::optional<ProbedFeatures> probeVolumeFeatures(const std::string& folder) {
    return probeVolumeFeaturesCallingMidway(folder, {});
}

std::optional<ProbedFeatures> probeVolumeFeaturesCallingMidway(const std::string& folder, const std::function<void()>& midway) {
    if (folder.empty() || folder.find('\0') != std::string::npos) return std::nullopt;
    ScratchFolder scratch(folder);
    if (scratch.fd() < 0) return std::nullopt;
    const int a = scratch.makeFile("a");
    const int b = a >= 0 ? scratch.makeFile("b") : -1;
    if (a < 0 || b < 0) {
        if (a >= 0) ::close(a);
        return std::nullopt;
    }

    if (midway) midway();

    ProbedFeatures found;
    found.clone = ::ioctl(b, FICLONE, a) == 0;
    found.extendedAttr = ::fsetxattr(a, "user.zorvik.probe", "1", 1, 0) == 0;
    ::close(a);
    ::close(b);
    // Both names exist: an exclusive rename must refuse, an exchange must succeed.
    found.renameExcl = ::renameat2(scratch.fd(), "a", scratch.fd(), "b", RENAME_NOREPLACE) != 0 && errno == EEXIST;
    found.renameSwap = ::renameat2(scratch.fd(), "a", scratch.fd(), "b", RENAME_EXCHANGE) == 0;
    return found;
}

FSCapabilities tableCapabilities(std::string_view fsTypeName) {
    FSCapabilities caps;
    caps.probed = true;
    caps.hardlinks = false;
    caps.caseSensitive = true;  // the norm of the platform's own file systems
    for (const auto& row : kTypeRows) {
        if (row.type != fsTypeName) continue;
        caps.clone = row.clone;
        caps.renameSwap = row.renameSwap;
        caps.renameExcl = row.renameExcl;
        caps.extendedAttr = row.extendedAttr;
        caps.sparse = row.sparse;
        caps.hardlinks = row.hardlinks;
        caps.caseSensitive = row.caseSensitive;
        break;
    }
    if (platform::isFatFileSystemType(fsTypeName)) {
        caps.caseSensitive = false;
        caps.hardlinks = false;
    }
    caps.identityPolicy = filekitcore::identityPolicyForFileSystem(fsTypeName);
    return caps;
}

std::expected<FSCapabilities, TopologyError> volumeCapabilities(const MountInfo& mount, const FeatureProbe& probe) {
    FSCapabilities caps = tableCapabilities(mount.fsTypeName);
    if (!mount.isLocal || platform::isNetworkFileSystemType(mount.fsTypeName)) return caps;

    const std::string mountPoint = mount.mountPoint.posix();
    struct stat st {};
    if (mountPoint.find('\0') != std::string::npos) return std::unexpected(TopologyError::getattrlistFailed(mountPoint, EINVAL));
    if (::stat(mountPoint.c_str(), &st) != 0) return std::unexpected(TopologyError::getattrlistFailed(mountPoint, errno));

    if (!mount.isReadOnly && probe) {
        if (auto found = probe(mountPoint)) {
            caps.clone = found->clone;
            caps.renameSwap = found->renameSwap;
            caps.renameExcl = found->renameExcl;
            caps.extendedAttr = found->extendedAttr;
        }
    }
    return caps;
}

}  // namespace zorvik::volumetopology
