#include "RemoteFS/Connections/Manager/ConnectionManagerSeams.h"

#include "RemoteFS/Connections/KnownHostKeys.h"
#include "RemoteFS/Connections/ProcessGroups.h"
#include "RemoteFS/Transport/ChildProcess.h"
#include "RemoteFS/Transport/SSHProcessTransport.h"

#include <cerrno>
#include <filesystem>

namespace zorvik::remotefs {

ConnectionManagerSeams ConnectionManagerSeams::production(std::string askpassHelper, std::string bridgeFolder) {
    ConnectionManagerSeams seams;
    seams.launchSSHG = &ChildProcessSSHG::launch;
    seams.makeBridge = [askpassHelper = std::move(askpassHelper), bridgeFolder = std::move(bridgeFolder)](
                           AskpassHandler handler) -> std::expected<std::shared_ptr<AskpassBridging>, filekitcore::PosixError> {
        std::error_code ignored;
        const std::string folder =
            bridgeFolder.empty() ? std::filesystem::temp_directory_path(ignored).string() : bridgeFolder;
        auto bridge = std::make_shared<AskpassBridge>(folder.empty() ? "/tmp" : folder, askpassHelper, std::move(handler));
        if (const auto error = bridge->setupErrno()) {
            bridge->close();
            return std::unexpected(filekitcore::PosixError(*error > 0 ? *error : EIO));
        }
        return bridge;
    };
    seams.readSSHConfig = [](const std::string& configPath) { return SSHConfigHostReader().hostsOffMain(configPath); };
    seams.environment = &SSHProcessTransport::processEnvironment;
    seams.randomToken = &AskpassBridge::makeToken;
    seams.signalGroup = [](std::int32_t group, std::int32_t signal) { ProcessGroups::signalOwnGroup(group, signal); };
    seams.makePhaseLog = &ConnectPhaseLog::system;
    seams.readHostKeys = &KnownHostKeys::keys;
    return seams;
}

}  // namespace zorvik::remotefs
