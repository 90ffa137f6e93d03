#pragma once
// A connection manager whose connects and reconnects wait until the test answers them, with the
// connections and profiles the test lists. Answers run through the main queue, as the real
// manager's do.

#include "RemoteFS/Connections/Manager/ConnectionControlling.h"

#include "FileKitCore/Concurrency/MainQueue.h"

#include <memory>
#include <vector>

namespace zorvik::appshell::testing {

class ScriptedConnections final : public remotefs::ConnectionControlling {
public:
    struct Call {
        std::optional<remotefs::ConnectRequest> request;              // a connect
        std::optional<filekitcore::SFTPConnectionID> reconnecting;   // a reconnect
        bool unattended = false;
        ConnectDone done;
        std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);
    };

    explicit ScriptedConnections(filekitcore::MainQueue& queue) : queue_(queue) {}

    std::vector<filekitcore::ConnectionSummary> summaries;
    std::vector<remotefs::ConnectionProfile> saved;
    remotefs::SSHConfigHostList configHosts;
    std::vector<Call> calls;
    std::vector<filekitcore::SFTPConnectionID> disconnected;

    // Answers call `index` through the queue.
    void answer(std::size_t index, ConnectResult result) {
        queue_.post([done = calls.at(index).done, result = std::move(result)] { done(result); });
    }

    const std::vector<filekitcore::ConnectionSummary>& connections() const override { return summaries; }
    filekitcore::Subscription observeConnections(ConnectionsHandler) override { return {}; }
    const std::vector<remotefs::ConnectionProfile>& profiles() const override { return saved; }
    filekitcore::Subscription observeProfiles(ProfilesHandler) override { return {}; }

    remotefs::OperationHandle connect(const remotefs::ConnectRequest& request, ConnectDone done) override {
        return connect(request, false, std::move(done));
    }
    remotefs::OperationHandle connect(const remotefs::ConnectRequest& request, bool unattended, ConnectDone done) override {
        Call call;
        call.request = request;
        call.unattended = unattended;
        call.done = std::move(done);
        return record(std::move(call));
    }
    void disconnect(const filekitcore::SFTPConnectionID& id, ErrorDone done) override {
        disconnected.push_back(id);
        queue_.post([done] { done({}); });
    }
    remotefs::OperationHandle reconnect(const filekitcore::SFTPConnectionID& id, ConnectDone done) override {
        Call call;
        call.reconnecting = id;
        call.done = std::move(done);
        return record(std::move(call));
    }
    remotefs::OperationHandle resolveTarget(const remotefs::ConnectRequest&, TargetDone) override { return {}; }
    void sshConfigHosts(std::function<void(remotefs::SSHConfigHostList)> done) override {
        queue_.post([done, hosts = configHosts] { done(hosts); });
    }
    void checkServerFolder(const std::string&, const filekitcore::Uuid&,
                           std::function<void(filekitcore::ServerFolderCheck)>) override {}
    void saveProfile(const remotefs::ConnectionProfile&, ErrorDone) override {}
    void deleteProfile(const filekitcore::Uuid&, ErrorDone) override {}
    void removeSavedPassword(const filekitcore::Uuid&, RemoveDone) override {}
    bool isHeldByQuickConnection(const remotefs::KeychainAccount&) const override { return false; }
    bool hasUnknownPasswordOwner(const remotefs::KeychainAccount&) const override { return false; }
    bool isHeldByOtherEdition(const remotefs::KeychainAccount&) const override { return false; }
    void removeSavedPasswordForAddress(const remotefs::QuickConnectAddress&, RemoveDone) override {}

private:
    remotefs::OperationHandle record(Call call) {
        auto cancelled = call.cancelled;
        calls.push_back(std::move(call));
        return remotefs::OperationHandle([cancelled] { *cancelled = true; });
    }

    filekitcore::MainQueue& queue_;
};

}  // namespace zorvik::appshell::testing
