#pragma once
// The submitting half of the operation runner: a planned operation becomes a queue job that the
// window's tracker follows, with its space booking held until it ends; the copy and move
// commands plan, submit and report in one call, refused while the same transfer is in flight;
// several operations go in as one group or not at all; a server or archive file is copied whole
// for viewing.
//
// Main thread only. Every `done` runs once on the main thread, and not at all once the store is gone.

#include "Commands/Jobs/PlannedOperation.h"
#include "Commands/Jobs/PlanningRounds.h"
#include "Commands/Jobs/RunnerWorkspace.h"
#include "Commands/Jobs/TrackedJob.h"
#include "Commands/PaneSide.h"
#include "Commands/Workspace/SpaceBook.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Uuid.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zorvik::filekitcore {
class FileSystem;
}

namespace zorvik::commands {

namespace OperationRunner {

// What a submitted job keeps reserved until it ends: a free-space booking on its target volume
// and claims on the view-copy cache's stage folders of the archives it reads.
struct JobHolds {
    std::optional<SpaceToken> booking;
    std::vector<filekitcore::Uuid> stageOwners;
    std::shared_ptr<SpaceBook> book;
    std::shared_ptr<RemoteViewCache> cache;

    bool isEmpty() const { return !booking && stageOwners.empty(); }
    // Gives the booking back, then the stage claims in claiming order.
    void release() const;
};

// The row of a request in the queue list while it is planned: the job's title, the entries read
// so far and a cancel that stops the planning. It leaves the list when planning ends; a planned
// job has its own row by then.
class PlanningRow {
public:
    static std::shared_ptr<PlanningRow> show(const RunnerEnvironment& env, RunnerWorkspace& store, std::string title);

    // The environment to plan the request in: its planning stops when the row is cancelled.
    const RunnerEnvironment& environment() const { return env_; }
    // Takes the row out of the list; later calls do nothing.
    void end();

    PlanningRow(RunnerEnvironment env, filekitcore::Uuid id) : env_(std::move(env)), id_(id) {}

private:
    RunnerEnvironment env_;
    filekitcore::Uuid id_;
    bool ended_ = false;
};

using JobDone = std::function<void(std::optional<fileops::JobID>)>;
using Submitter = std::function<void(PlannedOperation, JobDone)>;  // the operation is the submitter's

// None while the store quits (also when it began to quit while the holds were taken).
void submit(const RunnerEnvironment& env, PlannedOperation operation, std::optional<JobGroup> group, JobDone done);

// What the copy and move commands run: refuses a transfer already planned or running ("Dieser
// Auftrag läuft bereits."), else plans, submits and shows a failed plan's error. `done` carries
// the errors planning passes on, after the registry and the planning status are cleaned up.
void planSubmitAndReport(const RunnerEnvironment& env, fileops::OperationKind kind,
                         std::vector<filekitcore::FSPath> sources, filekitcore::FSPath targetParent,
                         ListedIdentities listed, std::function<void(std::expected<void, filekitcore::AnyError>)> done);

// A drag and drop between the panes: refused by the gate when the target tab, or for a move the
// tab the drag came from, is write-protected or shows an archive; otherwise planSubmitAndReport.
void planAndSubmitDrop(const RunnerEnvironment& env, std::vector<filekitcore::FSPath> sources,
                       filekitcore::FSPath targetParent, bool move, std::optional<PaneSide> sourceSide,
                       PaneSide targetSide, std::function<void(std::expected<void, filekitcore::AnyError>)> done);

// Plans with the given decisions and submits; a failed plan's error is shown.
void planAndSubmit(const RunnerEnvironment& env, fileops::OperationKind kind, std::vector<filekitcore::FSPath> sources,
                   filekitcore::FSPath targetParent, Decisions decisions, bool reportsReadFailures,
                   std::function<void(std::expected<std::optional<fileops::JobID>, filekitcore::AnyError>)> done);

// Submits in order; when one is refused, cancels those this call submitted and answers nothing.
void submitAll(const RunnerEnvironment& env, std::vector<PlannedOperation> operations, JobGroup group,
               Submitter submitting, std::function<void(std::vector<fileops::JobID>)> done);

// Splits elements by their folder, folders in the order of first appearance; elements without
// a folder are left out.
template <class T, class Parent>
std::vector<std::pair<filekitcore::FSPath, std::vector<T>>> groupedByParent(const std::vector<T>& elements,
                                                                           Parent parent) {
    std::vector<std::pair<filekitcore::FSPath, std::vector<T>>> groups;
    std::unordered_map<filekitcore::FSPath, std::size_t> index;
    for (const auto& element : elements) {
        std::optional<filekitcore::FSPath> folder = parent(element);
        if (!folder) continue;
        auto [it, added] = index.try_emplace(*folder, groups.size());
        if (added) groups.emplace_back(*folder, std::vector<T>{});
        groups[it->second].second.push_back(element);
    }
    return groups;
}

// Copies one server or archive file whole to `destination`, ahead of waiting jobs and without
// undo; none while quitting, when the source cannot be read or is not a regular file.
void submitForViewing(const RunnerEnvironment& env, filekitcore::FSPath source, filekitcore::FSPath destination,
                      JobDone done);

// The bytes the plan writes without the rows execution will clone. Blocks.
std::int64_t transferredBytes(const fileops::OperationPlan& plan, filekitcore::FileSystem& fs);

}  // namespace OperationRunner
}  // namespace zorvik::commands
