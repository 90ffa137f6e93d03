#pragma once
// The signal cell of one running row: the only state a row's task shares with the queue. The
// row reports progress through answer() and learns there whether it may go on; the queue marks
// it cancelled and reads when it last gave a sign of life and how many bytes it has copied.

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Operations/Writing.h"

#include <cstdint>
#include <mutex>

namespace zorvik::fileops {

class RowSignals {
public:
    struct State {
        bool cancelled = false;
        filekitcore::ClockInstant lastSignal;  // the last real progress report, or the start
        std::int64_t inFlight = 0;             // bytes the row reported as copied so far
    };

    // `clock` must outlive the cell; the start counts as the first sign of life.
    explicit RowSignals(const filekitcore::Clock& clock);

    // The row's progress callback: a report that is not a poll is a sign of life and sets the
    // bytes in flight. Whether the row may go on.
    bool answer(const filekitcore::CopyProgress& progress);
    void cancel();
    State state() const;

private:
    const filekitcore::Clock& clock_;
    mutable std::mutex lock_;
    State state_;
};

}  // namespace zorvik::fileops
