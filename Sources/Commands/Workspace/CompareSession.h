#pragma once
// The record of the one folder comparison a window has open: the comparison tab of each pane,
// the tab each pane showed before, the pass that runs and its activity, and how deep the
// comparison is inside tab changes of its own. Main thread only.

#include "Commands/PaneSide.h"
#include "FileKitCore/Uuid.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace zorvik::commands {

// The pending end of one comparison pass: finished once the store's start() has completed.
class CompareRunTask {
public:
    bool isFinished() const { return finished_; }
    // `done` runs at once when the pass has ended, else when it ends, in arrival order.
    void await(std::function<void()> done) {
        if (finished_) return done();
        waiters_.push_back(std::move(done));
    }
    void finish() {
        finished_ = true;
        for (auto& waiter : std::exchange(waiters_, {})) waiter();
    }

private:
    bool finished_ = false;
    std::vector<std::function<void()>> waiters_;
};

struct CompareSession {
    std::map<PaneSide, filekitcore::Uuid> tabs;         // the comparison tab of each pane
    std::map<PaneSide, filekitcore::Uuid> previousTab;  // the tab each pane showed when it began
    std::shared_ptr<CompareRunTask> runTask;            // the current pass
    std::optional<filekitcore::Uuid> activity;          // the job tracker's activity of that pass
    // Tab changes the comparison makes itself are under way while above 0; the panes' observers
    // then leave it alone.
    std::int64_t transitions = 0;

    std::optional<filekitcore::Uuid> tab(PaneSide side) const { return find(tabs, side); }
    std::optional<filekitcore::Uuid> previous(PaneSide side) const { return find(previousTab, side); }

private:
    static std::optional<filekitcore::Uuid> find(const std::map<PaneSide, filekitcore::Uuid>& ids, PaneSide side) {
        auto it = ids.find(side);
        return it == ids.end() ? std::nullopt : std::optional(it->second);
    }
};

// Raises the session's transition count for its own life, restored on every way out; a session
// that ended meanwhile has nothing to restore.
class CompareTransition {
public:
    explicit CompareTransition(std::optional<CompareSession>& session) : session_(session) {
        if (session_) ++session_->transitions;
    }
    ~CompareTransition() {
        if (session_) --session_->transitions;
    }
    CompareTransition(const CompareTransition&) = delete;
    CompareTransition& operator=(const CompareTransition&) = delete;

private:
    std::optional<CompareSession>& session_;
};

}  // namespace zorvik::commands
