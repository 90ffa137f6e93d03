// Filling a new temporary file with a copy of a local source file, or a new file without a name
// that then takes its final name.

#include "LocalFS/CopyEngine.h"
#include "LocalFS/LocalFS.h"
#include "LocalFS/WriteSupport.h"
#include "VolumeTopology/VolumeInfo.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace zorvik::localfs {

using namespace filekitcore;

FSResult<void> LocalFS::copyContents(const FSPath& from, const FSPath& toTemp, const ProgressCallback& progress) {
    if (!from.isLocal() || !hasSafeComponents(from)) return std::unexpected(WriteError::posix(EINVAL, from));
    if (!locate(toTemp)) return std::unexpected(WriteError::posix(EINVAL, toTemp));
    // The folder is not opened: the copy makes the temporary file by its whole path and reports a
    // folder that cannot be reached.
    auto volume = volumeInfo(*toTemp.parent(), toTemp);
    if (!volume) return std::unexpected(volume.error());
    const bool probed = volume->capabilitiesProbed;
    const bool keepsAttributes = volume->capabilities.extendedAttr;

    CopyOptions options;
    if (!progress) {
        if (!probed || keepsAttributes) {
            // Nobody watches: share the source's blocks where the volume can, with everything attached.
            options.tryClone = !probed || volume->capabilities.clone;
            options.preserveExtendedAttributes = true;
        }
        // else: a volume without extended attributes gets the data alone, in chunks.
    } else {
        options.preserveExtendedAttributes = !probed || keepsAttributes;
        options.progress = progress;
    }
    options.tempByPath = true;
    return copyFileContents(from, toTemp, options);
}

namespace {

// Whether this process reaches its open files as /proc/self/fd links, which is how a file
// without a name is given one without the capability that linkat's empty path needs.
bool reachesOwnDescriptors() {
    static const bool reaches = ::access("/proc/self/fd", X_OK) == 0;
    return reaches;
}

}  // namespace

FSResult<void> LocalFS::copyIntoNew(const FSPath& from, const FSPath& to, const ProgressCallback& progress,
                                    const std::function<FSResult<void>()>& ready) {
    // Every case this does not take goes the way through a named temporary, which reports its
    // failures as ever: nothing is made before the unnamed file exists.
    auto elsewhere = [&] { return FSResult<void>(std::unexpected(WriteError::posix(ENOTSUP, to))); };
    if (!from.isLocal() || !hasSafeComponents(from) || !reachesOwnDescriptors()) return elsewhere();
    // Paths too long to be taken whole go the other way too, which works relative to open folders.
    if (from.posix().size() >= PATH_MAX || to.posix().size() >= PATH_MAX) return elsewhere();
    auto location = locate(to);
    if (!location || from.sameSpelling(to)) return elsewhere();
    auto volume = volumeInfo(*to.parent(), to);
    if (!volume || !volume->capabilitiesProbed || volume->capabilities.clone) return elsewhere();

    // A link is not followed (ELOOP) and, like a special file, is copied the other way.
    UniqueFD source(::open(from.posix().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!source) return elsewhere();
    struct stat st {};
    if (::fstat(source.get(), &st) != 0) return elsewhere();
    if (S_ISDIR(st.st_mode)) return std::unexpected(WriteError::posix(EISDIR, from));
    if (!S_ISREG(st.st_mode)) return elsewhere();

    // Nothing can open a file without a name: it may have the source's permissions from the start.
    const int opened = ::open(location->parentPOSIX.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, st.st_mode & 0777);
    if (opened < 0) return elsewhere();
    UniqueFD file(opened);
    struct stat made {};
    if (::fstat(file.get(), &made) != 0) return elsewhere();

    CopyOptions options;
    options.preserveExtendedAttributes = volume->capabilities.extendedAttr;
    options.progress = progress;
    // A failure here leaves nothing: the file goes with its descriptor.
    if (int err = fillCopy(source.get(), st, file.get(), made, options); err != 0)
        return std::unexpected(err < 0 ? WriteError::cancelled(to) : WriteError::posix(err, to));
    if (ready) {
        if (auto going = ready(); !going) return going;
    }
    if (int err = linkUnnamed(file.get(), to.posix())) return std::unexpected(WriteError::posix(err, to));
    if (int err = closeReporting(file)) {
        // Not all of it may have reached the volume: the name goes again while it is still this file.
        struct stat now {};
        if (::lstat(to.posix().c_str(), &now) == 0 && now.st_dev == made.st_dev && now.st_ino == made.st_ino)
            ::unlink(to.posix().c_str());
        return std::unexpected(WriteError::posix(err, to));
    }
    return {};
}

}  // namespace zorvik::localfs
