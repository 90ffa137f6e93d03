#pragma once
// Small descriptor-relative helpers shared by the writing operations of the local backend.

#include "LocalFS/UniqueFD.h"

#include <sys/types.h>

#include <cerrno>
#include <expected>
#include <optional>
#include <string>

struct stat;

namespace zorvik::filekitcore {
class FSPath;
}

namespace zorvik::localfs {

// A local path split into the POSIX text of its parent folder and its last component.
struct EntryLocation {
    std::string parentPOSIX;
    std::string name;
};

// Whether every component of a path can go to the system as it is: none empty or holding "/" or
// NUL (which would cut the name short), and a last component that is neither "." nor "..".
bool hasSafeComponents(const filekitcore::FSPath& path);

// The parent and name of a local path; none for a path of another endpoint, without parent or
// name, or with a component that is not safe (above).
std::optional<EntryLocation> locate(const filekitcore::FSPath& path);

// Closes the descriptor now; answers 0 or the errno of close(2).
int closeReporting(UniqueFD& fd);

// A path as the system calls take it: the whole text relative to the working folder where it is
// shorter than PATH_MAX; else its folder reached a part at a time, each part opened relative to
// the one before (so that a tree deeper than PATH_MAX is reached all the same), and the last
// name in it. The folders on the way are followed as a whole path would follow them.
struct ReachedPath {
    UniqueFD folder;   // none for a short path
    std::string rest;  // the whole path, or the last name in `folder`

    int dirfd() const;
    const char* name() const { return rest.c_str(); }
};
std::expected<ReachedPath, int> reach(const std::string& posix);

// Opens a folder with O_RDONLY, O_DIRECTORY and O_CLOEXEC, however long its path (above);
// answers the errno on failure.
std::expected<UniqueFD, int> openFolder(const std::string& posix);

// Examines `name` in `dirfd` without following a final link; answers the errno on failure.
std::expected<struct stat, int> statAt(int dirfd, const std::string& name);

// The object an entry is: device and inode.
struct ObjectID {
    dev_t device = 0;
    ino_t inode = 0;
    static ObjectID of(const struct stat& st);
    bool operator==(const ObjectID&) const = default;
};

// An entry held open (a path-only descriptor suffices) together with the object it is. Linux hands
// a freed inode number to the next new file at once; while the descriptor is held the number
// cannot pass to another file, so "same device and inode" then really means "the same entry".
class HeldEntry {
public:
    // Holds the entry `name` in `dirfd` (a final link is held itself); the errno on failure.
    static std::expected<HeldEntry, int> at(int dirfd, const std::string& name);
    // Holds an entry through a descriptor already open on it; `examined`, when given, receives
    // its stat record.
    static std::expected<HeldEntry, int> adopt(UniqueFD fd, struct stat* examined = nullptr);

    int fd() const { return fd_.get(); }
    const ObjectID& object() const { return object_; }
    // Whether `name` in `dirfd` still names the held entry.
    bool isAt(int dirfd, const std::string& name) const;
    // Lets go of the entry now; answers 0 or the errno of close(2).
    int close() { return closeReporting(fd_); }

private:
    HeldEntry(UniqueFD fd, ObjectID object) : fd_(std::move(fd)), object_(object) {}
    UniqueFD fd_;
    ObjectID object_;
};

// Removes `name` from `dirfd` only while it still is the held entry (examined right before the
// removal), so that an entry someone else put under the name is left alone. Answers 0 when
// removed, EEXIST when another entry now has the name, or the errno of the failed step.
int removeIfStillOurs(int dirfd, const std::string& name, const HeldEntry& held, bool isFolder = false);

// Creates an empty placeholder file (mode 0644) exclusively and holds it; the errno on failure
// (EEXIST when the name is taken).
std::expected<HeldEntry, int> createPlaceholderFile(int dirfd, const std::string& name);

// Creates an empty placeholder folder (mode 0755) exclusively and holds it; the errno on failure.
std::expected<HeldEntry, int> createPlaceholderFolder(int dirfd, const std::string& name);

// renameat2 with RENAME_NOREPLACE or RENAME_EXCHANGE; 0 or the errno.
int renameNoReplace(int fromDir, const std::string& from, int toDir, const std::string& to);
int renameExchange(int fromDir, const std::string& from, int toDir, const std::string& to);
// Plain renameat; 0 or the errno.
int renamePlain(int fromDir, const std::string& from, int toDir, const std::string& to);
// The answers of renameat2 that mean "this file system (or kernel) does not have the flag".
inline bool lacksRenameFlag(int err) { return err == EINVAL || err == ENOSYS; }
// linkat without following a final link; 0 or the errno.
int hardLinkAt(int fromDir, const std::string& from, int toDir, const std::string& to);
// Links the open file `fd`, made without a name (O_TMPFILE), as `path`: by the descriptor where
// the kernel allows it, else through its entry in /proc/self/fd; EEXIST when the name is taken.
// 0 or the errno.
int linkUnnamed(int fd, const std::string& path);
// The answers of linkat that mean "this volume (or this entry) takes no hard link": FAT and
// friends (EPERM), FUSE file systems without the operation (ENOSYS), ENOTSUP, and a full link count.
inline bool refusesHardLinks(int err) {
    return err == EPERM || err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS || err == EMLINK;
}

}  // namespace zorvik::localfs
