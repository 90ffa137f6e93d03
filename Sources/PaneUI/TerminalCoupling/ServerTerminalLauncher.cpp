// The launcher of server tabs: the command from `resolve`, the bootstrap with the session mark
// and the start folder in hex, the private session folder and the launch values.

#include "PaneUI/TerminalCoupling/ServerTerminalLauncher.h"

#include "PaneUI/TerminalCoupling/TerminalLaunch.h"
#include "Terminal/Launch/ShellIntegration.h"
#include "Terminal/Remote/HexPath.h"
#include "Terminal/Remote/RemoteBootstrap.h"
#include "Terminal/Remote/RemotePathMapping.h"

#include <unistd.h>

namespace zorvik::paneui {

using filekitcore::ServerPathMapEntry;

namespace {

constexpr std::size_t usablePathBytes = 4096;

}  // namespace

SSHServerTerminalLauncher::SSHServerTerminalLauncher(std::optional<std::filesystem::path> applicationSupport,
                                                     SessionFactory sessionFactory, Resolve resolve)
    : applicationSupport_(std::move(applicationSupport)),
      sessionFactory_(std::move(sessionFactory)),
      resolve_(std::move(resolve)) {}

bool SSHServerTerminalLauncher::isUsable(std::string_view path) {
    return path.starts_with('/') && path.find('\0') == std::string_view::npos && path.size() <= usablePathBytes;
}

std::string SSHServerTerminalLauncher::bootstrap(const terminal::SessionMark& mark, const std::string& startPath,
                                                 const std::optional<std::string>& sftpHome,
                                                 const std::vector<ServerPathMapEntry>& pathMap) {
    std::optional<std::string> startHex;
    std::optional<std::string> homeHex;
    if (!pathMap.empty()) {
        // The shell sees the server's own paths; the SFTP home means nothing to it then.
        const auto mapped = terminal::RemotePathMapping::fromEntries(pathMap).serverPath(startPath);
        if (mapped && isUsable(*mapped)) startHex = terminal::HexPath::encode(*mapped);
    } else {
        if (isUsable(startPath)) startHex = terminal::HexPath::encode(startPath);
        if (sftpHome && isUsable(*sftpHome)) homeHex = terminal::HexPath::encode(*sftpHome);
    }
    return terminal::RemoteBootstrap::command(mark, startHex, homeHex);
}

std::expected<TerminalSessionHandle, filekitcore::AnyError> SSHServerTerminalLauncher::makeSession(
    const filekitcore::SFTPConnectionID& connection, const filekitcore::RemoteLabel&, const std::string& startPath) {
    const terminal::SessionMark mark = terminal::SessionMark::make();
    std::vector<ServerPathMapEntry> usedMap;
    const BootstrapBuilder builder = [&](const std::optional<std::string>& sftpHome,
                                         const std::vector<ServerPathMapEntry>& pathMap) {
        usedMap = pathMap;
        return bootstrap(mark, startPath, sftpHome, pathMap);
    };
    const std::optional<ServerTerminalCommand> command = resolve_ ? resolve_(connection, builder) : std::nullopt;
    if (!command) return std::unexpected(filekitcore::AnyError(ServerTerminalLaunchError::noConnection()));
    if (!applicationSupport_) return std::unexpected(filekitcore::AnyError(TerminalLaunchError::noApplicationSupport()));
    auto directory = terminal::ShellIntegration::privateDirectory(static_cast<std::int32_t>(::getpid()),
                                                                  filekitcore::Uuid::random(), *applicationSupport_);
    if (!directory) return std::unexpected(filekitcore::AnyError(directory.error()));

    TerminalSessionHandle handle;
    handle.spec.executable = command->executable;
    handle.spec.args = command->arguments;
    handle.spec.environment = command->environment;
    handle.spec.execName = "ssh";
    handle.spec.directory = *directory;
    handle.spec.kind = terminal::ShellKind::other("ssh");
    handle.spec.mark = mark;
    handle.session = sessionFactory_ ? sessionFactory_() : nullptr;
    handle.sftpHome = command->sftpHome;
    handle.pathMap = std::move(usedMap);
    if (!handle.session) {
        terminal::ShellIntegration::removeSessionDirectory(*directory);
        return std::unexpected(filekitcore::AnyError(ServerTerminalLaunchError::noConnection()));
    }
    return handle;
}

std::optional<std::vector<ServerPathMapEntry>> SSHServerTerminalLauncher::currentPathMap(
    const filekitcore::SFTPConnectionID& connection) {
    std::optional<std::vector<ServerPathMapEntry>> recorded;
    const BootstrapBuilder builder = [&](const std::optional<std::string>&, const std::vector<ServerPathMapEntry>& pathMap) {
        recorded = pathMap;
        // Never sent: the command made around it is thrown away.
        return std::string("x");
    };
    if (resolve_) (void)resolve_(connection, builder);
    return recorded;
}

}  // namespace zorvik::paneui
