// The status line of the workspace: posting, expiry on the store's clock, the planning message,
// stale listings and shutdown.

#include "Commands/Localization.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"

namespace zorvik::commands {

// The one pending expiry: the message it removes and the stop that cancels it.
struct WorkspaceStore::Expiry {
    TransientStatus status;
    std::stop_source stop;
};

TransientStatus WorkspaceStore::planningStatus() {
    return {localized(LocalizationValue("Plane …")), false, planningDuration};
}
TransientStatus WorkspaceStore::duplicateTransferStatus() {
    return {localized(LocalizationValue("Dieser Auftrag läuft bereits.")), false, TransientStatus::defaultDuration};
}
TransientStatus WorkspaceStore::staleListingStatus() {
    return {localized(LocalizationValue("Liste veraltet, neu gelesen.")), true, TransientStatus::defaultDuration};
}
TransientStatus WorkspaceStore::marksNotRestoredStatus() {
    return {localized(LocalizationValue("Markierung nicht wiederhergestellt")), true, TransientStatus::defaultDuration};
}

void WorkspaceStore::setTransientStatus(std::optional<TransientStatus> status) {
    assign(transientStatus_, std::move(status), Change::transientStatus);
}

void WorkspaceStore::cancelExpiry() {
    if (!expiry_) return;
    expiry_->stop.request_stop();
    expiry_.reset();
}

void WorkspaceStore::post(const TransientStatus& status) {
    if (isShuttingDown_) return;
    cancelExpiry();
    setTransientStatus(status);

    auto expiry = std::make_shared<Expiry>();
    expiry->status = status;
    expiry_ = expiry;
    // The deadline is taken now, so that a waiter that starts late still ends on time.
    const auto deadline = clock_->now() + status.duration;
    std::weak_ptr<WorkspaceStore> weak = weak_from_this();
    waiters_->submit([weak, expiry, deadline, clock = clock_, main = main_] {
        if (!clock->sleepUntil(deadline, expiry->stop.get_token())) return;
        main->post([weak, expiry] {
            auto self = weak.lock();
            if (!self || expiry->stop.stop_requested()) return;
            if (self->expiry_ == expiry) self->expiry_.reset();
            if (self->isShuttingDown_) return;
            if (self->transientStatus_ == expiry->status) self->setTransientStatus(std::nullopt);
        });
    });
}

void WorkspaceStore::beginPlanning() {
    ++planningCount_;
    if (transientStatus_ != planningStatus()) post(planningStatus());
}

void WorkspaceStore::endPlanning() {
    planningCount_ = std::max<std::int64_t>(planningCount_ - 1, 0);
    if (planningCount_ > 0) return;
    if (transientStatus_ == planningStatus()) {
        cancelExpiry();
        setTransientStatus(std::nullopt);
    }
}

void WorkspaceStore::reportStaleListing() {
    post(staleListingStatus());
    for (auto* p : {left_.get(), right_.get()}) {
        if (!p->pane().marked.empty()) p->guardMarksThroughNextListing();
        p->refresh();
    }
}

void WorkspaceStore::beginShutdown() {
    isShuttingDown_ = true;
    cancelExpiry();
}

}  // namespace zorvik::commands
