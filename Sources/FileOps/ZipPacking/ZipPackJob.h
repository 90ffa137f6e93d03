#pragma once
// One "save as ZIP" job as the file-operation queue runs it: what to pack and everything the one
// writing row needs beyond its plan (the extraction of entries out of archives, the local staging
// folder for an archive bound for a server, the temp ledger, the space guard, the injected hooks
// and the protection). The row writes the whole archive under a hidden temporary name, then
// commits it beside the target or uploads it with the engine's ordinary copy, and always ends in
// exactly one journal entry.
//
// The job is shared between the command and the queue. Its only mutable state is the protection,
// which the row takes once under the job's lock: a second run of the same job fails with EINVAL
// instead of writing the archive unencrypted.

#include "ArchiveFS/Writing/ZipProtection.h"
#include "FileOps/Engine/ArchiveRowHooks.h"
#include "FileOps/Extraction/QuarantineInheritance.h"
#include "FileOps/ZipPacking/ZipPacker.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zorvik::fileops {

class ArchiveExtraction;
struct PlannedEntry;

class ZipPackJob final : public ZipPackRowExecutor {
public:
    // Awaited with the temporary file once the archive is written and closed.
    using AfterPack = std::function<void(const std::filesystem::path&)>;
    // Writes an origin mark onto the file at the POSIX path.
    using ApplyQuarantine =
        std::function<std::expected<void, filekitcore::AnyError>(const std::optional<QuarantineValue>&,
                                                                 const std::string&)>;

    static constexpr std::int64_t reserveBytes = 1'073'741'824;
    static constexpr std::int64_t checkEvery = 67'108'864;

    struct Parts {
        ZipPackManifest manifest;
        std::vector<std::filesystem::path> excluding;
        std::shared_ptr<ArchiveExtraction> archive;
        std::optional<std::filesystem::path> staging;
        std::optional<ZipTempLedger> ledger;
        std::optional<ZipPacker::SpaceGuard> space;
        AfterPack afterPack;
        ApplyQuarantine applyQuarantine;  // none: QuarantineInheritance::apply
        ZipPacker::Unlink spoolUnlink;
        std::function<std::optional<filekitcore::AnyError>()> writeFault;
        std::optional<archivefs::ZipProtection> protection;
    };

    explicit ZipPackJob(Parts parts);
    ~ZipPackJob() override;
    ZipPackJob(const ZipPackJob&) = delete;
    ZipPackJob& operator=(const ZipPackJob&) = delete;

    const ZipPackManifest& manifest() const { return manifest_; }
    const std::vector<std::filesystem::path>& excluding() const { return excluding_; }
    const std::shared_ptr<ArchiveExtraction>& archive() const { return archive_; }
    const std::optional<std::filesystem::path>& staging() const { return staging_; }
    const std::optional<ZipTempLedger>& ledger() const { return ledger_; }
    const std::optional<ZipPacker::SpaceGuard>& space() const { return space_; }
    const AfterPack& afterPack() const { return afterPack_; }
    const ApplyQuarantine& applyQuarantine() const { return applyQuarantine_; }
    const ZipPacker::Hooks& packHooks() const { return packHooks_; }
    const std::optional<archivefs::ZipEncryption>& encryption() const { return encryption_; }
    bool isEncrypted() const { return encryption_.has_value(); }

    // The first caller gets the protection, every later one none.
    std::optional<archivefs::ZipProtection> takeProtection();
    // The smallest origin mark of the extraction's archives; none without one.
    std::optional<QuarantineValue> archiveQuarantine() const;
    // The smallest non-empty of the packed value and the archives' value.
    std::optional<QuarantineValue> quarantineValue(const std::optional<QuarantineValue>& packed) const;

    // The plan's one writing row: the target as source and target, a regular file of `totalBytes`.
    static PlannedEntry row(const filekitcore::FSPath& target, filekitcore::CommitMode mode, std::int64_t totalBytes);

    filekitcore::JournalEntry executeZipPack(const PlannedEntry& entry, filekitcore::CommitMode mode,
                                             filekitcore::FileSystem& fs, UndoPolicy undo,
                                             const filekitcore::ProgressCallback& progress,
                                             const VolumeAttribution& attributor,
                                             filekitcore::Durability durability) override;
    // Closes the extraction, if there is one.
    void close() override;

private:
    const ZipPackManifest manifest_;
    const std::vector<std::filesystem::path> excluding_;
    const std::shared_ptr<ArchiveExtraction> archive_;
    const std::optional<std::filesystem::path> staging_;
    const std::optional<ZipTempLedger> ledger_;
    const std::optional<ZipPacker::SpaceGuard> space_;
    const AfterPack afterPack_;
    const ApplyQuarantine applyQuarantine_;
    const ZipPacker::Hooks packHooks_;
    const std::optional<archivefs::ZipEncryption> encryption_;

    std::mutex mutex_;
    std::optional<archivefs::ZipProtection> protection_;
};

namespace ExecutionEngine {

// The ZIP row; never fails: every outcome is the entry.
filekitcore::JournalEntry executeZipPack(const PlannedEntry& entry, filekitcore::CommitMode mode, ZipPackJob& job,
                                         filekitcore::FileSystem& fs, UndoPolicy undo,
                                         const filekitcore::ProgressCallback& progress,
                                         const VolumeAttribution& attributor, filekitcore::Durability durability);

// An error of the ZIP row as its entry: a failure inside the archive names the member as source.
filekitcore::JournalEntry zipFailure(const filekitcore::AnyError& error, const PlannedEntry& entry,
                                    filekitcore::FileSystem& fs, const VolumeAttribution& attributor);

}  // namespace ExecutionEngine

}  // namespace zorvik::fileops
