#pragma once
// What the sheet presenter consults of the window it serves: the operation defaults for the
// conflict sheet, and for the end-of-job summary the job's title and journal, the undo stack's
// newest record, the undo of a job and the retry of its failed rows. Main thread only.

#include "Commands/Jobs/PlannedOperation.h"
#include "Commands/Jobs/RunnerWorkspace.h"
#include "Commands/OperationDefaults.h"
#include "FileKitCore/AnyError.h"
#include "FileOps/Engine/JobID.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zorvik::fileops {
struct Journal;
}

namespace zorvik::commands {
class WorkspaceStore;
enum class JobUndoOutcome : std::uint8_t;
}  // namespace zorvik::commands

namespace zorvik::appshell {

class SheetWorkspace {
public:
    using RetryAnswer = std::expected<commands::RetryOutcome, filekitcore::AnyError>;

    virtual ~SheetWorkspace() = default;

    virtual commands::OperationDefaults defaults() const = 0;
    // The title of the first tracked job with that id; none once the tracker no longer lists it.
    virtual std::optional<std::string> jobTitle(fileops::JobID job) const = 0;
    // The job's journal while the queue knows the job (shared once the job has ended).
    virtual std::shared_ptr<const fileops::Journal> journal(fileops::JobID job) const = 0;
    // The undo stack has a newest record and it holds the job.
    virtual bool newestUndoHolds(fileops::JobID job) const = 0;
    virtual void undo(fileops::JobID job, std::function<void(commands::JobUndoOutcome)> done) = 0;
    virtual void retryFailed(fileops::JobID job, std::function<void(RetryAnswer)> done) = 0;
};

// The presenter's view of a window's workspace store.
class StoreSheetWorkspace final : public SheetWorkspace {
public:
    // The undo of one job, as the store runs it.
    using UndoJob = std::function<void(commands::WorkspaceStore&, fileops::JobID,
                                       std::function<void(commands::JobUndoOutcome)>)>;

    // `undoJob` reaches the store's undo of a job; without it no summary offers an undo.
    StoreSheetWorkspace(std::weak_ptr<commands::WorkspaceStore> store, commands::RunnerEnvironment runner,
                        UndoJob undoJob);

    commands::OperationDefaults defaults() const override;
    std::optional<std::string> jobTitle(fileops::JobID job) const override;
    std::shared_ptr<const fileops::Journal> journal(fileops::JobID job) const override;
    bool newestUndoHolds(fileops::JobID job) const override;
    void undo(fileops::JobID job, std::function<void(commands::JobUndoOutcome)> done) override;
    void retryFailed(fileops::JobID job, std::function<void(RetryAnswer)> done) override;

private:
    std::weak_ptr<commands::WorkspaceStore> store_;
    commands::RunnerEnvironment runner_;
    UndoJob undoJob_;
};

}  // namespace zorvik::appshell
