#pragma once
// The user's trash after the freedesktop.org Trash specification: an entry goes to the home trash
// ($XDG_DATA_HOME/Trash) when it lies on the same device, else to the trash at the top of its own
// volume ($topdir/.Trash/$uid where an administrator prepared a sticky $topdir/.Trash, otherwise
// $topdir/.Trash-$uid). The ".trashinfo" file is written exclusively first and names the original
// place (URL-encoded) and the time of deletion; then the entry is moved into "files" under the same
// name, so that the caller learns where the entry now lies.

#include "Platform/Environment.h"

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <functional>
#include <string>

namespace zorvik::localfs {

struct TrashEnvironment {
    // Where HOME and the XDG folders are read.
    platform::EnvLookup environment;
    // The user whose trash folders are used.
    uid_t uid = 0;
    // The time written as the deletion date (in local time).
    std::function<std::chrono::system_clock::time_point()> now;
    // The mount point of the volume that holds a folder (given as a canonical absolute path); the
    // errno on failure. The default reads /proc/self/mountinfo.
    std::function<std::expected<std::string, int>(const std::string& folder)> topFolder;

    // The process's environment, its effective user, the system clock and the mount table.
    static TrashEnvironment system();
};

class Trash {
public:
    explicit Trash(TrashEnvironment environment = TrashEnvironment::system());

    // Moves the entry `name` of the folder `parent` into the trash; answers the absolute path where
    // it now lies, or the errno (ENOENT when the entry is not there). With `recordedName`, the trash
    // names the entry and records its original place as that name in the same folder: for a file
    // that was set aside under another name before it left.
    std::expected<std::string, int> trash(const std::string& parent, const std::string& name,
                                          const std::string& recordedName = {}) const;

    // The trash folder these rules choose for the entry at the absolute path `path` (which need not
    // exist; its nearest existing folder decides the device), created with mode 0700 when missing.
    // The errno when there is none.
    std::expected<std::string, int> directoryFor(const std::string& path) const;

    // After the entry `name` has left the folder `parent`: when that folder is the "files" folder
    // of a trash ("Trash", ".Trash-<uid>" or ".Trash/<uid>"), removes the entry's info file, so
    // that the desktop's trash shows no phantom. A missing info file is fine; nothing fails.
    static void forgetInfo(const std::string& parent, const std::string& name);

    // The mount point of the volume that holds `folder`, from /proc/self/mountinfo.
    static std::expected<std::string, int> mountPointOf(const std::string& folder);
    // Bytes of a path as a ".trashinfo" file stores them: everything but letters, digits, "-", "_",
    // ".", "~" and "/" as %XX.
    static std::string encodePath(const std::string& path);

private:
    TrashEnvironment environment_;
};

}  // namespace zorvik::localfs
