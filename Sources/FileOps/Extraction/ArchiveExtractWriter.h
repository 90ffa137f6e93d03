#pragma once
// Puts one archive entry into a local folder: a folder, a confined symbolic link, or a file whose
// bytes are metered into a hidden temporary beside the target and then committed exclusively or
// by swap. Below the target root everything goes through descriptors opened without following
// links, so nothing is ever created outside the root. Stateless: rows call it concurrently.

#include "FileKitCore/AnyError.h"
#include "FileKitCore/Operations/ArchiveSkipReason.h"
#include "FileKitCore/Operations/Writing.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileOps/Engine/CommitEngine.h"
#include "FileOps/Extraction/ArchiveExtractTypes.h"
#include "FileOps/Extraction/QuarantineInheritance.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::archivefs {
class ArchivePassReader;
struct ArchiveIndex;
struct ArchiveIndexEntry;
}  // namespace zorvik::archivefs

namespace zorvik::fileops {

class ArchiveExtractWriter {
public:
    template <class T>
    using Result = std::expected<T, filekitcore::AnyError>;

    // renameat2(2) flags as Linux defines them.
    static constexpr unsigned renameNoReplace = 1;  // RENAME_NOREPLACE
    static constexpr unsigned renameExchange = 2;   // RENAME_EXCHANGE

    struct FileMetadata {
        std::uint16_t permissions = 0;  // the nine permission bits only: no set-id or sticky bit
        std::optional<std::chrono::system_clock::time_point> modified;

        FileMetadata(std::uint16_t mode, std::optional<std::chrono::system_clock::time_point> mod)
            : permissions(static_cast<std::uint16_t>(mode & 0777)), modified(mod) {}
        bool operator==(const FileMetadata&) const = default;
    };

    // (source folder, source name, target folder, target name, flags) -> 0 or the errno.
    using RenameFunction = std::function<int(int, const std::string&, int, const std::string&, unsigned)>;
    // (source folder, source name, target folder, target name) -> 0 or the errno.
    using LinkFunction = std::function<int(int, const std::string&, int, const std::string&)>;
    // (open descriptor, value) -> 0 or nonzero.
    using QuarantineFunction = std::function<int(int, const QuarantineValue&)>;

    struct FileContext {
        std::optional<std::int64_t> declaredBytes;  // exactly this many bytes must arrive
        std::optional<std::int64_t> estimateBytes;  // passing it asks `confirmBeyondEstimate`
        std::int64_t reserveBytes = 0;              // free space that must remain on the target
        std::optional<QuarantineValue> quarantine;  // given to every written file and folder
        std::function<std::optional<std::int64_t>()> freeBytes;  // the target's free bytes, if known
        std::function<bool(std::int64_t written)> confirmBeyondEstimate;
        bool estimateAlreadyAnswered = false;
        filekitcore::Durability durability = filekitcore::Durability::standard;
        filekitcore::ProgressCallback progress;                  // false asks the write to stop
        std::function<Result<void>()> beforeCommit;              // after the data is safe
        QuarantineFunction applyQuarantine = setQuarantine;
        std::int64_t freeSpaceInterval = 8'388'608;              // bytes between free-space queries
        RenameFunction rename = systemRename;
        // Claims the final name where the volume has no exclusive rename; linkat(2) by default.
        LinkFunction link = systemLink;
        // An overwrite keeps the version it displaces by these steps (beside the target).
        CommitEngine::KeepDisplaced keepDisplaced;
    };

    struct FileResult {
        std::int64_t bytes = 0;
        bool answeredEstimate = false;  // this write asked about the estimate and got a yes
        bool operator==(const FileResult&) const = default;
    };

    // One entry of any kind below `root` at `components`.
    static Result<ArchiveExtractOutcome> write(const archivefs::ArchiveIndexEntry& entry,
                                               const archivefs::ArchiveIndex& index, const filekitcore::FSPath& root,
                                               const std::vector<std::string>& components, filekitcore::CommitMode mode,
                                               archivefs::ArchivePassReader* reader, const FileContext& context);

    static std::optional<filekitcore::ArchiveSkipReason> refusal(const archivefs::ArchiveIndexEntry& entry);
    // The entry whose data the entry carries: itself for a file, the linked file for a hard link.
    static const archivefs::ArchiveIndexEntry* contentEntry(const archivefs::ArchiveIndexEntry& entry,
                                                            const archivefs::ArchiveIndex& index);

    static Result<void> makeDirectory(const std::vector<std::string>& components, const filekitcore::FSPath& root,
                                      const std::optional<QuarantineValue>& quarantine,
                                      const QuarantineFunction& applyQuarantine = {});
    static Result<ArchiveExtractOutcome> createSymlink(const std::vector<std::string>& components,
                                                       const filekitcore::FSPath& root, const std::string& target);
    // Whether a link target, read from a folder `parentDepth` levels below the root, stays inside.
    static bool symlinkStaysInside(const std::string& target, std::int64_t parentDepth);
    static Result<FileResult> writeFile(const std::vector<std::string>& components, const filekitcore::FSPath& root,
                                        filekitcore::CommitMode mode, ArchiveContentSource& source,
                                        const FileMetadata& metadata, const FileContext& context);

    // The error the journal reports for an archive or system error met while writing `path`.
    static filekitcore::AnyError mapped(const filekitcore::AnyError& error, const filekitcore::FSPath& path);
    // The default quarantine setter; 0 or the errno.
    static int setQuarantine(int fd, const QuarantineValue& value);
    // renameat2(2); 0 or the errno.
    static int systemRename(int fromDir, const std::string& from, int toDir, const std::string& to, unsigned flags);
    // linkat(2) without following a final link; 0 or the errno.
    static int systemLink(int fromDir, const std::string& from, int toDir, const std::string& to);
};

}  // namespace zorvik::fileops
