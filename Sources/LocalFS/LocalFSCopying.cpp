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
    auto location = locate(toTemp);
    if (!location) return std::unexpected(WriteError::posix(EINVAL, toTemp));
    auto folder = openFolder(location->parentPOSIX);  // the copy itself reports one that cannot be opened
    auto volume = volumeInfo(folder ? folder->get() : -1, *toTemp.parent(), toTemp);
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
    if (folder) options.tempFolder = folder->get();
    return copyFileContents(from, toTemp, options);
}

}  // namespace zorvik::localfs
