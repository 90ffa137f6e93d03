#include "NetShares/GioShareMounter.h"

#include "NetShares/GioMountTable.h"
#include "NetShares/NetShareNames.h"

#include <cerrno>
#include <stop_token>
#include <thread>

namespace zorvik::netshares {

namespace {

// RFC 3986 unreserved characters and sub-delimiters stay; "/" stays a path separator.
std::string encodedPath(std::string_view path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : path) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           (c != '\0' && std::string_view("-._~!$&'()*+,;=:@/").find(static_cast<char>(c)) != std::string_view::npos);
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    return out;
}

// A host name or address as it may stand in an address: no characters that would change
// where the address points; IPv6 addresses get brackets.
std::optional<std::string> hostPart(const std::string& host) {
    if (host.empty() || hasControlOrFormat(host)) return std::nullopt;
    if (host.find_first_of("/@?#%\\[] ") != std::string::npos) {
        return std::nullopt;
    }
    if (host.find(':') != std::string::npos) return "[" + host + "]";
    return host;
}

}  // namespace

bool MountCall::finish(Result result) {
    {
        std::lock_guard lock(mutex_);
        if (done_) return false;
        done_ = true;
        handle_.reset();
    }
    return answer_.resume(std::move(result));
}

void MountCall::cancel(GioMountClient& client) {
    std::optional<std::uint64_t> handle;
    {
        std::lock_guard lock(mutex_);
        if (done_) return;
        cancelled_ = true;
        handle.swap(handle_);
    }
    // Without a handle the mount either never starts or is cancelled as soon as it has one.
    if (!handle) return;
    client.cancel(*handle);
    finish(std::unexpected(NetShareError::cancelled()));
}

bool MountCall::started(std::uint64_t handle) {
    std::lock_guard lock(mutex_);
    if (done_) return false;
    handle_ = handle;
    return cancelled_;
}

bool MountCall::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

MountCall::Result MountCall::wait() { return answer_.wait(); }

GioShareMounter::GioShareMounter()
    : GioShareMounter(std::make_shared<SystemGioMountClient>(), std::make_shared<GioMountTable>()) {}

GioShareMounter::GioShareMounter(std::shared_ptr<GioMountClient> client, std::shared_ptr<MountTableReading> table)
    : client_(std::move(client)), table_(std::move(table)) {}

std::optional<std::string> GioShareMounter::url(const SMBMountRequest& request) {
    const auto host = hostPart(request.host);
    if (!host || request.share.empty()) return std::nullopt;
    std::string address = "smb://";
    if (!request.user.empty()) {
        const auto userinfo = SMBAccountName::urlUserinfo(request.user);
        if (!userinfo) return std::nullopt;
        address += *userinfo + "@";
    }
    address += *host;
    if (request.port) {
        if (*request.port < 1 || *request.port > 65535) return std::nullopt;
        address += ":" + std::to_string(*request.port);
    }
    return address + "/" + encodedPath(request.share);
}

GioMountClient::Credentials GioShareMounter::credentials(const SMBMountRequest& request) {
    GioMountClient::Credentials credentials;
    const std::string form = SMBAccountName::urlForm(request.user);
    if (const auto semicolon = form.find(';'); semicolon != std::string::npos) {
        credentials.domain = form.substr(0, semicolon);
        credentials.user = form.substr(semicolon + 1);
    } else {
        credentials.user = form;
    }
    credentials.password = request.password;
    credentials.anonymous = request.user.empty();
    return credentials;
}

std::expected<MountedShare, NetShareError> GioShareMounter::mount(const SMBMountRequest& request, std::stop_token stop) {
    if (!request.user.empty() && !SMBAccountName::urlUserinfo(request.user)) {
        return std::unexpected(NetShareError::authenticationFailed());
    }
    const auto address = url(request);
    if (!address) return std::unexpected(NetShareError::shareNotFound());

    auto call = std::make_shared<MountCall>();
    std::uint64_t id = 0;
    {
        std::lock_guard lock(inflightMutex_);
        id = nextCall_++;
        inflight_.emplace(id, call);
    }
    {
        const std::stop_callback onStop(stop, [&] { call->cancel(*client_); });
        if (stop.stop_requested() || call->isCancelled()) {
            call->finish(std::unexpected(NetShareError::cancelled()));
        } else {
            const auto started = client_->start(*address, credentials(request),
                                                [call](GioMountClient::Result result) { call->finish(std::move(result)); });
            if (!started) {
                call->finish(std::unexpected(started.error()));
            } else if (call->started(*started)) {
                call->cancel(*client_);
            }
        }
        // The callback may still run while the answer is awaited; it is removed before `call` is
        // released below.
        const auto result = call->wait();
        {
            std::lock_guard lock(inflightMutex_);
            inflight_.erase(id);
        }
        if (!result) return std::unexpected(result.error());
        const auto until = std::chrono::steady_clock::now() + appearanceLimit;
        for (;;) {
            for (auto& share : table_->smbMounts()) {
                if (share.mountPoint == *result) return share;
            }
            if (stop.stop_requested() || std::chrono::steady_clock::now() >= until) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::unexpected(NetShareError::other(ENOENT));
    }
}

void GioShareMounter::cancel() {
    std::vector<std::shared_ptr<MountCall>> calls;
    {
        std::lock_guard lock(inflightMutex_);
        for (const auto& [id, call] : inflight_) calls.push_back(call);
    }
    for (const auto& call : calls) call->cancel(*client_);
}

}  // namespace zorvik::netshares
