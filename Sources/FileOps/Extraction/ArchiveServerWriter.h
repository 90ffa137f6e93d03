#pragma once
// Writes one archive entry to a server target through the target's FileSystem: the byte gate
// meters the data into a hidden temporary beside the target, the file system's commit moves it
// into place. After a failure the temporary is removed, waiting at most ten seconds for the
// server; one that stays is reported with its path, and the job is marked for the recovery sweep.
// Folders and links on servers are made elsewhere; no quarantine value is set. Stateless.

#include "FileKitCore/Concurrency/Clock.h"
#include "FileOps/Extraction/ArchiveExtractWriter.h"

#include <chrono>

namespace zorvik::filekitcore {
class FileSystem;
}

namespace zorvik::fileops {

namespace ArchiveServerWriter {

inline constexpr std::chrono::seconds removalBound{10};

// `clock` times the removal of a temporary after a failure (the continuous clock when none).
ArchiveExtractWriter::Result<ArchiveExtractWriter::FileResult> writeFile(
    const filekitcore::FSPath& target, filekitcore::CommitMode mode, ArchiveContentSource& source,
    const ArchiveExtractWriter::FileMetadata& metadata, const ArchiveExtractWriter::FileContext& context,
    filekitcore::FileSystem& fs, filekitcore::Clock* clock = nullptr);

// True when the temporary is gone (removed, or already missing) within `bound` on `clock`. The
// removal runs on a thread of its own in the caller's request lane; whichever of removal and
// timer ends first decides, and the other is stopped.
bool removeTemp(const filekitcore::FSPath& temp, filekitcore::FileSystem& fs, filekitcore::Clock& clock,
                filekitcore::ClockDuration bound);

}  // namespace ArchiveServerWriter

}  // namespace zorvik::fileops
