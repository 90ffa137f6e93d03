#include "LocalFS/Watching/WatchHandle.h"

namespace zorvik::localfs {

bool WatchHandle::add(Stop stop) {
    {
        std::lock_guard lock(mutex_);
        if (!terminated_) {
            stops_.push_back(std::move(stop));
            return true;
        }
    }
    stop();
    return false;
}

void WatchHandle::terminate() {
    std::vector<Stop> stops;
    {
        std::lock_guard lock(mutex_);
        terminated_ = true;
        stops.swap(stops_);
    }
    for (auto& stop : stops) stop();
}

bool WatchHandle::isTerminated() const {
    std::lock_guard lock(mutex_);
    return terminated_;
}

}  // namespace zorvik::localfs
