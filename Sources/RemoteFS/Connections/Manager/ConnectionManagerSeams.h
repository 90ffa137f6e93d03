#pragma once
// The connection manager's operations towards the system, replaceable as one record. Every
// operation may be called from any thread; the blocking ones run on the caller's worker.

#include "FileKitCore/AnyError.h"
#include "RemoteFS/Askpass/AskpassBridge.h"
#include "RemoteFS/Connections/ConnectPhaseLog.h"
#include "RemoteFS/Connections/SSHConfigHostReader.h"
#include "RemoteFS/Connections/SSHConfigResolver.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace zorvik::remotefs {

struct ConnectionManagerSeams {
    using Environment = std::map<std::string, std::string>;

    SSHConfigResolver::Launch launchSSHG;
    // A bridge whose setup failed is closed and reported by its errno (EIO when it gave none).
    std::function<std::expected<std::shared_ptr<AskpassBridging>, filekitcore::PosixError>(AskpassHandler handler)> makeBridge;
    std::function<SSHConfigHostList(const std::string& configPath)> readSSHConfig;
    std::function<Environment()> environment;
    std::function<std::string()> randomToken;
    // Sends the signal to the whole group; the outcome is ignored.
    std::function<void(std::int32_t group, std::int32_t signal)> signalGroup;
    std::function<ConnectPhaseLog()> makePhaseLog;
    std::function<std::set<std::string>(const std::set<std::string>& files, const std::vector<std::string>& hostNames)>
        readHostKeys;

    // `askpassHelper`: the location of zvik-askpass. The bridge is made in `bridgeFolder`, by
    // default the user's temporary folder (where a new bridge sweeps the leftovers of every other
    // program's bridges); process groups are signalled only while their leader is our own child.
    static ConnectionManagerSeams production(std::string askpassHelper, std::string bridgeFolder = {});
};

}  // namespace zorvik::remotefs
