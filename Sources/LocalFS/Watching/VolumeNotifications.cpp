#include "LocalFS/Watching/VolumeNotifications.h"

#include "FileKitCore/Concurrency/MainQueue.h"
#include "LocalFS/Watching/MountTableMonitor.h"

#include <map>

namespace zorvik::localfs {

struct MountTableVolumeNotifications::State {
    filekitcore::MainQueue* mainQueue = nullptr;
    std::map<std::uint64_t, Handler> handlers;  // main thread only
    std::uint64_t nextID = 1;
    MountTableMonitor::Subscription monitor;
};

MountTableVolumeNotifications::MountTableVolumeNotifications(filekitcore::MainQueue& mainQueue)
    : state_(std::make_shared<State>()) {
    state_->mainQueue = &mainQueue;
}

MountTableVolumeNotifications::~MountTableVolumeNotifications() { state_->monitor.reset(); }

filekitcore::Subscription MountTableVolumeNotifications::observe(Handler handler) {
    const std::uint64_t id = state_->nextID++;
    state_->handlers.emplace(id, std::move(handler));
    if (state_->handlers.size() == 1) {
        std::weak_ptr<State> weak = state_;
        filekitcore::MainQueue* queue = state_->mainQueue;
        state_->monitor = MountTableMonitor::shared().subscribe([weak, queue](const std::vector<std::string>& points) {
            queue->post([weak, points] {
                auto state = weak.lock();
                if (!state) return;
                // A handler may end its own subscription: walk a copy of the ids.
                std::vector<std::uint64_t> ids;
                for (const auto& [key, value] : state->handlers) ids.push_back(key);
                for (std::uint64_t key : ids) {
                    auto it = state->handlers.find(key);
                    if (it != state->handlers.end()) {
                        Handler run = it->second;
                        run(points);
                    }
                }
            });
        });
    }
    std::weak_ptr<State> weak = state_;
    return filekitcore::Subscription([weak, id] {
        auto state = weak.lock();
        if (!state) return;
        state->handlers.erase(id);
        if (state->handlers.empty()) state->monitor.reset();
    });
}

}  // namespace zorvik::localfs
