#include "Terminal/Remote/RemoteCwdFollow.h"

#include "Terminal/Remote/RemotePathMapping.h"

namespace zorvik::terminal::RemoteCwdFollow {

namespace {

Decision choosePane(std::string_view sftpPath, const SideStates& sides) {
    Side side = Side::active;
    const SideState* candidate = nullptr;
    if (sides.active.showsConnection) {
        if (sides.active.isLocked) return Decision::ignore();
        candidate = &sides.active;
    } else if (sides.other.showsConnection && !sides.other.isLocked) {
        side = Side::other;
        candidate = &sides.other;
    } else {
        return Decision::ignore();
    }
    if (candidate->sftpPath && *candidate->sftpPath == sftpPath) return Decision::ignore();
    return Decision::verify(side, std::string(sftpPath));
}

}  // namespace

Decision decide(std::string_view shellCwd, const std::optional<RemotePathMapping>& mapping, bool sentByZorvik,
                const SideStates& sides, bool setting, bool markValid) {
    if (!setting || !markValid || sentByZorvik || !mapping) return Decision::ignore();
    // An unreachable folder is told even when no pane shows the connection.
    const auto sftpPath = mapping->sftpPath(shellCwd);
    if (!sftpPath) return Decision::notReachable();
    return choosePane(*sftpPath, sides);
}

Decision decide(std::string_view cwd, bool sentByZorvik, const SideStates& sides, bool setting, bool markValid) {
    if (!setting || !markValid || sentByZorvik) return Decision::ignore();
    return choosePane(cwd, sides);
}

}  // namespace zorvik::terminal::RemoteCwdFollow
