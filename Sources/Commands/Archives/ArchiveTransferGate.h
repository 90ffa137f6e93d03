#pragma once
// The gate every copy out of an archive passes first: copies and moves from archive panes, undo
// restores that take files back out of an archive, and packing archive entries into a ZIP. It
// re-checks archives staged from servers, makes sure each archive is fully indexed, plans per
// archive what is copied and what is refused, adds up the byte budget, asks when an archive
// unpacks to suspiciously much, lets the user unlock encrypted entries, and hands back the
// context the caller turns into a job. Before the job runs, `extraction` builds the job's
// shared extraction state. No state of its own; main thread only.

#include "Commands/Jobs/RunnerWorkspace.h"
#include "FileKitCore/AnyError.h"
#include "FileOps/Extraction/ArchiveExtraction.h"
#include "FileOps/Extraction/ArchiveTransferBudget.h"
#include "FileOps/Extraction/ArchiveTransferPlan.h"
#include "FileOps/Planning/ArchiveSourceKey.h"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace zorvik::commands {

struct ArchiveTransferContext {
    std::unordered_set<fileops::ArchiveSourceKey> excluded;  // one per refused entry
    fileops::ArchiveTransferBudget budget;                  // of everything planned, merged archive by archive
    std::int64_t skippedCount = 0;
    std::optional<std::string> skippedNote;  // "Nicht herauskopiert: …"; none when nothing was refused
    std::vector<fileops::ArchiveExtraction::Snapshot> snapshots;
    std::vector<std::pair<filekitcore::ArchiveID, fileops::ArchiveTransferPlan::Skipped>> skipped;
    std::vector<std::pair<filekitcore::ArchiveID, std::vector<std::string>>> twinFolders;
    std::vector<std::pair<filekitcore::ArchiveID, std::vector<archivefs::ArchiveIndexEntry>>> planned;
};

struct ArchiveTransferOutcome {
    enum class Kind : std::uint8_t { proceed, notFromAnArchive, stop };
    Kind kind = Kind::stop;
    std::optional<ArchiveTransferContext> context;  // proceed only

    static ArchiveTransferOutcome proceed(ArchiveTransferContext c) { return {Kind::proceed, std::move(c)}; }
    static ArchiveTransferOutcome notFromAnArchive() { return {Kind::notFromAnArchive, std::nullopt}; }
    static ArchiveTransferOutcome stop() { return {Kind::stop, std::nullopt}; }
};

// A failed server re-check when the job was about to start; the status line already told why.
struct ArchiveServerCheckFailed final : filekitcore::ErrorOf<ArchiveServerCheckFailed> {
    std::string describe() const override { return "archive server check failed"; }
    bool operator==(const ArchiveServerCheckFailed&) const = default;
};

namespace ArchiveTransferGate {

// `done` runs once on the main thread unless the store is gone.
void prepare(const RunnerEnvironment& env, std::vector<filekitcore::FSPath> sources, bool expandFolders,
             std::function<void(ArchiveTransferOutcome)> done);

using ExtractionResult = std::expected<std::shared_ptr<fileops::ArchiveExtraction>, filekitcore::AnyError>;
// Re-checks the servers behind the archives (failing with ArchiveServerCheckFailed after posting
// the reason), then builds the job's extraction; a file that unpacks beyond its estimate asks
// the user through the store's presenter.
void extraction(const RunnerEnvironment& env, ArchiveTransferContext context, bool isRestore,
                std::function<void(ExtractionResult)> done);

}  // namespace ArchiveTransferGate

}  // namespace zorvik::commands
