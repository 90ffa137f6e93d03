#pragma once
// What a pane needs of the window's book of open archives and of the archive registry.

#include "FileKitCore/FileSystem.h"

#include <memory>
#include <optional>
#include <string>

namespace zorvik::commands {

class PaneStore;

// Registers archive files so that the archive file system serves their contents.
class ArchiveRegistry {
public:
    virtual ~ArchiveRegistry() = default;
    // Blocks; call it away from the main thread. Fails when the file cannot be found, examined or
    // read as an archive, and with a cancellation error when the calling context is stopped.
    virtual filekitcore::FSResult<filekitcore::ArchiveID> registerArchive(
        const filekitcore::FSPath& origin, const std::string& localFile,
        const std::optional<filekitcore::ArchiveID>& parent) = 0;
};

// The archives open in one window, shared by its two panes. Main thread only.
class ArchiveBook {
public:
    virtual ~ArchiveBook() = default;
    // Registers a pane; the book holds it weakly.
    virtual void attach(std::weak_ptr<PaneStore> pane) = 0;
    // Drops every open archive that is neither being opened nor referred to by a location or a
    // history entry of an attached pane.
    virtual void sweep() = 0;
    // A pane starts to list a folder of this archive.
    virtual void listingStarted(const filekitcore::ArchiveID& id) = 0;
    // Whether the archive is still the file it was opened from.
    virtual bool isCurrent(const filekitcore::ArchiveID& id) = 0;
    virtual void noteOrigin(const filekitcore::ArchiveID& id, const filekitcore::FSPath& file,
                            const std::optional<filekitcore::ArchiveID>& parent) = 0;
    // The path of the file the archive was opened from, when known.
    virtual std::optional<filekitcore::FSPath> origin(const filekitcore::ArchiveID& id) const = 0;
    // The set of archives being opened, which sweeps keep.
    virtual void beginOpening(const filekitcore::ArchiveID& id) = 0;
    virtual void endOpening(const filekitcore::ArchiveID& id) = 0;
    virtual std::shared_ptr<ArchiveRegistry> registry() = 0;
};

}  // namespace zorvik::commands
