#pragma once
// What a folder comparison needs of archives, in one object that every thread of a comparison
// shares: the indexes of the archives that are compare roots and the facts of their entries;
// content equality of two files of which at least one lies inside an archive; unlocking the
// encrypted entries under a root; and the check that an archive from a server is unchanged.
//
// Entries of 7z, tar and raw archives are not read one by one: the first content request for
// such an archive starts one forward pass over it, on a thread of its own, that takes the SHA-256
// of every file entry; every later request of the run is answered from those digests. Entries of
// ZIP archives are compared as streams.
//
// Memory lasts one run: beginRun() forgets everything and stops running passes, endRun() stops
// them. All operations may be called from any thread; the blocking ones take their cancellation
// from the calling thread's TaskContext. The state sits under one mutex that is never held
// across I/O, a registry call, an injected function or a stop.

#include "ArchiveFS/Library/ArchiveFormat.h"
#include "FileKitCore/AnyError.h"
#include "FileKitCore/Paths/FSPath.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::archivefs {
class ArchiveRegistry;
struct ArchiveIndexEntry;
}  // namespace zorvik::archivefs

namespace zorvik::filekitcore {
class FileSystem;
struct FileItem;
}  // namespace zorvik::filekitcore

namespace zorvik::commands {

struct ArchiveServerCheckError;

// What the walk needs to know of an archive entry before comparing it.
struct ArchiveCompareFacts {
    bool isUnsafeName = false;
    bool isNotExtractable = false;
    bool hasNameConflict = false;
    bool hasLocalTime = false;    // a ZIP entry without the extended time field: a wall-clock time
    bool hasUnknownSize = false;  // a file whose size the archive does not record

    bool operator==(const ArchiveCompareFacts&) const = default;
};

class ArchiveCompareSupport {
public:
    // Checks the file behind an archive that was opened from a server: none when it may be read.
    // Blocking; any thread.
    using VerifyServerFile = std::function<std::optional<ArchiveServerCheckError>(const filekitcore::ArchiveID&)>;
    // Asks for the pass phrases of these encrypted file entries: true when they may be read.
    // Blocking; any thread.
    using Unlock =
        std::function<bool(const filekitcore::ArchiveID&, const std::vector<archivefs::ArchiveIndexEntry>&)>;
    // Bytes read, as increments; called from the reading thread.
    using Progress = std::function<void(std::int64_t)>;

    // The size of the one buffer a pass reads through.
    static constexpr std::size_t passBufferSize = 262'144;

    explicit ArchiveCompareSupport(std::shared_ptr<archivefs::ArchiveRegistry> registry,
                                   VerifyServerFile verifyServerFile = {}, Unlock unlock = {});
    // Stops the passes still running and waits for their threads.
    ~ArchiveCompareSupport();
    ArchiveCompareSupport(const ArchiveCompareSupport&) = delete;
    ArchiveCompareSupport& operator=(const ArchiveCompareSupport&) = delete;

    void beginRun();
    void endRun();

    // Makes sure the run holds the archive's finished index (complete or truncated); false when
    // it cannot be had.
    bool load(const filekitcore::ArchiveID& id);
    bool isTruncated(const filekitcore::ArchiveID& id) const;
    // The facts of a listed item of a loaded archive; none elsewhere.
    std::optional<ArchiveCompareFacts> facts(const filekitcore::FileItem& item, const filekitcore::FSPath& at) const;
    std::optional<archivefs::ArchiveFormat> format(const filekitcore::ArchiveID& id) const;
    std::optional<std::int64_t> archiveBytes(const filekitcore::ArchiveID& id) const;
    std::optional<filekitcore::FSPath> origin(const filekitcore::ArchiveID& id) const;
    std::optional<filekitcore::FSPath> outermostOrigin(const filekitcore::ArchiveID& id) const;

    // The injected check; without one, only a local archive that is not nested passes.
    std::optional<ArchiveServerCheckError> verifyServer(const filekitcore::ArchiveID& id) const;
    // Unlocks the encrypted file entries below `under` (components inside the archive). A
    // refusal fails with a CancellationError.
    std::expected<void, filekitcore::AnyError> unlockContent(const filekitcore::ArchiveID& id,
                                                             const std::vector<std::string>& under);
    // Whether two files of `expectedSize` bytes hold the same bytes. Fails with
    // StreamingDigest::ReadFailure (EIO) when a side has no recorded size or yields too few or
    // too many bytes, with a pass's error, or with a CancellationError.
    std::expected<bool, filekitcore::AnyError> contentEqual(const filekitcore::FSPath& left,
                                                            const filekitcore::FSPath& right,
                                                            std::int64_t expectedSize, filekitcore::FileSystem& fs,
                                                            const Progress& progress);

    // Diagnostics for tests: passes started since construction.
    std::int64_t passesStarted() const;

private:
    struct Impl;
    const std::shared_ptr<Impl> impl_;
};

}  // namespace zorvik::commands
