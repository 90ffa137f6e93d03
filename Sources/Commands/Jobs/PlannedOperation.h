#pragma once
// What passes between planning and submission: a finished plan ready for the queue, the outcome
// of planning a request, the outcome of retrying failed rows and the runner's own error.

#include "Commands/DialogRequests.h"
#include "FileKitCore/AnyError.h"
#include "FileKitCore/Operations/UndoTier.h"
#include "FileOps/Engine/JobID.h"
#include "FileOps/Planning/OperationPlan.h"
#include "FileOps/Undo/UndoPlanner.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zorvik::fileops {
class ArchiveRowExecutor;
class ZipPackRowExecutor;
}  // namespace zorvik::fileops

namespace zorvik::commands {

struct PlannedOperation {
    fileops::OperationPlan plan;
    fileops::OperationKind kind = fileops::OperationKind::copy;
    std::vector<filekitcore::FSPath> sources;  // as planned, in the order given
    filekitcore::FSPath targetParent;
    filekitcore::UndoTier tier = filekitcore::UndoTier::none;
    fileops::UndoPolicy undoPolicy = fileops::UndoPolicy::capture();
    // The maker may set these before submission.
    int affectedFolderCount = 1;                   // folders a batch rename works in
    std::optional<std::string> title;              // none: submission composes one
    std::vector<filekitcore::FSPath> extraTouched;  // folders changed beyond target and sources' folders
    std::shared_ptr<fileops::ArchiveRowExecutor> archive;  // copies out of archives
    std::shared_ptr<fileops::ZipPackRowExecutor> zipPack;  // packing into a new ZIP archive
    std::optional<std::int64_t> spaceNeed;         // bytes to book on the target volume while the job runs
};

struct PlanOutcome {
    struct Cancelled {
        bool operator==(const Cancelled&) const = default;
    };
    std::variant<PlannedOperation, PresentedError, Cancelled> value;

    static PlanOutcome planned(PlannedOperation operation) { return {std::move(operation)}; }
    static PlanOutcome failed(PresentedError error) { return {std::move(error)}; }
    static PlanOutcome cancelled() { return {Cancelled{}}; }

    const PlannedOperation* plannedOperation() const { return std::get_if<PlannedOperation>(&value); }
    PlannedOperation* plannedOperation() { return std::get_if<PlannedOperation>(&value); }
    const PresentedError* failure() const { return std::get_if<PresentedError>(&value); }
    bool isCancelled() const { return std::holds_alternative<Cancelled>(value); }
};

// Planning either ends in an outcome or fails with an error the caller passes on.
using PlanResult = std::expected<PlanOutcome, filekitcore::AnyError>;

// Planning gave up: the conflict sheet still had questions after the last allowed round.
struct OperationRunnerError final : filekitcore::ErrorOf<OperationRunnerError> {
    fileops::OperationKind kind;

    static OperationRunnerError tooManyRounds(fileops::OperationKind k) { return OperationRunnerError{k}; }
    std::string describe() const override { return "planning needed too many rounds"; }
    bool operator==(const OperationRunnerError&) const = default;

private:
    explicit OperationRunnerError(fileops::OperationKind k) : kind(k) {}
};

// The result of retrying the failed rows of an ended job.
struct RetryOutcome {
    enum class Kind : std::uint8_t { submitted, cancelled, nothing, refusedWriteProtected };
    Kind kind = Kind::nothing;
    std::vector<fileops::JobID> jobs;  // submitted only, in the order of submission

    static RetryOutcome submitted(std::vector<fileops::JobID> ids) { return {Kind::submitted, std::move(ids)}; }
    static RetryOutcome cancelled() { return {Kind::cancelled, {}}; }
    static RetryOutcome nothing() { return {Kind::nothing, {}}; }
    static RetryOutcome refusedWriteProtected() { return {Kind::refusedWriteProtected, {}}; }
    bool operator==(const RetryOutcome&) const = default;
};

}  // namespace zorvik::commands
