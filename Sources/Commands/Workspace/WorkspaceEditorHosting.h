#pragma once
// Internal to the workspace store's editor hosting: the steps that must not overlap (leave
// questions, restores of crash copies, re-comparisons of merged rows) and the merged rows.

#include "Commands/Workspace/WorkspaceStore.h"

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace zorvik::commands {

// Asynchronous steps that run one after another: a step starts once the step before it has
// called its `next`. Main thread only.
class StepChain {
public:
    using Step = std::function<void(std::function<void()> next)>;

    StepChain() = default;
    StepChain(const StepChain&) = delete;
    StepChain& operator=(const StepChain&) = delete;
    ~StepChain() { *alive_ = false; }

    void then(Step step) {
        waiting_.push_back(std::move(step));
        if (!running_) runNext();
    }
    bool isIdle() const { return !running_; }

private:
    void runNext() {
        if (waiting_.empty()) {
            running_ = false;
            return;
        }
        running_ = true;
        Step step = std::move(waiting_.front());
        waiting_.pop_front();
        auto called = std::make_shared<bool>(false);
        step([this, alive = alive_, called] {
            if (!*alive || *called) return;
            *called = true;
            runNext();
        });
    }

    std::deque<Step> waiting_;
    bool running_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

struct WorkspaceStore::EditorHosting {
    bool leaveInProgress = false;
    StepChain restores;
    // Rows whose files were opened in the editor, compared again once it ends.
    std::vector<CompareRowID> mergeReturnRows;
    StepChain mergeReturns;
};

// The path of the pane's cursor entry: the hit's path in a result list, else the folder's entry.
std::optional<filekitcore::FSPath> cursorEntryPath(const PaneStore& pane);

}  // namespace zorvik::commands
