#pragma once
// Internal to the workspace store's own file work (new entries, renaming, undo): the worker hop
// and the context that work runs in.

#include "Commands/Jobs/RunnerTasks.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileOps/Leftovers/LeftoverScope.h"

namespace zorvik::commands {

// Remote requests go in the job lane; temporary entries are recorded in the services' ledger
// without a job, or nowhere without a ledger.
inline filekitcore::TaskContext WorkspaceStore::fileWorkContext() const {
    auto context = runner_detail::jobContext();
    return services_.leftovers ? fileops::LeftoverScope{services_.leftovers, nullptr, std::nullopt}.boundIn(context)
                               : context.withoutValue<fileops::LeftoverScope>();
}

template <class Work, class Then>
void WorkspaceStore::offMain(Work work, Then then) {
    RunnerEnvironment env{weak_from_this(), main_, workers_};
    runner_detail::offMain(env, fileWorkContext(), std::move(work),
                           [then = std::move(then)](RunnerWorkspace& store, auto result) mutable {
                               then(static_cast<WorkspaceStore&>(store), std::move(result));
                           });
}

}  // namespace zorvik::commands
