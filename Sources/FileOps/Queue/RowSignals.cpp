#include "FileOps/Queue/RowSignals.h"

namespace zorvik::fileops {

RowSignals::RowSignals(const filekitcore::Clock& clock) : clock_(clock) { state_.lastSignal = clock_.now(); }

bool RowSignals::answer(const filekitcore::CopyProgress& progress) {
    std::lock_guard lock(lock_);
    if (!progress.isPoll) {
        state_.lastSignal = clock_.now();
        state_.inFlight = progress.bytesCopied;
    }
    return !state_.cancelled;
}

void RowSignals::cancel() {
    std::lock_guard lock(lock_);
    state_.cancelled = true;
}

RowSignals::State RowSignals::state() const {
    std::lock_guard lock(lock_);
    return state_;
}

}  // namespace zorvik::fileops
