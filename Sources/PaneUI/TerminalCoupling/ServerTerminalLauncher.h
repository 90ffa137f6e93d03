#pragma once
// The shell of a server tab: the ssh command of a connected SFTP server, carrying a bootstrap
// that loads this session's hooks on the server, and the session's private folder. The launcher
// knows nothing of connections itself: `resolve` builds the command from what the connection
// manager knows. Main thread only; nothing is started here.

#include "FileKitCore/AnyError.h"
#include "FileKitCore/Remote/RemoteConnection.h"
#include "FileKitCore/Remote/ServerPathMap.h"
#include "PaneUI/Terminal/TerminalTabState.h"
#include "Terminal/Launch/SessionMark.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::paneui {

class TerminalSession;

// The program a server tab runs, with everything it gets.
struct ServerTerminalCommand {
    std::string executable;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;  // the whole environment of the process
    std::optional<std::string> sftpHome;

    bool operator==(const ServerTerminalCommand&) const = default;
};

// The connection is unknown, closed or gives no usable command.
struct ServerTerminalLaunchError final : filekitcore::ErrorOf<ServerTerminalLaunchError> {
    enum class Case : std::uint8_t { noConnection };
    Case kind = Case::noConnection;
    static ServerTerminalLaunchError noConnection() { return {}; }
    std::string describe() const override { return "no usable connection"; }
    bool operator==(const ServerTerminalLaunchError&) const = default;
};

class ServerTerminalLaunching {
public:
    virtual ~ServerTerminalLaunching() = default;
    // A new, not started session for the connection's server, its shell to start in `startPath`
    // (the folder as the SFTP session sees it).
    virtual std::expected<TerminalSessionHandle, filekitcore::AnyError> makeSession(
        const filekitcore::SFTPConnectionID& connection, const filekitcore::RemoteLabel& label,
        const std::string& startPath) = 0;
    // The server path map in force for the connection now; none without a usable connection.
    virtual std::optional<std::vector<filekitcore::ServerPathMapEntry>> currentPathMap(
        const filekitcore::SFTPConnectionID& connection) = 0;
};

class SSHServerTerminalLauncher final : public ServerTerminalLaunching {
public:
    // Called at most once by `resolve`, with the connection's SFTP home and path map; gives the
    // bootstrap text the command carries.
    using BootstrapBuilder = std::function<std::string(const std::optional<std::string>& sftpHome,
                                                       const std::vector<filekitcore::ServerPathMapEntry>& pathMap)>;
    using Resolve = std::function<std::optional<ServerTerminalCommand>(const filekitcore::SFTPConnectionID&,
                                                                       const BootstrapBuilder&)>;
    using SessionFactory = std::function<std::shared_ptr<TerminalSession>()>;

    SSHServerTerminalLauncher(std::optional<std::filesystem::path> applicationSupport, SessionFactory sessionFactory,
                              Resolve resolve);

    std::expected<TerminalSessionHandle, filekitcore::AnyError> makeSession(
        const filekitcore::SFTPConnectionID& connection, const filekitcore::RemoteLabel& label,
        const std::string& startPath) override;
    std::optional<std::vector<filekitcore::ServerPathMapEntry>> currentPathMap(
        const filekitcore::SFTPConnectionID& connection) override;

    // A server path the hooks can be given: absolute, no zero byte, at most 4096 bytes.
    static bool isUsable(std::string_view path);
    // The bootstrap for a shell starting in `startPath`: with a path map the mapped start folder
    // only, without one the start folder and the SFTP home.
    static std::string bootstrap(const terminal::SessionMark& mark, const std::string& startPath,
                                 const std::optional<std::string>& sftpHome,
                                 const std::vector<filekitcore::ServerPathMapEntry>& pathMap);

    const std::optional<std::filesystem::path>& applicationSupport() const { return applicationSupport_; }

private:
    std::optional<std::filesystem::path> applicationSupport_;
    SessionFactory sessionFactory_;
    Resolve resolve_;
};

}  // namespace zorvik::paneui
