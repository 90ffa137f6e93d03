#include "NetShares/MountEvents.h"

#include "FileKitCore/Concurrency/MainQueue.h"
#include "LocalFS/Watching/MountTableMonitor.h"
#include "NetShares/GioMountTable.h"
#include "VolumeTopology/MountTable.h"

#include <dirent.h>
#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <set>

namespace zorvik::netshares {

namespace {

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// True while the folder is an SMB share's folder of gvfs's FUSE root and that root still lists it,
// as the mount table (GioMountTable) reads it. gvfs's FUSE daemon learns of an unmount on its own
// and can drop the folder after the volume monitor has already told of the removal.
bool gvfsStillLists(const std::string& folder) {
    const auto slash = folder.rfind('/');
    if (slash == std::string::npos || slash == 0) return false;
    const std::string parent = folder.substr(0, slash);
    const std::string name = folder.substr(slash + 1);
    if (!GioMountTable::fromGvfsName(parent, name)) return false;
    DIR* dir = ::opendir(parent.c_str());
    if (!dir) return false;
    bool listed = false;
    while (const dirent* entry = ::readdir(dir)) {
        if (name == entry->d_name) {
            listed = true;
            break;
        }
    }
    ::closedir(dir);
    return listed;
}

// How long a removal waits for gvfs's FUSE root to drop the folder, and how often it looks.
constexpr auto fuseDropWait = std::chrono::seconds(10);
constexpr guint fuseDropPollMilliseconds = 10;

}  // namespace

struct MountEvents::State : std::enable_shared_from_this<MountEvents::State> {
    filekitcore::MainQueue& mainQueue;
    Listener listener;  // main thread only
    std::atomic<bool> live{true};
    localfs::MountTableMonitor::Subscription subscription;
    GVolumeMonitor* monitor = nullptr;
    gulong addedHandler = 0;
    gulong removedHandler = 0;

    State(filekitcore::MainQueue& queue, Listener l) : mainQueue(queue), listener(std::move(l)) {}

    void deliver(std::string mountPoint) {
        mainQueue.post([weak = weak_from_this(), point = withoutTrailingSlashes(std::move(mountPoint))] {
            const auto self = weak.lock();
            if (self && self->live.load() && self->listener) self->listener(point);
        });
    }

    // The folders of the mounts the monitor knows, taken while they are mounted: a mount that is
    // gone can no longer name its folder.
    std::map<GMount*, std::string> folders;

    static std::optional<std::string> folderOf(GMount* mount) {
        GFile* root = g_mount_get_root(mount);
        char* path = g_file_get_path(root);
        g_object_unref(root);
        if (!path) return std::nullopt;
        std::string folder(path);
        g_free(path);
        return folder;
    }

    void remember(GMount* mount) {
        if (auto folder = folderOf(mount)) folders[G_MOUNT(g_object_ref(mount))] = std::move(*folder);
    }

    void forgetAll() {
        for (auto& [mount, _] : folders) g_object_unref(mount);
        folders.clear();
    }

    static void mountAdded(GVolumeMonitor*, GMount* mount, gpointer data) { static_cast<State*>(data)->remember(mount); }

    // The removals waiting for gvfs's FUSE root to drop their folders: GLib timeout sources on the
    // main context, removed when the events end.
    std::set<guint> pendingDrops;

    struct PendingDrop {
        std::weak_ptr<State> state;
        std::string folder;
        std::chrono::steady_clock::time_point giveUp;
        guint source = 0;
    };

    // The removal goes to the listener once the mount table no longer shows the folder (at the
    // latest after fuseDropWait), so that a listener reading the table does not find it there.
    void deliverWhenUnlisted(std::string folder) {
        if (!gvfsStillLists(folder)) return deliver(std::move(folder));
        auto* pending = new PendingDrop{weak_from_this(), std::move(folder), std::chrono::steady_clock::now() + fuseDropWait};
        pending->source = g_timeout_add_full(G_PRIORITY_DEFAULT, fuseDropPollMilliseconds, &State::pollDrop, pending,
                                             [](gpointer p) { delete static_cast<PendingDrop*>(p); });
        pendingDrops.insert(pending->source);
    }

    static gboolean pollDrop(gpointer data) {
        auto* pending = static_cast<PendingDrop*>(data);
        const auto self = pending->state.lock();
        if (!self) return G_SOURCE_REMOVE;
        if (gvfsStillLists(pending->folder) && std::chrono::steady_clock::now() < pending->giveUp) return G_SOURCE_CONTINUE;
        self->pendingDrops.erase(pending->source);
        self->deliver(pending->folder);
        return G_SOURCE_REMOVE;
    }

    static void mountRemoved(GVolumeMonitor*, GMount* mount, gpointer data) {
        auto* state = static_cast<State*>(data);
        std::optional<std::string> folder;
        if (auto it = state->folders.find(mount); it != state->folders.end()) {
            folder = it->second;
            g_object_unref(it->first);
            state->folders.erase(it);
        } else {
            folder = folderOf(mount);
        }
        if (folder) state->deliverWhenUnlisted(*folder);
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
        g_signal_handler_disconnect(state_->monitor, state_->addedHandler);
        g_signal_handler_disconnect(state_->monitor, state_->removedHandler);
        state_->forgetAll();
        for (const guint source : state_->pendingDrops) g_source_remove(source);
        state_->pendingDrops.clear();
        g_object_unref(state_->monitor);
    }
}

void MountEvents::watchVolumeMonitor() {
    if (state_->monitor) return;
    state_->monitor = g_volume_monitor_get();
    GList* mounts = g_volume_monitor_get_mounts(state_->monitor);
    for (GList* item = mounts; item; item = item->next) {
        state_->remember(G_MOUNT(item->data));
        g_object_unref(item->data);
    }
    g_list_free(mounts);
    state_->addedHandler = g_signal_connect(state_->monitor, "mount-added", G_CALLBACK(State::mountAdded), state_.get());
    state_->removedHandler = g_signal_connect(state_->monitor, "mount-removed", G_CALLBACK(State::mountRemoved), state_.get());
}

}  // namespace zorvik::netshares
