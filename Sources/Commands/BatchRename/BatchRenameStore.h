#pragma once
// The model behind the batch rename window: the entries to rename (the active tab's selection),
// the rule being edited, the latest plan with its rows and steps, names typed by hand, the
// window's texts, the presets, and the start of the rename as one undoable job.
//
// Main thread only. Folder listings run on a worker, one folder after the other; every change
// plans again on a worker (a regular-expression search under a 2 s deadline on a thread of its
// own), and only the latest request's result is taken over. Observers hear of a property only
// when its value really changed. A completion handed to open, recheck, awaitPreviewSettled or
// start runs once on the main thread, and not at all once the store is gone.

#include "BatchRename/RenamePlan.h"
#include "BatchRename/RenamePlanner.h"
#include "BatchRename/RenameRule.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/Observable.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Paths/FileItem.h"
#include "FileKitCore/Uuid.h"
#include "FileOps/Engine/JobID.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace zorvik::filekitcore {
class FileSystem;
class MainQueue;
class WorkerPool;
}  // namespace zorvik::filekitcore

namespace zorvik::search {
class PendingMatches;
}

namespace zorvik::commands {

class RenamePresetStorage;
class WorkspaceStore;

class BatchRenameStore : public std::enable_shared_from_this<BatchRenameStore> {
public:
    enum class Change : std::uint8_t {
        inputs,
        rule,
        rows,
        steps,
        canStart,
        validationError,
        hint,
        summary,
        spansSeveralFolders,
        commonRoot,
        unreadableFolders,
        isPreviewPending,
        manualNames,
    };

    // The result of one preview computation.
    struct PreviewOutcome {
        struct TooSlow {
            bool operator==(const TooSlow&) const = default;
        };
        std::variant<batchrename::RenamePlan, batchrename::RuleError, TooSlow> value;
        bool operator==(const PreviewOutcome&) const = default;
    };

    // The planner's signature; the planner itself by default.
    using Planning = std::function<batchrename::RenamePlan(
        const std::vector<batchrename::RenameInput>&, const batchrename::CompiledRule&,
        const batchrename::RenamePlanner::ManualNames&, const batchrename::RenamePlanner::Folders&,
        const std::function<std::string()>& intermediateName, const std::function<bool()>& isCancelled)>;
    using IntermediateNames = std::function<std::string()>;
    using ManualNames = batchrename::RenamePlanner::ManualNames;
    using Folders = batchrename::RenamePlanner::Folders;

    struct Config {
        std::shared_ptr<WorkspaceStore> workspace;  // held for the store's life
        std::shared_ptr<filekitcore::FileSystem> fileSystem;
        RenamePresetStorage* presets = nullptr;  // must outlive the store
        // The workspace's own queue and workers when left unset.
        filekitcore::MainQueue* main = nullptr;
        filekitcore::WorkerPool* workers = nullptr;
        // The debounce and the regular-expression deadline run on it; the continuous clock when unset.
        filekitcore::Clock* previewClock = nullptr;
        // The process-wide gate when unset.
        std::shared_ptr<search::PendingMatches> previewPending;
        Planning previewPlanning;  // the planner when unset
        std::size_t debounceThreshold = 1000;
        filekitcore::ClockDuration debounceInterval = std::chrono::milliseconds(100);
    };

    static constexpr std::string_view lastPresetName = "__last";

    static std::shared_ptr<BatchRenameStore> make(Config config);
    ~BatchRenameStore();
    BatchRenameStore(const BatchRenameStore&) = delete;
    BatchRenameStore& operator=(const BatchRenameStore&) = delete;

    // One gate for every store of the process: at most four abandoned regular-expression plans.
    static const std::shared_ptr<search::PendingMatches>& sharedPreviewPending();
    static batchrename::RenamePlan defaultPreviewPlanning(const std::vector<batchrename::RenameInput>& inputs,
                                                          const batchrename::CompiledRule& rule,
                                                          const ManualNames& manualNames, const Folders& folders,
                                                          const IntermediateNames& intermediateName,
                                                          const std::function<bool()>& isCancelled);

    // --- Observed state ------------------------------------------------------------------------
    filekitcore::Subscription observe(std::function<void(Change)> handler) {
        return changes_.subscribe(std::move(handler));
    }
    const std::vector<batchrename::RenameInput>& inputs() const { return inputs_; }
    const batchrename::RenameRule& rule() const { return rule_; }
    const std::vector<batchrename::RenamePlan::Row>& rows() const { return rows_; }
    const std::vector<batchrename::RenamePlan::Step>& steps() const { return steps_; }
    bool canStart() const { return canStart_; }
    const std::optional<std::string>& validationError() const { return validationError_; }
    const std::optional<std::string>& hint() const { return hint_; }
    const std::string& summary() const { return summary_; }
    bool spansSeveralFolders() const { return spansSeveralFolders_; }
    const std::optional<filekitcore::FSPath>& commonRoot() const { return commonRoot_; }
    const std::vector<filekitcore::FSPath>& unreadableFolders() const { return unreadableFolders_; }
    bool isPreviewPending() const { return isPreviewPending_; }
    const ManualNames& manualNames() const { return manualNames_; }

    // --- Other state ---------------------------------------------------------------------------
    const Folders& folders() const { return folders_; }
    std::uint64_t intermediateSeed() const { return intermediateSeed_; }
    bool isStarting() const { return isStarting_; }
    const std::optional<filekitcore::Uuid>& originTab() const { return originTab_; }
    std::uint64_t previewGeneration() const { return previewGeneration_; }

    // --- Opening and listing -------------------------------------------------------------------
    // Takes the active tab's selection as inputs, loads the last started rule, lists the folders
    // and computes the first preview; `done` once that preview has settled. Refuses nothing.
    void open(std::function<void()> done);
    // Lists the folders again, recomputes and calls `done` once the preview has settled.
    void recheck(std::function<void()> done);
    // The folder column's text for a row: its folder below the common root, "" at the root.
    std::string relativeFolder(const batchrename::RenamePlan::Row& row) const;
    static std::optional<filekitcore::FSPath> commonPrefix(const std::vector<filekitcore::FSPath>& folders);

    // --- Preview -------------------------------------------------------------------------------
    // `done` at once when nothing is pending, else once a result of the latest run is taken over.
    void awaitPreviewSettled(std::function<void()> done);
    static IntermediateNames intermediateNames(std::uint64_t seed);
    // Compiles the rule and plans; none when cancelled. Blocks; any thread.
    // The inputs and folder names are shared, not copied, with a computation that outlives the call.
    static std::optional<PreviewOutcome> planned(const std::shared_ptr<const std::vector<batchrename::RenameInput>>& inputs,
                                                 const batchrename::RenameRule& rule, const ManualNames& manualNames,
                                                 const std::shared_ptr<const Folders>& folders,
                                                 const IntermediateNames& intermediateName,
                                                 filekitcore::ClockDuration timeout, filekitcore::Clock& clock,
                                                 const std::shared_ptr<search::PendingMatches>& pending,
                                                 const Planning& planning);
    static std::string message(const batchrename::RuleError& error);
    static std::string entriesText(std::size_t count);
    static std::string changingText(std::size_t count);
    static std::string conflictsText(std::size_t count);
    static std::string summaryText(const batchrename::RenamePlan& plan);
    static const std::string& tooSlowText();
    static const std::string& manualNamesDiscardedText();

    // --- Rule, typed names, presets ------------------------------------------------------------
    // Runs the change hook: a different rule (outside open) drops typed names and recomputes.
    void setRule(batchrename::RenameRule rule);
    // An empty name clears the entry's typed name.
    void setManualName(const std::string& name, const filekitcore::FSPath& path);
    void reset();
    std::vector<std::string> presetNames() const;
    static bool isReservedPresetName(std::string_view name) { return name == lastPresetName; }
    void savePreset(const std::string& name);
    void loadPreset(const std::string& name);
    void deletePreset(const std::string& name);

    // --- Starting ------------------------------------------------------------------------------
    // Checks against the disk again and submits the plan's steps as one rename job; the job's id,
    // or none when nothing was started.
    void start(std::function<void(std::optional<fileops::JobID>)> done);

private:
    explicit BatchRenameStore(Config config);

    template <class T>
    void set(T& field, T value, Change change);

    void recompute();
    void absorb(PreviewOutcome outcome, std::uint64_t run);
    void settlePreview();
    void cancelPreviewTask();
    std::vector<filekitcore::FSPath> affectedFolders() const;
    void updateFolderGeometry();
    void relistFolders(std::function<void()> done);
    std::optional<std::string> folderErrorMessage() const;
    std::optional<std::string> hintMessage(bool hasIncompleteFolder) const;
    void store(const batchrename::RenameRule& rule, const std::string& name);
    void continueStart(std::function<void(std::optional<fileops::JobID>)> finish);

    std::shared_ptr<WorkspaceStore> workspace_;
    std::shared_ptr<filekitcore::FileSystem> fileSystem_;
    RenamePresetStorage* presets_;
    filekitcore::MainQueue* main_;
    filekitcore::WorkerPool* workers_;
    filekitcore::Clock* previewClock_;
    std::shared_ptr<search::PendingMatches> previewPending_;
    Planning previewPlanning_;
    std::size_t debounceThreshold_;
    filekitcore::ClockDuration debounceInterval_;
    // Stopped when the store goes: ends its listings and previews.
    filekitcore::TaskContext lifetime_ = filekitcore::TaskContext::makeRoot();

    std::vector<batchrename::RenameInput> inputs_;
    batchrename::RenameRule rule_;
    std::vector<batchrename::RenamePlan::Row> rows_;
    std::vector<batchrename::RenamePlan::Step> steps_;
    bool canStart_ = false;
    std::optional<std::string> validationError_;
    std::optional<std::string> hint_;
    std::string summary_;
    bool spansSeveralFolders_ = false;
    std::optional<filekitcore::FSPath> commonRoot_;
    std::vector<filekitcore::FSPath> unreadableFolders_;
    bool isPreviewPending_ = false;
    ManualNames manualNames_;

    Folders folders_;
    // What the previews read, shared with their tasks: copied from `inputs_` and `folders_` once
    // after each of them changes, not once per preview.
    std::shared_ptr<const std::vector<batchrename::RenameInput>> previewInputs_;
    std::shared_ptr<const Folders> previewFolders_;
    std::unordered_map<filekitcore::FSPath::SpellingKey, filekitcore::FileItem> items_;
    std::uint64_t intermediateSeed_ = 0;
    bool manualNamesWereDiscarded_ = false;
    bool isLoading_ = false;
    bool isStarting_ = false;
    std::optional<filekitcore::Uuid> originTab_;
    std::optional<filekitcore::TaskContext> previewTask_;
    std::uint64_t previewGeneration_ = 0;
    std::vector<std::function<void()>> previewWaiters_;

    filekitcore::Observable<Change> changes_;
};

}  // namespace zorvik::commands
