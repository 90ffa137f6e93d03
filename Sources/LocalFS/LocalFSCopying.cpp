// Filling a new temporary file with a copy of a local source file.

#include "LocalFS/CopyEngine.h"
#include "LocalFS/LocalFS.h"
#include "LocalFS/WriteSupport.h"
#include "VolumeTopology/VolumeInfo.h"

#include <cerrno>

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

}  // namespace zorvik::localfs
