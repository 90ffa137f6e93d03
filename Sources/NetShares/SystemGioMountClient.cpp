#include "NetShares/GioShareMounter.h"
#include "NetShares/GioThread.h"

#include <gio/gio.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <vector>

namespace zorvik::netshares {

struct SystemGioMountClient::Registry {
    std::mutex mutex;
    std::uint64_t next = 1;
    std::map<std::uint64_t, GCancellable*> running;  // one reference each

    void remove(std::uint64_t handle) {
        GCancellable* cancellable = nullptr;
        {
            std::lock_guard lock(mutex);
            if (auto it = running.find(handle); it != running.end()) {
                cancellable = it->second;
                running.erase(it);
            }
        }
        if (cancellable) g_object_unref(cancellable);
    }
};

namespace {

// One mount on the GIO thread.
struct MountOperation {
    std::shared_ptr<SystemGioMountClient::Registry> registry;
    std::uint64_t handle = 0;
    GioMountClient::Credentials credentials;
    GioMountClient::Completion completion;
    GFile* file = nullptr;
    GMountOperation* operation = nullptr;
    GCancellable* cancellable = nullptr;
    int passwordQuestions = 0;
    bool refusedPassword = false;

    ~MountOperation() {
        if (operation) g_object_unref(operation);
        if (file) g_object_unref(file);
        if (cancellable) g_object_unref(cancellable);
    }
};

void askPassword(GMountOperation* operation, const char*, const char*, const char*, GAskPasswordFlags, gpointer data) {
    auto* mount = static_cast<MountOperation*>(data);
    if (++mount->passwordQuestions > 1) {
        // The server refused the answer already given: asking again would loop.
        mount->refusedPassword = true;
        g_mount_operation_reply(operation, G_MOUNT_OPERATION_ABORTED);
        return;
    }
    const auto& credentials = mount->credentials;
    if (credentials.anonymous) {
        g_mount_operation_set_anonymous(operation, TRUE);
    } else {
        g_mount_operation_set_username(operation, credentials.user.c_str());
        if (!credentials.domain.empty()) g_mount_operation_set_domain(operation, credentials.domain.c_str());
        if (credentials.password) {
            // GLib takes a C string: a copy made terminated in a buffer of its own, which never
            // moves and is wiped on release.
            const auto& password = *credentials.password;
            const auto text = filekitcore::SecretBytes::filled(password.count() + 1, [&](std::span<std::uint8_t> out) {
                const auto bytes = password.bytes();
                std::memcpy(out.data(), bytes.data(), bytes.size());
                return static_cast<std::int64_t>(bytes.size());
            });
            g_mount_operation_set_password(operation, reinterpret_cast<const char*>(text->bytes().data()));
        } else {
            g_mount_operation_set_password(operation, "");
        }
    }
    g_mount_operation_set_password_save(operation, G_PASSWORD_SAVE_NEVER);
    g_mount_operation_reply(operation, G_MOUNT_OPERATION_HANDLED);
}

// Nothing is asked of the user here: a question ends the mount.
void askQuestion(GMountOperation* operation, const char*, const char**, gpointer) {
    g_mount_operation_reply(operation, G_MOUNT_OPERATION_ABORTED);
}

void finishOn(MountOperation* mount, GioMountClient::Result result) {
    auto completion = std::move(mount->completion);
    mount->registry->remove(mount->handle);
    delete mount;
    completion(std::move(result));
}

void mounted(GObject* source, GAsyncResult* asyncResult, gpointer data) {
    auto* mount = static_cast<MountOperation*>(data);
    GError* error = nullptr;
    if (!g_file_mount_enclosing_volume_finish(G_FILE(source), asyncResult, &error)) {
        // "Already mounted" included: that mount is not this request's, whoever made it.
        NetShareError failure = mount->refusedPassword ? NetShareError::authenticationFailed()
                                : error->domain == G_IO_ERROR ? SystemGioMountClient::errorFor(error->code)
                                                              : NetShareError::other(EIO);
        g_error_free(error);
        finishOn(mount, std::unexpected(failure));
        return;
    }
    GMount* found = g_file_find_enclosing_mount(mount->file, nullptr, nullptr);
    if (!found) {
        finishOn(mount, std::unexpected(NetShareError::other(ENOENT)));
        return;
    }
    GFile* root = g_mount_get_root(found);
    char* path = g_file_get_path(root);
    g_object_unref(root);
    if (!path) {
        // Reachable only through GIO, which the rest of the program cannot use: not kept.
        g_mount_unmount_with_operation(found, G_MOUNT_UNMOUNT_NONE, nullptr, nullptr, nullptr, nullptr);
        g_object_unref(found);
        finishOn(mount, std::unexpected(NetShareError::other(ENOTSUP)));
        return;
    }
    g_object_unref(found);
    std::string folder(path);
    g_free(path);
    finishOn(mount, std::move(folder));
}

bool gvfsServesSMB() {
    const gchar* const* schemes = g_vfs_get_supported_uri_schemes(g_vfs_get_default());
    for (; schemes && *schemes; ++schemes) {
        if (std::strcmp(*schemes, "smb") == 0) return true;
    }
    return false;
}

}  // namespace

std::shared_ptr<SystemGioMountClient::Registry> SystemGioMountClient::makeRegistry() { return std::make_shared<Registry>(); }

NetShareError SystemGioMountClient::errorFor(int gioErrorCode) {
    switch (gioErrorCode) {
        case G_IO_ERROR_CANCELLED: return NetShareError::cancelled();
        case G_IO_ERROR_PERMISSION_DENIED: return NetShareError::permissionDenied();
        case G_IO_ERROR_NOT_FOUND: return NetShareError::shareNotFound();
        case G_IO_ERROR_HOST_UNREACHABLE:
        case G_IO_ERROR_NETWORK_UNREACHABLE:
        case G_IO_ERROR_HOST_NOT_FOUND:
        case G_IO_ERROR_CONNECTION_REFUSED:
        case G_IO_ERROR_TIMED_OUT: return NetShareError::serverUnreachable();
        case G_IO_ERROR_ALREADY_MOUNTED: return NetShareError::other(EEXIST);
        default: return NetShareError::other(gioErrorCode);
    }
}

std::expected<std::uint64_t, NetShareError> SystemGioMountClient::start(const std::string& uri, const Credentials& credentials,
                                                                        Completion completion) {
    auto* mount = new MountOperation;
    mount->registry = registry_;
    mount->credentials = credentials;
    mount->completion = std::move(completion);
    mount->cancellable = g_cancellable_new();
    {
        std::lock_guard lock(registry_->mutex);
        mount->handle = registry_->next++;
        registry_->running.emplace(mount->handle, G_CANCELLABLE(g_object_ref(mount->cancellable)));
    }
    const std::uint64_t handle = mount->handle;
    GioThread::shared().post([mount, uri] {
        if (!gvfsServesSMB()) {
            // No session bus or no gvfs: GIO cannot reach SMB servers at all.
            finishOn(mount, std::unexpected(NetShareError::other(ENOTSUP)));
            return;
        }
        mount->file = g_file_new_for_uri(uri.c_str());
        mount->operation = g_mount_operation_new();
        g_signal_connect(mount->operation, "ask-password", G_CALLBACK(askPassword), mount);
        g_signal_connect(mount->operation, "ask-question", G_CALLBACK(askQuestion), mount);
        g_file_mount_enclosing_volume(mount->file, G_MOUNT_MOUNT_NONE, mount->operation, mount->cancellable, mounted, mount);
    });
    return handle;
}

void SystemGioMountClient::cancel(std::uint64_t handle) {
    GCancellable* cancellable = nullptr;
    {
        std::lock_guard lock(registry_->mutex);
        if (auto it = registry_->running.find(handle); it != registry_->running.end()) {
            cancellable = G_CANCELLABLE(g_object_ref(it->second));
        }
    }
    if (!cancellable) return;
    GioThread::shared().post([cancellable] {
        g_cancellable_cancel(cancellable);
        g_object_unref(cancellable);
    });
}

}  // namespace zorvik::netshares
