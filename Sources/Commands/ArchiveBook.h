#pragma once
// What panes and commands need of the window's book of open archives, of the archive registry
// behind it and of the stager of local copies. The book itself is WindowArchiveBook
// (Commands/Archives); the registry is the archive file system's, reached through
// RegistryArchives.

#include "Commands/Archives/ArchiveStatus.h"
#include "FileKitCore/FileSystem.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::archivefs {
class ArchiveIndex;
class ArchiveRegistry;
struct ArchiveError;
struct ArchiveInfo;
struct ArchiveItemNote;
struct ArchiveRunEvent;
}  // namespace zorvik::archivefs

namespace zorvik::commands {

class PaneStore;

// The archive registry as the panes and the book use it. The blocking calls run away from the
// main thread; the others only take the registry's lock.
class ArchiveRegistry {
public:
    using Observer = std::function<void(const filekitcore::ArchiveID&, const archivefs::ArchiveRunEvent&)>;

    virtual ~ArchiveRegistry() = default;
    // Blocks. Fails with the archive error when the file cannot be found, examined or read as an
    // archive, and with a cancellation error when the calling context is stopped.
    virtual filekitcore::FSResult<filekitcore::ArchiveID> registerArchive(
        const filekitcore::FSPath& origin, const std::string& localFile,
        const std::optional<filekitcore::ArchiveID>& parent) = 0;
    // The one observer of every run event; it is called from the registry's threads. Empty removes it.
    virtual void setObserver(Observer observer) = 0;
    virtual std::optional<archivefs::ArchiveInfo> info(const filekitcore::ArchiveID& id) = 0;
    // Blocks while the archive's running index build winds down.
    virtual void release(const filekitcore::ArchiveID& id) = 0;
    virtual void cancelIndexRun(const filekitcore::ArchiveID& id) = 0;
    virtual void abortRun(const filekitcore::ArchiveID& id, const archivefs::ArchiveError& reason) = 0;
    virtual bool hasIndex(const filekitcore::ArchiveID& id) = 0;
    // Blocks until the index is built; fails when it cannot be.
    virtual filekitcore::FSResult<std::shared_ptr<const archivefs::ArchiveIndex>> index(
        const filekitcore::ArchiveID& id) = 0;
    // Whether the entry at this stream position has a passphrase that a complete read proved.
    virtual bool hasVerifiedPassphrase(const filekitcore::ArchiveID& id, std::int64_t position) = 0;
    virtual std::optional<archivefs::ArchiveItemNote> note(const filekitcore::FileID& item,
                                                           const filekitcore::ArchiveID& id) = 0;
    // The archive file system's registry behind this one, for passphrases, limits and the
    // copy-out gate; none for a registry that is not backed by one.
    virtual std::shared_ptr<archivefs::ArchiveRegistry> archiveRegistry() { return nullptr; }
};

// The answer of a check of the file behind an archive, worded by its caller.
struct ArchiveServerCheckError {
    enum class Kind : std::uint8_t { unreachable, outerChanged, changed };
    Kind kind = Kind::changed;
    std::optional<std::int32_t> errnoValue;  // unreachable
    std::string name;                        // outerChanged: the outer file's name

    static ArchiveServerCheckError unreachable(std::optional<std::int32_t> e) { return {Kind::unreachable, e, {}}; }
    static ArchiveServerCheckError outerChanged(std::string n) { return {Kind::outerChanged, std::nullopt, std::move(n)}; }
    static ArchiveServerCheckError changed() { return {Kind::changed, std::nullopt, {}}; }
    bool operator==(const ArchiveServerCheckError&) const = default;
};

// The window's stager of local copies of server files and inner archives, as the book uses it.
// Main thread only; answers come back on the main thread, once.
class ArchiveStage {
public:
    virtual ~ArchiveStage() = default;
    // Whether the staged copy behind the outermost archive still matches the server file.
    virtual void verify(const filekitcore::ArchiveID& outer,
                        std::function<void(std::optional<ArchiveServerCheckError>)> answer) = 0;
    // Whether the server file differs from the staged copy.
    virtual void isStale(const filekitcore::ArchiveID& outer, std::function<void(bool)> answer) = 0;
    // Lets go of the staged copy held for the archive.
    virtual void release(const filekitcore::ArchiveID& id) = 0;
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
    // Forgets the archive and every archive opened from inside it, and releases them.
    virtual void drop(const filekitcore::ArchiveID& id) = 0;
    // The archive's file changed while it was open.
    virtual void markChanged(const filekitcore::ArchiveID& id) = 0;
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
    // The status the path bar shows for the archive, none when there is nothing to show.
    virtual std::optional<ArchiveStatus> status(const filekitcore::ArchiveID& id) const = 0;
    // The outermost archive of the chain the archive was opened from (itself without parent).
    virtual filekitcore::ArchiveID outermost(const filekitcore::ArchiveID& id) const { return id; }
    // None when nothing speaks against reading the archive; answers once, on the main thread.
    // A book without server-staged archives has nothing to check.
    virtual void verifyServerFile(const filekitcore::ArchiveID&,
                                  std::function<void(std::optional<ArchiveServerCheckError>)> answer) {
        answer(std::nullopt);
    }
};

}  // namespace zorvik::commands
