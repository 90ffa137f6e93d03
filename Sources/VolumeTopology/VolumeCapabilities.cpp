#include "VolumeTopology/VolumeCapabilities.h"

#include "FileKitCore/Paths/VolumeIdentityPolicy.h"
#include "Platform/FileSystemTypes.h"
#include "VolumeTopology/MountInfo.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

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

class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& parent) {
        std::string pattern = parent + (parent.ends_with('/') ? "" : "/") + ".zorv-probe-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) return;
        path_ = std::move(pattern);
        fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    ~ScratchFolder() {
        if (fd_ >= 0) {
            ::unlinkat(fd_, "a", 0);
            ::unlinkat(fd_, "b", 0);
            ::close(fd_);
        }
        if (!path_.empty()) ::rmdir(path_.c_str());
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
    std::string path_;
    int fd_ = -1;
};

}  // namespace

std::optional<ProbedFeatures> probeVolumeFeatures(const std::string& folder) {
    if (folder.empty() || folder.find('\0') != std::string::npos) return std::nullopt;
    ScratchFolder scratch(folder);
    if (scratch.fd() < 0) return std::nullopt;
    const int a = scratch.makeFile("a");
    const int b = a >= 0 ? scratch.makeFile("b") : -1;
    if (a < 0 || b < 0) {
        if (a >= 0) ::close(a);
        return std::nullopt;
    }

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
