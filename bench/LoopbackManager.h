#pragma once
// The connection manager against one loopback test server, as the server benchmarks run it:
// several targets as host-key aliases in the server's sealed-off client configuration, and a
// manager that answers no question and starts ssh with a plain PATH.

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "Platform/UserDefaults.h"
#include "RemoteFS/Connections/Manager/ConnectionManager.h"
#include "RemoteFS/Support/SSHServer.h"
#include "RemoteFS/Transport/SSHProcessTransport.h"

#include <memory>
#include <string>
#include <vector>

namespace zorvik::bench {

// Writes `count` aliases named `prefix` + number into the server's client configuration and
// known hosts, and answers their names.
inline std::vector<std::string> writeLoopbackAliases(const remotefs::test::SSHServer& server, const std::string& prefix,
                                                     int count) {
    const std::string user = remotefs::test::SSHServer::currentUser();
    std::string config, knownHosts = server.hostEntryName() + " " + server.hostPublicKey();
    std::vector<std::string> aliases;
    for (int i = 0; i < count; ++i) {
        const std::string alias = prefix + std::to_string(i);
        config += "Host " + alias + "\n  HostName 127.0.0.1\n  Port " + std::to_string(server.port()) + "\n  User " +
                  user + "\n  IdentityFile " + server.userKey() + "\n  HostKeyAlias " + alias + "\n";
        knownHosts += alias + " " + server.hostPublicKey();
        aliases.push_back(alias);
    }
    remotefs::test::writeWholeFile(server.clientConfig(), config);
    remotefs::test::writeWholeFile(server.knownHosts(), knownHosts);
    return aliases;
}

// Cancels every question: the benchmarks log in by key.
class SilentPresenter final : public remotefs::ConnectionPromptPresenting {
public:
    void present(const remotefs::AskpassPrompt&, const filekitcore::RemoteLabel&, int, bool, std::stop_token,
                 Reply reply) override {
        reply(remotefs::AskpassReply::cancel());
    }
    void showHostKeyChanged(const filekitcore::HostKeyChange&, const filekitcore::RemoteLabel&) override {}
};

// The production seams with ssh's environment reduced to a plain PATH.
inline remotefs::ConnectionManagerSeams loopbackSeams() {
    auto seams = remotefs::ConnectionManagerSeams::production("/bin/false");
    seams.environment = [] { return remotefs::ConnectionManagerSeams::Environment{{"PATH", "/usr/bin:/bin"}}; };
    return seams;
}

inline std::shared_ptr<remotefs::ConnectionManager> makeLoopbackManager(
    const remotefs::test::SSHServer& server, const std::string& home, platform::UserDefaults& defaults,
    std::shared_ptr<remotefs::SavedPasswords> passwords, filekitcore::MainQueue& queue,
    remotefs::ConnectionManagerSeams seams = loopbackSeams()) {
    using namespace remotefs;
    return ConnectionManager::make({
        .store = ConnectionStore(defaults, "connectionProfiles"),
        .passwords = std::move(passwords),
        .presenter = std::make_shared<SilentPresenter>(),
        .transports = [](const SSHInvocation& invocation, const AskpassEnvironment& environment)
            -> std::shared_ptr<SFTPTransport> {
            return std::make_shared<SSHProcessTransport>(invocation, environment,
                                                         SSHInvocation::Environment{{"PATH", "/usr/bin:/bin"}});
        },
        .askpassHelper = "/bin/false",
        .sshConfigPath = std::nullopt,
        .isolation = server.isolation(),
        .clock = &filekitcore::ContinuousClock::shared(),
        .home = home,
        .mainQueue = &queue,
        .seams = std::move(seams),
    });
}

}  // namespace zorvik::bench
