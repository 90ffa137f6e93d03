// Exclusive creation of new empty files and the application's own temporary names.

#include "FileKitCore/Paths/EntryIdentity.h"
#include "FileKitCore/Text/EntryNameRules.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Text/UnicodeText.h"
#include "LocalFS/DirectoryReader.h"
#include "LocalFS/LocalFS.h"
#include "LocalFS/UniqueFD.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <cerrno>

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
    struct statfs record {};
    if (::fstatfs(fd, &record) != 0) return VolumeIdentityPolicy::unchanged;
    return identityPolicyForFileSystem(fileSystemTypeName(record.f_type));
}

FSResult<CreatedFile> LocalFS::createExclusive(const FSPath& path) {
    auto entry = parentAndName(path);
    if (!path.isLocal() || !entry) return std::unexpected(WriteError::posix(EINVAL, path));
    auto dir = DirectoryReader::openFolder(entry->first.posix());
    if (!dir) return std::unexpected(WriteError::posix(dir.error(), path));
    UniqueFD folder(*dir);
    return createExclusive(entry->second, folder.get(), path, true);
}

namespace {

// The file made without a name in `parent`, announced, then linked as `name`. Nothing when
// the folder's file system cannot make such files (or its timestamps are not trusted to stay
// put) and the caller should create the usual way; nothing has been announced then.
std::optional<FSResult<CreatedFile>> createUnnamedThenLink(const std::string& name, int parent,
                                                           const FSPath& reportedAs,
                                                           const std::function<void(const EntryIdentity&)>& notice) {
    const int opened = ::openat(parent, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (opened < 0) return std::nullopt;
    UniqueFD file(opened);
    struct statx made {};
    if (DirectoryReader::statxAt(file.get(), "", AT_EMPTY_PATH, made) != 0) return std::nullopt;
    if (LocalFS::identityPolicyOfDescriptor(file.get()) == VolumeIdentityPolicy::unchanged) return std::nullopt;
    const std::string procLink = "/proc/self/fd/" + std::to_string(file.get());
    if (::access(procLink.c_str(), F_OK) != 0) return std::nullopt;

    const EntryIdentity identity = EntryIdentity::of(DirectoryReader::item(name, made));
    notice(identity);
    if (::linkat(AT_FDCWD, procLink.c_str(), parent, name.c_str(), AT_SYMLINK_FOLLOW) != 0)
        return std::unexpected(WriteError::posix(errno, reportedAs));
    return CreatedFile{identity};
}

}  // namespace

FSResult<CreatedFile> LocalFS::createExclusiveWithNotice(const FSPath& path,
                                                         const std::function<void(const EntryIdentity&)>& notice) {
    if (!notice) return createExclusive(path);
    auto entry = parentAndName(path);
    if (!path.isLocal() || !entry) return std::unexpected(WriteError::posix(EINVAL, path));
    auto dir = DirectoryReader::openFolder(entry->first.posix());
    if (!dir) return std::unexpected(WriteError::posix(dir.error(), path));
    UniqueFD folder(*dir);
    if (auto made = createUnnamedThenLink(entry->second, folder.get(), path, notice)) return std::move(*made);
    auto created = createExclusive(entry->second, folder.get(), path, true);
    if (created && created->identity) notice(*created->identity);
    return created;
}

FSResult<CreatedFile> LocalFS::createExclusive(const std::string& name, int parent, const FSPath& reportedAs,
                                               bool stampAfterClose) {
    std::function<VolumeIdentityPolicy(int)> policy;
    if (stampAfterClose) policy = identityPolicyOfDescriptor;
    return createExclusive(name, parent, reportedAs, [](int fd) { return ::close(fd); }, policy);
}

FSResult<CreatedFile> LocalFS::createExclusive(const std::string& name, int parent, const FSPath& reportedAs,
                                               const std::function<int(int)>& closing,
                                               const std::function<VolumeIdentityPolicy(int)>& identityPolicy) {
    const int fd = ::openat(parent, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(WriteError::posix(errno, reportedAs));

    struct statx first {};
    std::optional<EntryIdentity> identity;
    if (DirectoryReader::statxAt(fd, "", AT_EMPTY_PATH, first) == 0)
        identity = EntryIdentity::of(DirectoryReader::item(name, first));
    const bool stampAgain = identityPolicy && identityPolicy(fd) == VolumeIdentityPolicy::unchanged;

    errno = 0;
    const int closed = closing(fd);
    const int closeError = errno;
    if (closed != 0 && closeError != 0) {
        struct statx now {};
        if (identity && DirectoryReader::statxAt(parent, name.c_str(), AT_SYMLINK_NOFOLLOW, now) == 0 &&
            sameObject(now, first) && now.stx_size == 0)
            ::unlinkat(parent, name.c_str(), 0);
        return std::unexpected(WriteError::posix(closeError, reportedAs));
    }

    if (stampAgain && identity) {
        struct statx second {};
        if (DirectoryReader::statxAt(parent, name.c_str(), AT_SYMLINK_NOFOLLOW, second) == 0 &&
            sameObject(second, first) && S_ISREG(second.stx_mode) && second.stx_size == 0)
            identity = EntryIdentity::of(DirectoryReader::item(name, second));
    }
    return CreatedFile{identity};
}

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
