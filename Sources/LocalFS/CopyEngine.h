#pragma once
// Copying a local file's contents into a new temporary file, in chunks with progress reports.

#include "FileKitCore/FileSystem.h"

#include <cstdint>
#include <optional>

struct stat;

namespace zorvik::localfs {

struct CopyOptions {
    // The size of one chunk (and so the spacing of the progress reports); none: by the source's size.
    std::optional<std::uint32_t> blockSize;
    // Extended attributes and the access control list travel too.
    bool preserveExtendedAttributes = false;
    // Share the source's blocks where the file system can, before copying any.
    bool tryClone = false;
    // Called after each chunk with the bytes copied so far; false stops the copy. None: go on.
    filekitcore::ProgressCallback progress;
    // The temporary file's folder when the caller holds it open (it stays the caller's); -1: opened here.
    int tempFolder = -1;
    // The temporary file is made and named by its whole path (the folders above resolve as
    // opening its folder would), without a descriptor of its folder; `tempFolder` is not used.
    bool tempByPath = false;
};

// Chunk size of a copy: an explicit block size wins; else 4 MiB for a source above 256 MiB,
// and 1 MiB below.
inline constexpr std::uint64_t largeCopyThreshold = 268'435'456;
inline constexpr std::uint64_t largeCopyChunk = 4'194'304;
inline constexpr std::uint64_t defaultCopyChunk = 1'048'576;
std::uint64_t copyChunkSize(std::int64_t totalBytes, std::optional<std::uint32_t> blockSize);

// Copies `source` (not following it when it is a link) to `temp`, which is created exclusively.
// A folder fails with EISDIR naming the source. A link is copied as a link and a special file as
// a node of its own; a regular file keeps its holes, its mode (set-id bits only with the owner and
// group they belong to) and its times. A failure names the side that failed; a stop by the
// progress function is `cancelled(temp)`. Whatever was created at `temp` by a failed or stopped
// copy is removed again, as long as it is still the entry created here.
// Fills the new regular file `to` (as it was `made`) with the data, the attributes the options
// name, the mode and the times of the open regular file `from` (as examined in `st`). 0, -1 when
// the progress function stopped it, else the errno of the failed step.
int fillCopy(int from, const struct stat& st, int to, const struct stat& made, const CopyOptions& options);

filekitcore::FSResult<void> copyFileContents(const filekitcore::FSPath& source, const filekitcore::FSPath& temp,
                                             const CopyOptions& options);

}  // namespace zorvik::localfs
