#pragma once
// How the toolbar's connect menu reaches the window's server sessions: the saved servers with
// their places in display order, opening one of them, and opening the connection window. The
// server sessions implement it; without one the menu offers only the connection window.

#include "FileKitCore/Uuid.h"
#include "PaneUI/PaneView/ServerActions.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace zorvik::appshell {

struct ServerRef {
    enum class Kind : std::uint8_t { sftp, smb };
    Kind kind = Kind::sftp;
    filekitcore::Uuid id;
    bool operator==(const ServerRef&) const = default;
};

struct ServerPlaceServer {
    // A saved place inside the server, as far as the menu shows it.
    struct Place {
        filekitcore::Uuid id;
        std::string name;
        bool operator==(const Place&) const = default;
    };
    ServerRef ref;
    std::string name;
    std::vector<Place> places;
    bool operator==(const ServerPlaceServer&) const = default;
};

// A server, or a place of a server.
struct ServerPlaceChoice {
    struct Server {
        ServerRef ref;
        bool operator==(const Server&) const = default;
    };
    struct Place {
        ServerRef ref;
        filekitcore::Uuid place;
        bool operator==(const Place&) const = default;
    };
    std::variant<Server, Place> value;
    bool operator==(const ServerPlaceChoice&) const = default;
};

// Main thread.
class ServerPlaceMenuSource {
public:
    virtual ~ServerPlaceMenuSource() = default;
    virtual std::vector<ServerPlaceServer> serverPlaceServers() = 0;
    // Opens on the active side, in a new tab when asked; the connection window when there is
    // nothing to open.
    virtual void openServerPlace(const ServerPlaceChoice& choice, bool inNewTab) = 0;
    virtual void openConnectionWindow(paneui::ConnectionWindowFocus focus) = 0;
};

}  // namespace zorvik::appshell
