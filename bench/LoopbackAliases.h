#pragma once
// Several targets on one loopback test server: host-key aliases in its sealed-off client
// configuration, each known to the client by the server's host key.

#include "RemoteFS/Support/SSHServer.h"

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

}  // namespace zorvik::bench
