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
#include <stop_token>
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

// A failed check as an error value, for the roads that pass any error on.
struct ArchiveServerCheckFailure final : filekitcore::ErrorOf<ArchiveServerCheckFailure> {
    ArchiveServerCheckError error;
    explicit ArchiveServerCheckFailure(ArchiveServerCheckError e) : error(std::move(e)) {}
    std::string describe() const override { return "archive file on the server changed or unreachable"; }
    bool operator==(const ArchiveServerCheckFailure&) const = default;
};

// Why a staging failed, beyond the errors of the file system and the view-copy cache.
struct ArchiveStageError final : filekitcore::ErrorOf<ArchiveStageError> {
    enum class Kind : std::uint8_t { tooLarge, innerTooLarge, unavailable, beyondEstimate, inUse };
    Kind kind = Kind::unavailable;
    std::int64_t size = 0;   // tooLarge, innerTooLarge
    std::int64_t limit = 0;  // tooLarge, innerTooLarge

    explicit ArchiveStageError(Kind k, std::int64_t s = 0, std::int64_t l = 0) : kind(k), size(s), limit(l) {}
    static ArchiveStageError tooLarge(std::int64_t s, std::int64_t l) { return ArchiveStageError(Kind::tooLarge, s, l); }
    static ArchiveStageError innerTooLarge(std::int64_t s, std::int64_t l) {
        return ArchiveStageError(Kind::innerTooLarge, s, l);
    }
    static ArchiveStageError unavailable() { return ArchiveStageError(Kind::unavailable); }
    static ArchiveStageError beyondEstimate() { return ArchiveStageError(Kind::beyondEstimate); }
    static ArchiveStageError inUse() { return ArchiveStageError(Kind::inUse); }
    std::string describe() const override;
    bool operator==(const ArchiveStageError&) const = default;
};

// The question before a large download of a server archive.
struct ArchiveStageQuestion {
    std::string name;
    std::int64_t size = 0;
    filekitcore::SFTPConnectionID connection;
    double seconds = 0;
    bool operator==(const ArchiveStageQuestion&) const = default;
};

// The window's stager of local copies of server files and inner archives. Main thread only;
// answers come back on the main thread, once. A copy handed out by load or loadInner is either
// adopted under the archive opened from it or discarded; an adopted copy is released when the
// archive leaves the book.
class ArchiveStage {
public:
    using Question = std::function<void(const ArchiveStageQuestion&, std::function<void(bool)> answer)>;
    // Bytes done and bytes in all; called from the filling thread.
    using Progress = std::function<void(std::int64_t, std::int64_t)>;
    struct InnerCopy {
        std::string url;
        bool current = false;  // the copy records the outer file's token it was asked for
        bool operator==(const InnerCopy&) const = default;
    };

    virtual ~ArchiveStage() = default;

    // The default question before a large download; true goes on.
    Question ask;
    // Shows the text of a failed staging.
    std::function<void(const std::string&)> report;

    // Stages the server file; the local copy's path, or the failure (a cancellation when the
    // question was declined or `stop` was requested before the copy).
    virtual void load(const filekitcore::FSPath& file, const filekitcore::SFTPConnectionID& connection,
                      Question confirm, Progress progress, std::stop_token stop,
                      std::function<void(filekitcore::FSResult<std::string>)> done) = 0;
    // Stages an entry of an open archive; `outerToken` is the token of the outer file's stamp.
    virtual void loadInner(const filekitcore::FSPath& entry, const std::optional<std::string>& outerToken,
                           Progress progress, std::stop_token stop,
                           std::function<void(filekitcore::FSResult<InnerCopy>)> done) = 0;
    virtual void adopt(const std::string& url, const filekitcore::ArchiveID& id) = 0;
    // Gives a handed-out copy back; `done` runs once the claim is released.
    virtual void discard(const std::string& url, std::function<void()> done = {}) = 0;
    // Stages an entry of an open archive as a copy to hand to another application; the copy is
    // kept until the archive leaves the book.
    virtual void stageView(const filekitcore::FSPath& entry, std::stop_token stop,
                           std::function<void(filekitcore::FSResult<std::string>)> done) = 0;
    // Drops the holders of the connection's server stages without giving their claims back.
    virtual std::vector<filekitcore::ArchiveID> forget(const filekitcore::SFTPConnectionID& connection) = 0;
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
    // The window's stager, none until it is wired.
    virtual std::shared_ptr<ArchiveStage> stage() const { return nullptr; }
    // Lets go of every archive opened from a file on the endpoint and of the archives inside
    // them; answers them.
    virtual std::vector<filekitcore::ArchiveID> detachArchives(const filekitcore::FSEndpoint&) { return {}; }
    // The outermost archive of the chain the archive was opened from (itself without parent).
    virtual filekitcore::ArchiveID outermost(const filekitcore::ArchiveID& id) const { return id; }
    // None when nothing speaks against reading the archive; answers once, on the main thread.
    // A book without server-staged archives has nothing to check.
    virtual void verifyServerFile(const filekitcore::ArchiveID&,
                                  std::function<void(std::optional<ArchiveServerCheckError>)> answer) {
        answer(std::nullopt);
    }
    // Whether the quick view and the editor may read the entry straight from its archive; answers
    // once, on the main thread. A book that cannot tell answers false: a view copy is made.
    virtual void followsInPanes(const filekitcore::FSPath&, std::optional<std::int64_t>,
                                std::function<void(bool)> answer) {
        answer(false);
    }
};

}  // namespace zorvik::commands
