#pragma once
// How the pane user interface knows servers: the entries its volume menu offers, what the user
// asked to connect to, the actions panes, path bars and cards trigger, and the card a pane shows
// in place of its file table. The window's server layer implements the two interfaces.

#include "Commands/Archives/PaneConnectionCard.h"
#include "Commands/Pane/PaneErrorModel.h"
#include "Commands/PaneSide.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Uuid.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zorvik::filekitcore {
struct HostKeyChange;
struct RemoteLabel;
}  // namespace zorvik::filekitcore

namespace zorvik::paneui {

struct ServerEntry {
    // A live connection; `lost` while it is broken and not yet back.
    struct Connection {
        filekitcore::SFTPConnectionID id;
        bool lost = false;
        bool operator==(const Connection&) const = default;
    };
    // A saved profile without a live connection.
    struct Profile {
        filekitcore::Uuid id;
        bool operator==(const Profile&) const = default;
    };
    using Kind = std::variant<Connection, Profile>;

    Kind kind;
    std::string title;                  // the account text of a connection, a profile's name
    std::optional<std::string> detail;  // a connection's user@host:port

    std::optional<filekitcore::SFTPConnectionID> connectionID() const;
    bool isLost() const;

    bool operator==(const ServerEntry&) const = default;
};

struct ServerConnectTarget {
    // A single name as typed, such as a host alias of the ssh configuration.
    struct Alias {
        std::string name;
        bool operator==(const Alias&) const = default;
    };
    struct Quick {
        std::optional<std::string> user;
        std::string host;
        std::optional<int> port;
        bool operator==(const Quick&) const = default;
    };
    std::variant<Alias, Quick> value;

    bool operator==(const ServerConnectTarget&) const = default;
};

// Where the connection window puts the keyboard focus.
enum class ConnectionWindowFocus : std::uint8_t { list, address };

// What a pane shows in place of its file table; no card is the absence of a value.
using PaneCardContent = std::variant<commands::PaneErrorModel, commands::PaneConnectionCard>;

class ServerListing {
public:
    virtual ~ServerListing() = default;
    // The entries to offer, in any order; `reply` runs on the main thread.
    virtual void servers(std::function<void(std::vector<ServerEntry>)> reply) = 0;
};

// Main thread. Attempt ids are those of the connection attempts whose cards the panes show.
class ServerActions {
public:
    virtual ~ServerActions() = default;

    virtual void open(const ServerEntry& entry, commands::PaneSide side) = 0;
    virtual void openConnectionWindow(commands::PaneSide side, ConnectionWindowFocus focus) = 0;
    // Closes the connection; the work runs on its own.
    virtual void disconnect(const filekitcore::SFTPConnectionID& id) = 0;
    virtual void reconnect(const filekitcore::SFTPConnectionID& id, commands::PaneSide side) = 0;
    virtual void retryAttempt(const filekitcore::Uuid& attempt) = 0;
    virtual void cancelAttempt(const filekitcore::Uuid& attempt) = 0;
    virtual void dismissAttempt(const filekitcore::Uuid& attempt) = 0;
    virtual void showPrompt(const filekitcore::Uuid& attempt) = 0;
    virtual void editConnection(const filekitcore::Uuid& attempt) = 0;
    virtual void showDetails(const filekitcore::HostKeyChange& change, const filekitcore::RemoteLabel& label) = 0;
    virtual void connect(const ServerConnectTarget& target, commands::PaneSide side) = 0;
    virtual void connectOffered(const std::string& host, const std::optional<std::string>& user,
                                std::optional<int> port, commands::PaneSide side) = 0;
    // Reconnects and answers whether the connection is back. By default: reconnect() and false at
    // once, as the caller cannot tell.
    virtual void reconnectAndWait(const filekitcore::SFTPConnectionID& id, commands::PaneSide side,
                                  const std::optional<filekitcore::Uuid>& tab, std::function<void(bool)> reply);
};

}  // namespace zorvik::paneui
