#include "NetShares/MountEvents.h"

#include "FileKitCore/Concurrency/MainQueue.h"
#include "LocalFS/MountTableMonitor.h"
#include "VolumeTopology/MountTable.h"

#include <gio/gio.h>

#include <atomic>
#include <set>

namespace zorvik::netshares {

namespace {

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

struct MountEvents::State : std::enable_shared_from_this<MountEvents::State> {
    filekitcore::MainQueue& mainQueue;
    Listener listener;  // main thread only
    std::atomic<bool> live{true};
    localfs::MountTableMonitor::Subscription subscription;
    GVolumeMonitor* monitor = nullptr;
    gulong handler = 0;

    State(filekitcore::MainQueue& queue, Listener l) : mainQueue(queue), listener(std::move(l)) {}

    void deliver(std::string mountPoint) {
        mainQueue.post([weak = weak_from_this(), point = withoutTrailingSlashes(std::move(mountPoint))] {
            const auto self = weak.lock();
            if (self && self->live.load() && self->listener) self->listener(point);
        });
    }

    static void mountRemoved(GVolumeMonitor*, GMount* mount, gpointer data) {
        auto* state = static_cast<State*>(data);
        GFile* root = g_mount_get_root(mount);
        char* path = g_file_get_path(root);
        g_object_unref(root);
        if (!path) return;
        state->deliver(path);
        g_free(path);
    }
};

MountEvents::MountEvents(filekitcore::MainQueue& mainQueue, Listener listener)
    : state_(std::make_shared<State>(mainQueue, std::move(listener))) {
    std::weak_ptr<State> weak = state_;
    state_->subscription = localfs::MountTableMonitor::shared().subscribe([weak](const std::vector<std::string>& changed) {
        const auto self = weak.lock();
        if (!self) return;
        // The points that came or went: those no longer in the table went.
        std::set<std::string> present;
        if (const auto text = volumetopology::readMountTable()) {
            for (const auto& mount : localfs::MountTableMonitor::parse(*text)) present.insert(mount.mountPoint);
        }
        for (const auto& point : changed) {
            if (!present.contains(point)) self->deliver(point);
        }
    });
}

MountEvents::~MountEvents() {
    state_->live.store(false);
    state_->subscription.reset();
    if (state_->monitor) {
        g_signal_handler_disconnect(state_->monitor, state_->handler);
        g_object_unref(state_->monitor);
    }
}

void MountEvents::watchVolumeMonitor() {
    if (state_->monitor) return;
    state_->monitor = g_volume_monitor_get();
    state_->handler = g_signal_connect(state_->monitor, "mount-removed", G_CALLBACK(State::mountRemoved), state_.get());
}

}  // namespace zorvik::netshares
