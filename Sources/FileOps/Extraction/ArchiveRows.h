#pragma once
// The rows of a job whose source lies inside an opened archive. A row makes a folder or a
// confined symbolic link itself, or streams one entry's bytes out of the archive into the local
// or the server writer; every outcome, refusals and failures included, is the row's journal
// entry. Rows of one job run concurrently and share the job's ArchiveExtraction, whose pass
// readers they borrow by check-out and give back by check-in.

#include "FileKitCore/AnyError.h"
#include "FileKitCore/Operations/JournalEntry.h"
#include "FileKitCore/Operations/Writing.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileOps/Engine/CommitEngine.h"
#include "FileOps/Engine/ExecutionEngine.h"
#include "FileOps/Extraction/ArchiveExtraction.h"

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace zorvik::filekitcore {
class Clock;
}

namespace zorvik::fileops::ExecutionEngine {

filekitcore::JournalEntry executeFromArchive(const PlannedEntry& entry, filekitcore::FileSystem& fs, UndoPolicy undo,
                                             const filekitcore::ProgressCallback& progress,
                                             const VolumeAttribution& attributor, filekitcore::Durability durability,
                                             ArchiveExtraction* archive, filekitcore::Clock* clock = nullptr);

// Streams the data of `content` (at stream position `position`) to `root` + `components`, with
// the permissions and time of `metadata`; the bytes written. The reader is checked out of the
// extraction for the call and back in on every way out.
std::expected<std::int64_t, filekitcore::AnyError> writeArchiveFile(
    const PlannedEntry& entry, const archivefs::ArchiveIndexEntry& content, std::int64_t position,
    const archivefs::ArchiveIndexEntry& metadata, const filekitcore::FSPath& root,
    const std::vector<std::string>& components, filekitcore::CommitMode mode, const ArchiveExtraction::Source& source,
    ArchiveExtraction& archive, filekitcore::FileSystem& fs, const filekitcore::ProgressCallback& progress,
    filekitcore::Durability durability, filekitcore::Clock* clock = nullptr,
    const CommitEngine::KeepDisplaced& keepDisplaced = {});

// Every folder between `root` and the last component is a plain folder: a link on the way is
// the finding linkInPath, anything else but a folder ENOTDIR, an unreadable one its errno.
std::expected<void, filekitcore::AnyError> serverPathIsPlain(const std::vector<std::string>& components,
                                                             const filekitcore::FSPath& root,
                                                             filekitcore::FileSystem& fs);

}  // namespace zorvik::fileops::ExecutionEngine
