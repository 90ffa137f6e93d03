#pragma once
// One eject that waits for the local shell to leave its volume: resumed exactly once, by the
// shell's report that it left (or can no longer leave) or by the deadline, whichever comes first.
// Main thread only.

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/MainQueueDelay.h"
#include "FileKitCore/Paths/FSPath.h"

#include <functional>

namespace zorvik::filekitcore {
class MainQueue;
}

namespace zorvik::paneui {

class TerminalEjectWaiter {
public:
    explicit TerminalEjectWaiter(filekitcore::FSPath mountPoint) : mountPoint_(std::move(mountPoint)) {}
    // A waiter that goes unfinished (its controller went) resumes as abandoned.
    ~TerminalEjectWaiter();
    TerminalEjectWaiter(const TerminalEjectWaiter&) = delete;
    TerminalEjectWaiter& operator=(const TerminalEjectWaiter&) = delete;

    const filekitcore::FSPath& mountPoint() const { return mountPoint_; }
    bool finished() const { return finished_; }

    // `resume` runs once finish() is called or `limit` passed on `clock`, with false; at once
    // when the waiter has finished already. It may drop the waiter.
    void wait(filekitcore::Clock& clock, filekitcore::ClockDuration limit, filekitcore::MainQueue& main,
              std::function<void(bool abandoned)> resume);
    // Ends the wait; nothing the second time.
    void finish();

private:
    filekitcore::FSPath mountPoint_;
    void end(bool abandoned);

    std::function<void(bool abandoned)> resume_;
    filekitcore::MainQueueDelay::Handle deadline_;
    bool finished_ = false;
};

}  // namespace zorvik::paneui
