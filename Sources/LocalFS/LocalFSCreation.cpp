// Exclusive creation of new empty files and the application's own temporary names.

#include "FileKitCore/Paths/EntryIdentity.h"
#include "FileKitCore/Text/EntryNameRules.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Text/UnicodeText.h"
#include "LocalFS/DirectoryReader.h"
#include "LocalFS/LocalFS.h"
#include "LocalFS/UniqueFD.h"
#include "LocalFS/WriteSupport.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <cerrno>
#include <mutex>
#include <unordered_map>

namespace zorvik::localfs {

using namespace filekitcore;

namespace {

// The file-system type names the identity policies are keyed by, from statfs magic numbers.
std::string_view fileSystemTypeName(long magic) {
    switch (static_cast<unsigned long>(magic)) {
    case EXT4_SUPER_MAGIC: return "ext4";
    case XFS_SUPER_MAGIC: return "xfs";
    case BTRFS_SUPER_MAGIC: return "btrfs";
    case F2FS_SUPER_MAGIC: return "f2fs";
    case MSDOS_SUPER_MAGIC: return "vfat";
    case 0x2011BAB0UL: return "exfat";
    case TMPFS_MAGIC: return "tmpfs";
    default: return "";
    }
}

// The never reused 64-bit mount id of newer kernels (not in every header yet).
#ifndef STATX_MNT_ID_UNIQUE
constexpr unsigned int STATX_MNT_ID_UNIQUE = 0x00004000U;
#endif

// The identity policy of a file system type read from an open descriptor; none when it cannot be read.
std::optional<VolumeIdentityPolicy> policyFromStatfs(int fd) {
    struct statfs record {};
    if (::fstatfs(fd, &record) != 0) return std::nullopt;
    return identityPolicyForFileSystem(fileSystemTypeName(record.f_type));
}

// The identity policies of the mounts met before, by their unique mount id (which the system
// never gives to another mount), so that a run of creations asks the file system type once.
class MountPolicies {
public:
    static MountPolicies& shared() {
        static auto* instance = new MountPolicies;  // lives as long as the process: creations may run at its end
        return *instance;
    }
    // The policy of the file system holding the open file `fd`, examined as `record`.
    VolumeIdentityPolicy of(int fd, const struct statx& record) {
        if (!(record.stx_mask & STATX_MNT_ID_UNIQUE)) return policyFromStatfs(fd).value_or(VolumeIdentityPolicy::unchanged);
        {
            std::lock_guard lock(lock_);
            if (auto it = known_.find(record.stx_mnt_id); it != known_.end()) return it->second;
        }
        const auto policy = policyFromStatfs(fd);
        if (!policy) return VolumeIdentityPolicy::unchanged;
        std::lock_guard lock(lock_);
        known_.insert_or_assign(record.stx_mnt_id, *policy);
        return *policy;
    }

private:
    std::mutex lock_;
    std::unordered_map<std::uint64_t, VolumeIdentityPolicy> known_;
};

// statx of an open file with the entry mask and its unique mount id, retrying on EINTR; 0 or the errno.
int examineOpenFile(int fd, struct statx& record) {
    for (;;) {
        if (::statx(fd, "", AT_EMPTY_PATH | AT_NO_AUTOMOUNT, DirectoryReader::statxMask() | STATX_MNT_ID_UNIQUE,
                    &record) == 0)
            return 0;
        if (errno != EINTR) return errno;
    }
}

using PolicyOfNewFile = std::function<VolumeIdentityPolicy(int fd, const struct statx& record)>;

// Creates the empty regular file `at` relative to `dirfd` (a name in an open folder, or a whole
// path with AT_FDCWD), described under the entry name `name`; as LocalFS::createExclusive.
FSResult<CreatedFile> createAt(int dirfd, const char* at, const std::string& name, const FSPath& reportedAs,
                               const std::function<int(int)>& closing, const PolicyOfNewFile& identityPolicy);

bool sameObject(const struct statx& a, const struct statx& b) {
    return a.stx_dev_major == b.stx_dev_major && a.stx_dev_minor == b.stx_dev_minor && a.stx_ino == b.stx_ino;
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool allHex(std::string_view text) {
    for (char c : text)
        if (!isHexDigit(c)) return false;
    return true;
}

std::optional<std::string> normalized(const icu::Normalizer2& normalizer, std::string_view name) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    const icu::UnicodeString result = normalizer.normalize(source, status);
    if (U_FAILURE(status)) return std::nullopt;
    std::string bytes;
    result.toUTF8String(bytes);
    return bytes;
}

}  // namespace

VolumeIdentityPolicy LocalFS::identityPolicyOfDescriptor(int fd) {
    return policyFromStatfs(fd).value_or(VolumeIdentityPolicy::unchanged);
}

namespace {

VolumeIdentityPolicy policyOfMount(int fd, const struct statx& record) {
    return MountPolicies::shared().of(fd, record);
}

int closeDescriptor(int fd) { return ::close(fd); }

}  // namespace

FSResult<CreatedFile> LocalFS::createExclusive(const FSPath& path) {
    auto entry = parentAndName(path);
    if (!path.isLocal() || !entry) return std::unexpected(WriteError::posix(EINVAL, path));
    // By the whole path: the folders above resolve as opening the parent would, and the new
    // name itself is never followed (O_EXCL with O_NOFOLLOW).
    const std::string text = path.posix();
    return createAt(AT_FDCWD, text.c_str(), entry->second, path, closeDescriptor, policyOfMount);
}

namespace {

// The file made without a name in `parent`, announced, then linked as `name`. Nothing when
// the folder's file system cannot make such files (or its timestamps are not trusted to stay
// put) and the caller should create the usual way; nothing has been announced then.
std::optional<FSResult<CreatedFile>> createUnnamedThenLink(const std::string& name, const std::string& folder,
                                                           const FSPath& reportedAs,
                                                           const std::function<void(const EntryIdentity&)>& notice) {
    const int opened = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (opened < 0) return std::nullopt;
    UniqueFD file(opened);
    struct statx made {};
    if (examineOpenFile(file.get(), made) != 0) return std::nullopt;
    if (policyOfMount(file.get(), made) == VolumeIdentityPolicy::unchanged) return std::nullopt;
    const std::string procLink = "/proc/self/fd/" + std::to_string(file.get());
    if (::access(procLink.c_str(), F_OK) != 0) return std::nullopt;

    const EntryIdentity identity = EntryIdentity::of(DirectoryReader::item(name, made));
    notice(identity);
    if (int err = linkUnnamed(file.get(), reportedAs.posix()))
        return std::unexpected(WriteError::posix(err, reportedAs));
    return CreatedFile{identity};
}

}  // namespace

FSResult<CreatedFile> LocalFS::createExclusiveWithNotice(const FSPath& path,
                                                         const std::function<void(const EntryIdentity&)>& notice) {
    if (!notice) return createExclusive(path);
    auto entry = parentAndName(path);
    if (!path.isLocal() || !entry) return std::unexpected(WriteError::posix(EINVAL, path));
    if (auto made = createUnnamedThenLink(entry->second, entry->first.posix(), path, notice)) return std::move(*made);
    auto created = createExclusive(path);
    if (created && created->identity) notice(*created->identity);
    return created;
}

FSResult<CreatedFile> LocalFS::createExclusive(const std::string& name, int parent, const FSPath& reportedAs,
                                               bool stampAfterClose) {
    return createAt(parent, name.c_str(), name, reportedAs, closeDescriptor,
                    stampAfterClose ? PolicyOfNewFile(policyOfMount) : PolicyOfNewFile());
}

FSResult<CreatedFile> LocalFS::createExclusive(const std::string& name, int parent, const FSPath& reportedAs,
                                               const std::function<int(int)>& closing,
                                               const std::function<VolumeIdentityPolicy(int)>& identityPolicy) {
    PolicyOfNewFile policy;
    if (identityPolicy) policy = [&](int fd, const struct statx&) { return identityPolicy(fd); };
    return createAt(parent, name.c_str(), name, reportedAs, closing, policy);
}

namespace {

FSResult<CreatedFile> createAt(int dirfd, const char* at, const std::string& name, const FSPath& reportedAs,
                               const std::function<int(int)>& closing, const PolicyOfNewFile& identityPolicy) {
    const int fd = ::openat(dirfd, at, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(WriteError::posix(errno, reportedAs));

    struct statx first {};
    std::optional<EntryIdentity> identity;
    const bool examined = examineOpenFile(fd, first) == 0;
    if (examined) identity = EntryIdentity::of(DirectoryReader::item(name, first));
    const bool stampAgain = identityPolicy && examined && identityPolicy(fd, first) == VolumeIdentityPolicy::unchanged;

    errno = 0;
    const int closed = closing(fd);
    const int closeError = errno;
    if (closed != 0 && closeError != 0) {
        struct statx now {};
        if (identity && DirectoryReader::statxAt(dirfd, at, AT_SYMLINK_NOFOLLOW, now) == 0 &&
            sameObject(now, first) && now.stx_size == 0)
            ::unlinkat(dirfd, at, 0);
        return std::unexpected(WriteError::posix(closeError, reportedAs));
    }

    if (stampAgain && identity) {
        struct statx second {};
        if (DirectoryReader::statxAt(dirfd, at, AT_SYMLINK_NOFOLLOW, second) == 0 &&
            sameObject(second, first) && S_ISREG(second.stx_mode) && second.stx_size == 0)
            identity = EntryIdentity::of(DirectoryReader::item(name, second));
    }
    return CreatedFile{identity};
}

}  // namespace

bool LocalFS::isOwnTempName(std::string_view name) {
    constexpr std::string_view suffix = ".tmp";
    const std::string_view prefix = EntryNameRules::internalPrefix;
    if (name.size() < prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
        return false;
    const std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (middle.size() == 16) return allHex(middle);
    if (middle.size() == 33) return allHex(middle.substr(0, 16)) && middle[16] == '-' && allHex(middle.substr(17));
    return false;
}

std::optional<std::string> LocalFS::otherNormalForm(std::string_view name) {
    if (!unicode::isValidUTF8(name)) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return std::nullopt;
    if (auto composed = normalized(*nfc, name); composed && *composed != name) return composed;
    if (auto decomposed = normalized(*nfd, name); decomposed && *decomposed != name) return decomposed;
    return std::nullopt;
}

}  // namespace zorvik::localfs
