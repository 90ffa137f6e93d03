// The ZIP job object, its plan row, its choice of origin mark, and the staging folder.

#include "FileOps/ZipPacking/ZipPackJob.h"

#include "FileOps/Extraction/ArchiveExtraction.h"
#include "FileOps/Planning/OperationPlan.h"
#include "Platform/XdgFolders.h"


#include <algorithm>
#include <chrono>

namespace zorvik::fileops {

using filekitcore::AnyError;
using filekitcore::FileItem;
using filekitcore::FSPath;

ZipPackJob::ZipPackJob(Parts parts)
    : manifest_(std::move(parts.manifest)),
      excluding_(std::move(parts.excluding)),
      archive_(std::move(parts.archive)),
      staging_(std::move(parts.staging)),
      ledger_(std::move(parts.ledger)),
      space_(std::move(parts.space)),
      afterPack_(std::move(parts.afterPack)),
      applyQuarantine_(parts.applyQuarantine ? std::move(parts.applyQuarantine) : ApplyQuarantine(
                                                                                     QuarantineInheritance::apply)),
      packHooks_{std::move(parts.spoolUnlink), std::move(parts.writeFault)},
      encryption_(parts.protection ? std::optional(parts.protection->encryption) : std::nullopt),
      protection_(std::move(parts.protection)) {}

ZipPackJob::~ZipPackJob() = default;

std::optional<archivefs::ZipProtection> ZipPackJob::takeProtection() {
    std::lock_guard lock(mutex_);
    return std::exchange(protection_, std::nullopt);
}

namespace {

// The smallest of the non-empty values by byte order.
std::optional<QuarantineValue> smallest(const std::vector<const std::optional<QuarantineValue>*>& values) {
    std::optional<QuarantineValue> best;
    for (const auto* value : values) {
        if (!*value || (*value)->empty()) continue;
        if (!best || **value < *best) best = **value;
    }
    return best;
}

}  // namespace

std::optional<QuarantineValue> ZipPackJob::archiveQuarantine() const {
    if (!archive_) return std::nullopt;
    std::vector<const std::optional<QuarantineValue>*> values;
    for (const auto& source : archive_->sources()) values.push_back(&source.quarantine);
    return smallest(values);
}

std::optional<QuarantineValue> ZipPackJob::quarantineValue(const std::optional<QuarantineValue>& packed) const {
    const auto fromArchives = archiveQuarantine();
    return smallest({&packed, &fromArchives});
}

PlannedEntry ZipPackJob::row(const FSPath& target, filekitcore::CommitMode mode, std::int64_t totalBytes) {
    FileItem item;
    item.id = filekitcore::FileID::pathHash(0);
    item.name = target.lastComponent().value_or("");
    item.kind = filekitcore::FileKind::file;
    item.logicalSize = totalBytes;
    item.physicalSize = totalBytes;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    item.modified = filekitcore::FileTimestamp{std::chrono::duration_cast<std::chrono::seconds>(now).count(), 0};
    item.mode = 0100644;
    item.nlink = 1;
    return PlannedEntry{WalkedEntry{std::move(item), target, {}, 0}, target, PlannedAction::copyFile(mode),
                        std::nullopt};
}

filekitcore::JournalEntry ZipPackJob::executeZipPack(const PlannedEntry& entry, filekitcore::CommitMode mode,
                                                     filekitcore::FileSystem& fs, UndoPolicy undo,
                                                     const filekitcore::ProgressCallback& progress,
                                                     const VolumeAttribution& attributor,
                                                     filekitcore::Durability durability) {
    return ExecutionEngine::executeZipPack(entry, mode, *this, fs, undo, progress, attributor, durability);
}

void ZipPackJob::close() {
    if (archive_) archive_->close();
}

std::optional<std::filesystem::path> ZipStaging::defaultRoot() {
    auto folders = platform::XdgFolders::fromEnvironment();
    if (!folders) return std::nullopt;
    return folders->cacheHome / std::string(ArchiveExtraction::bundleIdentifier) / "ZipStage";
}

}  // namespace zorvik::fileops
