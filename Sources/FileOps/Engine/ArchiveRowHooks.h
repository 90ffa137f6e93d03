#pragma once
// The two kinds of rows that other parts of the file operations carry out for the engine: rows
// whose source lies inside an opened archive, and the file rows of a ZIP packing job. The job
// carries the executor its rows need; without one, the engine refuses such a row.

#include "FileKitCore/Operations/JournalEntry.h"
#include "FileKitCore/Operations/Writing.h"
#include "FileOps/Planning/RoutingVolumeAttributor.h"
#include "FileOps/Undo/UndoPlanner.h"

namespace zorvik::filekitcore {
class FileSystem;
}

namespace zorvik::fileops {

struct PlannedEntry;

// The shared state of one job that copies out of archives.
class ArchiveRowExecutor {
public:
    virtual ~ArchiveRowExecutor() = default;
    // One row whose source lies on an archive endpoint; never fails: every outcome is the entry.
    virtual filekitcore::JournalEntry executeFromArchive(const PlannedEntry& entry, filekitcore::FileSystem& fs,
                                                         UndoPolicy undo, const filekitcore::ProgressCallback& progress,
                                                         const VolumeAttribution& attributor,
                                                         filekitcore::Durability durability) = 0;
    // Closes the extraction's readers and deletes its stash folder; called once, when the job ends.
    virtual void close() = 0;
};

// The state of one ZIP packing job.
class ZipPackRowExecutor {
public:
    virtual ~ZipPackRowExecutor() = default;
    // One copyFile row, written into the archive being built; never fails.
    virtual filekitcore::JournalEntry executeZipPack(const PlannedEntry& entry, filekitcore::CommitMode mode,
                                                     filekitcore::FileSystem& fs, UndoPolicy undo,
                                                     const filekitcore::ProgressCallback& progress,
                                                     const VolumeAttribution& attributor,
                                                     filekitcore::Durability durability) = 0;
    // Closes the extraction of packed entries that come out of archives, if there is one; called
    // once, when the job ends.
    virtual void close() = 0;
};

}  // namespace zorvik::fileops
