#pragma once
// The shared memory of one job that reads entries out of opened archives: a snapshot per archive
// (facts, index, passphrases, origin mark and the stamp the file must keep), the pass readers
// parked between rows, the stash of hard-link targets that a forward reader passes before a later
// row needs them, and the job-wide answer about going beyond an estimate.
//
// The stash lives in `Stash` in the application's cache folder, in a folder of its own per job
// (`zorv-hardlink-<pid>-<UUID>`), made 0700 and checked to be the user's own before anything is
// written into it. Row threads share the object; all mutable state sits behind one mutex.

#include "ArchiveFS/Library/ArchiveStamp.h"
#include "ArchiveFS/Passphrases/ArchivePassphraseStore.h"
#include "ArchiveFS/Registry/ArchiveRegistry.h"
#include "FileKitCore/AnyError.h"
#include "FileKitCore/Operations/Writing.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileOps/Engine/ArchiveRowHooks.h"
#include "FileOps/Extraction/ArchiveExtractWriter.h"
#include "FileOps/Extraction/QuarantineInheritance.h"
#include "FileOps/Extraction/ArchiveTransferPlan.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace zorvik::archivefs {
class ArchivePassReader;
}

namespace zorvik::fileops {

struct OperationPlan;

class ArchiveExtraction final : public ArchiveRowExecutor {
public:
    template <class T>
    using Result = std::expected<T, filekitcore::AnyError>;

    struct Source {
        filekitcore::ArchiveID id;
        archivefs::ArchiveInfo info;
        archivefs::ArchiveIndexRef index;
        std::optional<QuarantineValue> quarantine;  // of the outermost archive file, when local
        archivefs::ArchiveEntryKeys keys;           // passphrase per entry position, as planned
        std::optional<archivefs::ArchiveStamp> plannedStamp;
    };

    struct Snapshot {
        filekitcore::ArchiveID id;
        archivefs::ArchiveInfo info;
        archivefs::ArchiveIndexRef index;
    };

    // (entry name, bytes written so far) -> whether to go on beyond the estimate.
    using Confirm = std::function<bool(const std::string&, std::int64_t)>;
    using FreeSpace = std::function<std::optional<std::int64_t>(const std::filesystem::path&)>;

    static constexpr std::int64_t stashReserve = 1'073'741'824;
    static constexpr std::size_t stashBufferSize = 262'144;
    static constexpr std::int64_t stashQueryInterval = 8'388'608;
    static constexpr std::int64_t pidlessStashAgeSeconds = 86'400;
    static constexpr int maxParentSteps = 16;
    static constexpr std::string_view stashPrefix = "zorv-hardlink-";
    static constexpr std::string_view bundleIdentifier = "quintaris.zorvik";

    ArchiveExtraction(std::vector<Source> sources, std::int64_t reserveBytes, archivefs::ArchiveLimits limits,
                      bool isRestore, Confirm confirmBeyondEstimate, std::filesystem::path stashRoot,
                      FreeSpace stashFreeBytes, std::int64_t stashReserveBytes,
                      archivefs::ArchivePassphraseStore* passphraseStore);
    ~ArchiveExtraction() override;
    ArchiveExtraction(const ArchiveExtraction&) = delete;
    ArchiveExtraction& operator=(const ArchiveExtraction&) = delete;

    // From the registry's snapshots; the stash goes below the application's cache folder.
    static Result<std::shared_ptr<ArchiveExtraction>> make(archivefs::ArchiveRegistry& registry,
                                                           const std::vector<Snapshot>& snapshots,
                                                           std::int64_t reserveBytes, bool isRestore,
                                                           Confirm confirmBeyondEstimate);

    const Source* source(const filekitcore::ArchiveID& id) const;
    const std::vector<Source>& sources() const { return sourceList_; }
    std::int64_t reserveBytes() const { return reserveBytes_; }
    const archivefs::ArchiveLimits& limits() const { return limits_; }
    bool isRestore() const { return isRestore_; }
    const Confirm& confirm() const { return confirm_; }
    archivefs::ArchivePassphraseStore* passphraseStore() const { return passphraseStore_; }
    const std::filesystem::path& stashFolder() const { return stashFolder_; }

    // The reader parked for the archive, or a new one.
    std::unique_ptr<archivefs::ArchivePassReader> checkout(const Source& source);
    // Parks the reader (closing the one it replaces); after close() the reader is closed instead.
    void checkin(std::unique_ptr<archivefs::ArchivePassReader> reader, const filekitcore::ArchiveID& id);

    // Link-target positions of the archive that are not stashed yet.
    std::set<std::int64_t> linkTargets(const filekitcore::ArchiveID& id) const;
    void setLinkTargets(std::unordered_map<filekitcore::ArchiveID, std::set<std::int64_t>> targets);

    // Copies the entry at `position`, at whose data the reader stands, into the stash.
    Result<void> stash(const Source& source, std::int64_t position, const std::string& rawPath,
                       archivefs::ArchivePassReader& reader, const filekitcore::ProgressCallback& progress = {});
    std::optional<std::filesystem::path> stashedContent(const filekitcore::ArchiveID& id, std::int64_t position) const;

    std::optional<std::int64_t> estimate(const archivefs::ArchiveIndexEntry& entry, const Source& source) const;
    void passwordFailed(const Source& source, std::int64_t position);

    bool estimateAnswered() const;
    void setEstimateAnswered();
    ArchiveExtractWriter::QuarantineFunction applyQuarantine() const;
    void setApplyQuarantine(ArchiveExtractWriter::QuarantineFunction apply);

    // Closes the parked readers and removes the stash folder; later check-ins close their reader,
    // later stashing fails as cancelled.
    void close() override;

    // One row of the job whose source lies in one of the archives (ArchiveRows).
    filekitcore::JournalEntry executeFromArchive(const PlannedEntry& entry, filekitcore::FileSystem& fs,
                                                 UndoPolicy undo, const filekitcore::ProgressCallback& progress,
                                                 const VolumeAttribution& attributor,
                                                 filekitcore::Durability durability) override;

    // The plan's copy rows in the order of the archives' data streams, after every other row,
    // so that one reader per archive moves only forward; records the positions hard links need.
    // A plan with two directions comes back unchanged.
    OperationPlan ordered(const OperationPlan& plan);
    // The refused entries and the folders that clash with a case twin as visible skip rows; the
    // rows a clashing folder would have produced go.
    OperationPlan addingSkipRows(
        const OperationPlan& plan,
        const std::vector<std::pair<filekitcore::ArchiveID, ArchiveTransferPlan::Skipped>>& skipped,
        const std::vector<std::pair<filekitcore::ArchiveID, std::vector<std::string>>>& twinFolders,
        const std::vector<filekitcore::FSPath>& selection, const filekitcore::FSPath& targetParent) const;

    static Result<archivefs::ArchiveInfo> outermost(const archivefs::ArchiveInfo& info,
                                                    const archivefs::ArchiveRegistry& registry);
    // `Stash` in $XDG_CACHE_HOME/<bundle identifier>; none without a home folder.
    static std::optional<std::filesystem::path> defaultStashRoot();
    // Removes the stash folders of processes that are gone (and pid-less ones older than a day).
    // The stage folders of archives staged for opening are named as the stash folders without the
    // prefix, and are swept the same way.
    static void sweepOrphanedStashes(const std::filesystem::path& root, std::string_view prefix = stashPrefix);
    // `Stage` in $XDG_CACHE_HOME/<bundle identifier>; none without a home folder.
    static std::optional<std::filesystem::path> defaultStageRoot();
    // The start-up sweep: the stash and stage folders of processes that are gone.
    static void sweepAtStartUp();
    struct StashOwner {
        bool isOwn = false;
        std::optional<std::int32_t> pid;
        bool operator==(const StashOwner&) const = default;
    };
    static StashOwner stashOwner(std::string_view name, std::string_view prefix = stashPrefix);
    // statvfs: available blocks times the fragment size; none when it cannot be read.
    static std::optional<std::int64_t> systemFreeSpace(const std::filesystem::path& folder);

private:
    struct State {
        std::unordered_map<filekitcore::ArchiveID, std::unique_ptr<archivefs::ArchivePassReader>> parked;
        bool estimateAnswered = false;
        std::unordered_map<filekitcore::ArchiveID, std::set<std::int64_t>> linkTargets;
        std::unordered_map<filekitcore::ArchiveID, std::map<std::int64_t, std::filesystem::path>> stashed;
        bool closed = false;
        ArchiveExtractWriter::QuarantineFunction applyQuarantine;
    };

    // The stash folder, created and checked on first use; its open descriptor.
    Result<int> openStashFolder();

    std::vector<Source> sourceList_;
    std::unordered_map<filekitcore::ArchiveID, std::size_t> byID_;
    const std::int64_t reserveBytes_;
    const archivefs::ArchiveLimits limits_;
    const bool isRestore_;
    const Confirm confirm_;
    const std::filesystem::path stashRoot_;
    const std::filesystem::path stashFolder_;
    const FreeSpace stashFreeBytes_;
    const std::int64_t stashReserveBytes_;
    archivefs::ArchivePassphraseStore* const passphraseStore_;

    mutable std::mutex mutex_;
    State state_;
};

}  // namespace zorvik::fileops
