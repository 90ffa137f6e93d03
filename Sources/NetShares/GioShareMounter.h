#pragma once
// Mounting SMB shares through GIO (gvfs): the mounter, its per-mount bookkeeping and the thin
// client over GIO that it talks to.

#include "FileKitCore/Concurrency/OneShot.h"
#include "NetShares/ShareMounting.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace zorvik::netshares {

// What the mounter asks of GIO.
class GioMountClient {
public:
    struct Credentials {
        std::string user;    // without the domain; empty for a guest
        std::string domain;  // empty when none
        std::shared_ptr<const filekitcore::SecretBytes> password;
        bool anonymous = false;
    };
    // The folder the mounted share is reachable at, or why there is none.
    using Result = std::expected<std::string, NetShareError>;
    using Completion = std::function<void(Result)>;

    virtual ~GioMountClient() = default;
    // Starts mounting the address and returns a handle (never 0), or the error that kept it from
    // starting. The completion is called exactly once for a started mount, on any thread,
    // possibly before start() returns.
    virtual std::expected<std::uint64_t, NetShareError> start(const std::string& uri, const Credentials& credentials,
                                                              Completion completion) = 0;
    virtual void cancel(std::uint64_t handle) = 0;
};

// One mount's state: answered exactly once, by whichever of completion, start failure and
// cancellation comes first.
class MountCall {
public:
    using Result = GioMountClient::Result;

    // False (result dropped) when the call was answered already.
    bool finish(Result result);
    // Marks the call cancelled; with a started mount, cancels it and answers `cancelled`.
    void cancel(GioMountClient& client);
    // Records the started mount's handle; true when the call was cancelled meanwhile (the
    // caller then cancels again, which now reaches the mount). Nothing is recorded once the
    // call is answered.
    bool started(std::uint64_t handle);
    bool isCancelled() const;
    Result wait();

private:
    mutable std::mutex mutex_;
    std::optional<std::uint64_t> handle_;
    bool cancelled_ = false;
    bool done_ = false;
    filekitcore::OneShot<Result> answer_;
};

class GioShareMounter final : public ShareMounting {
public:
    // The system's GIO client and the system's mount table.
    GioShareMounter();
    GioShareMounter(std::shared_ptr<GioMountClient> client, std::shared_ptr<MountTableReading> table);

    // "smb://[userinfo@]host[:port]/share": every non-empty user goes into the address (gvfs
    // tells mounts apart by it); never the password. None when the parts do not form one.
    static std::optional<std::string> url(const SMBMountRequest& request);
    // User and domain, split at the first ";" of the address form of the name.
    static GioMountClient::Credentials credentials(const SMBMountRequest& request);

    std::expected<MountedShare, NetShareError> mount(const SMBMountRequest& request, std::stop_token stop) override;
    void cancel() override;

    // How long a finished mount may take to appear in the table: gvfs's FUSE folder shows a new
    // mount a moment after GIO has reported it.
    std::chrono::milliseconds appearanceLimit{5000};

private:
    std::shared_ptr<GioMountClient> client_;
    std::shared_ptr<MountTableReading> table_;
    std::mutex inflightMutex_;
    std::map<std::uint64_t, std::shared_ptr<MountCall>> inflight_;
    std::uint64_t nextCall_ = 1;
};

// The client over GIO: every call runs on the GIO thread. A second password question within one
// mount means the first answer was refused: the operation is aborted (authenticationFailed). A
// mount that has no FUSE folder is unmounted again (other(ENOTSUP)). A share that is mounted
// already was not mounted by this request: other(EEXIST), so that no caller takes it for its own.
class SystemGioMountClient final : public GioMountClient {
public:
    std::expected<std::uint64_t, NetShareError> start(const std::string& uri, const Credentials& credentials,
                                                      Completion completion) override;
    void cancel(std::uint64_t handle) override;

    // How a GIO error of the G_IO_ERROR domain maps (ALREADY_MOUNTED to other(EEXIST)).
    static NetShareError errorFor(int gioErrorCode);

    struct Registry;

private:
    std::shared_ptr<Registry> registry_ = makeRegistry();
    static std::shared_ptr<Registry> makeRegistry();
};

}  // namespace zorvik::netshares
