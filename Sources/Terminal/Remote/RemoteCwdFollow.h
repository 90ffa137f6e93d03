#pragma once
// Which pane follows the folder that the shell of a server tab reported, and to which SFTP
// path; or that the folder lies outside what the panes can reach. Pure functions.

#include <optional>
#include <string>
#include <string_view>

namespace zorvik::terminal {

struct RemotePathMapping;

namespace RemoteCwdFollow {

enum class Side { active, other };

// What the caller knows of one pane.
struct SideState {
    bool showsConnection = false;        // a folder of the tab's SFTP connection (not virtual, no viewer)
    bool isLocked = false;               // the pane's tab is locked against navigation
    std::optional<std::string> sftpPath; // none for a virtual location
    bool operator==(const SideState&) const = default;
};

struct SideStates {
    SideState active;
    SideState other;
    bool operator==(const SideStates&) const = default;
};

struct Decision {
    enum class Kind { verify, ignore, notReachable };
    Kind kind = Kind::ignore;
    Side side = Side::active;  // verify: the pane to move after checking the folder
    std::string sftpPath;      // verify: where to

    static Decision verify(Side side, std::string sftpPath) { return {Kind::verify, side, std::move(sftpPath)}; }
    static Decision ignore() { return {}; }
    static Decision notReachable() { return {Kind::notReachable, Side::active, {}}; }
    bool operator==(const Decision&) const = default;
};

// For a server path the shell reported, translated through the gate's mapping.
Decision decide(std::string_view shellCwd, const std::optional<RemotePathMapping>& mapping, bool sentByZorvik,
                const SideStates& sides, bool setting, bool markValid);
// For a path that is already an SFTP path.
Decision decide(std::string_view cwd, bool sentByZorvik, const SideStates& sides, bool setting, bool markValid);

}  // namespace RemoteCwdFollow
}  // namespace zorvik::terminal
