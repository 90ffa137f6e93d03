#include "NetShares/SystemUnmounter.h"

#include "FileKitCore/Remote/NetShareLimits.h"
#include "NetShares/GioMountTable.h"
#include "NetShares/GioThread.h"

#include <gio/gio.h>
#include <sys/mount.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

namespace zorvik::netshares {

using volumetopology::UnmountOutcome;

namespace {

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The first answer of an unmount; the waiter's stop source tells it one came.
struct Answer {
    std::mutex mutex;
    std::optional<UnmountOutcome> outcome;
    std::stop_source arrived;

    void give(UnmountOutcome value) {
        {
            std::lock_guard lock(mutex);
            if (outcome) return;
            outcome = value;
        }
        arrived.request_stop();
    }
    std::optional<UnmountOutcome> take() {
        std::lock_guard lock(mutex);
        return outcome;
    }
};

UnmountOutcome outcomeFor(const GError* error) {
    if (error->domain != G_IO_ERROR) return UnmountOutcome::refused(EIO);
    switch (error->code) {
        case G_IO_ERROR_BUSY: return UnmountOutcome::refused(EBUSY);
        case G_IO_ERROR_PERMISSION_DENIED: return UnmountOutcome::refused(EACCES);
        case G_IO_ERROR_NOT_FOUND:
        case G_IO_ERROR_NOT_MOUNTED: return UnmountOutcome::refused(ENOENT);
        default: return UnmountOutcome::refused(EIO);
    }
}

struct GioUnmount {
    std::shared_ptr<Answer> answer;
    GCancellable* cancellable = nullptr;
};

void unmounted(GObject* source, GAsyncResult* result, gpointer data) {
    auto* unmount = static_cast<GioUnmount*>(data);
    GError* error = nullptr;
    if (g_mount_unmount_with_operation_finish(G_MOUNT(source), result, &error)) {
        unmount->answer->give(UnmountOutcome::unmounted());
    } else {
        unmount->answer->give(outcomeFor(error));
        g_error_free(error);
    }
    g_object_unref(source);
    g_object_unref(unmount->cancellable);
    delete unmount;
}

void startGioUnmount(const std::string& path, const std::shared_ptr<Answer>& answer, GCancellable* cancellable) {
    GioThread::shared().post([path, answer, cancellable] {
        GFile* file = g_file_new_for_path(path.c_str());
        GMount* mount = g_file_find_enclosing_mount(file, nullptr, nullptr);
        g_object_unref(file);
        if (mount) {
            // Only the share mounted at exactly this folder, never a mount that merely holds it.
            GFile* root = g_mount_get_root(mount);
            char* rootPath = g_file_get_path(root);
            g_object_unref(root);
            const bool exact = rootPath && path == rootPath;
            g_free(rootPath);
            if (!exact) {
                g_object_unref(mount);
                mount = nullptr;
            }
        }
        if (!mount) {
            answer->give(UnmountOutcome::refused(ENOENT));
            g_object_unref(cancellable);
            return;
        }
        g_mount_unmount_with_operation(mount, G_MOUNT_UNMOUNT_NONE, nullptr, cancellable, unmounted,
                                       new GioUnmount{answer, cancellable});
    });
}

}  // namespace

SystemUnmounter::SystemUnmounter(filekitcore::ClockDuration timeout, filekitcore::Clock& clock, std::string gvfsFolder)
    : timeout_(timeout), clock_(clock), gvfsFolder_(gvfsFolder.empty() ? GioMountTable::systemGvfsFolder() : std::move(gvfsFolder)) {}

std::unique_ptr<SystemUnmounter> SystemUnmounter::forEject() {
    return std::make_unique<SystemUnmounter>(filekitcore::NetShareLimits::active().ejectDeadline);
}

UnmountOutcome SystemUnmounter::unmount(const std::string& mountPoint) {
    const std::string point = withoutTrailingSlashes(mountPoint);
    const auto deadline = clock_.now() + timeout_;
    auto answer = std::make_shared<Answer>();
    GCancellable* cancellable = nullptr;
    const bool gvfs = !gvfsFolder_.empty() && point.size() > gvfsFolder_.size() + 1 && point.starts_with(gvfsFolder_ + "/");
    if (gvfs) {
        cancellable = g_cancellable_new();
        startGioUnmount(point, answer, G_CANCELLABLE(g_object_ref(cancellable)));
    } else {
        // umount2 can hang on a dead server: it runs on a thread of its own that the deadline abandons.
        std::thread([point, answer] {
            if (::umount2(point.c_str(), UMOUNT_NOFOLLOW) == 0) {
                answer->give(UnmountOutcome::unmounted());
            } else {
                answer->give(UnmountOutcome::refused(errno));
            }
        }).detach();
    }
    clock_.sleepUntil(deadline, answer->arrived.get_token());
    auto outcome = answer->take();
    if (!outcome) {
        answer->give(UnmountOutcome::timedOut());
        outcome = UnmountOutcome::timedOut();
    }
    if (cancellable) {
        GioThread::shared().post([cancellable] {
            g_cancellable_cancel(cancellable);
            g_object_unref(cancellable);
        });
    }
    return *outcome;
}

}  // namespace zorvik::netshares
