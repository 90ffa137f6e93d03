#pragma once
// The window's server places: the saved servers with their places as the connect menu and the
// palette offer them, the opening of a pick in a pane tab (SFTP through a connect attempt, SMB
// through the SMB connect of the sessions), and saving a pane's server folder as a place.
//
// A main-thread model without Qt and without state of its own: every call reads the saved SFTP
// profiles, the catalog's SMB profiles and the place store afresh. It holds the window's server
// sessions weakly and does nothing (or answers the empty value) once they are gone.

#include "AppShell/Connect/Places/ServerPlaceSource.h"
#include "AppShell/Connect/Window/ConnectionWindowModel.h"
#include "AppShell/Toolbar/ServerPlaceMenuSource.h"
#include "Commands/PaneSide.h"
#include "FileKitCore/Concurrency/Observable.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Remote/RemoteConnection.h"
#include "FileKitCore/Uuid.h"
#include "RemoteFS/Connections/KeychainAccount.h"
#include "RemoteFS/Connections/ServerPlace.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::remotefs {
class ConnectionControlling;
}
namespace zorvik::commands {
class WorkspaceStore;
}

namespace zorvik::appshell {

class ServerSessions;
class SMBMountMatcher;
class ZorvikMountRegistry;

class ServerPlaces final : public ServerPlaceMenuSource, public std::enable_shared_from_this<ServerPlaces> {
public:
    using Uuid = filekitcore::Uuid;
    using PaneSide = commands::PaneSide;

    // Where a folder would be saved as a place.
    struct PlaceSaveTarget {
        remotefs::ServerKind kind = remotefs::ServerKind::sftp;
        std::optional<Uuid> profile;       // absent when no saved profile stands behind the location
        std::optional<std::string> share;  // SMB only
        // SFTP: the folder's full path. SMB: the folder inside the share, without a leading "/"
        // ("" for the share's root), precomposed.
        std::string path;
        bool operator==(const PlaceSaveTarget&) const = default;
    };

    // `connections` must outlive the places; the sessions and the workspace are held weakly.
    static std::shared_ptr<ServerPlaces> make(std::weak_ptr<ServerSessions> sessions,
                                              remotefs::ConnectionControlling& connections,
                                              std::weak_ptr<commands::WorkspaceStore> workspace);

    // Filled by the application. Without a matcher no local folder lies on an SMB share; without
    // a registry no share counts as the application's own.
    std::shared_ptr<SMBMountMatcher> matcher;
    std::shared_ptr<ZorvikMountRegistry> registry;
    // Opens the connection window on a side with its server list focused and the SMB profile's
    // row selected. Without it the window opens without a selection.
    std::function<void(PaneSide, const Uuid& smbProfile)> openSMBProfileWindow;

    // --- The offer and its opening --------------------------------------------------------
    // SFTP servers in the manager's order, then SMB servers in the catalog's order; each with its
    // places in stored order, a server without places included.
    std::vector<ServerPlaceServer> serverPlaceServers() override;
    // Opens the pick on the target side (the active side, the other one while the quick view
    // occupies it); in a new tab when asked, or when the side's active tab is locked.
    void openServerPlace(const ServerPlaceChoice& choice, bool inNewTab) override;
    void openConnectionWindow(paneui::ConnectionWindowFocus focus) override;
    // Called after each change of the places or the SMB profiles; the offer is read afresh then.
    [[nodiscard]] filekitcore::Subscription observe(std::function<void()> handler);

    // The connection window's intent to connect to an SMB server or to a place of an SFTP server.
    void connectToPlace(const ConnectionWindowModel::ServerConnectIntent::Target& target, const filekitcore::RemoteLabel& label,
                        const std::optional<ConnectionWindowModel::Row>& row, PaneSide side, bool inNewTab);

    // --- The palette ----------------------------------------------------------------------
    // "server:" kind ":" profile, or "place:" kind ":" profile ":" place; kinds "sftp" and "smb",
    // UUIDs in upper case.
    static std::string paletteID(const ServerPlaceChoice& choice);
    // The pick a palette id names; none for anything else. Empty pieces between ":" are dropped.
    static std::optional<ServerPlaceChoice> choice(std::string_view paletteID);
    // Lines of every server and place; holds the places weakly.
    ServerPlaceSource makePaletteSource();

    // --- Saving a folder as a place -------------------------------------------------------
    // Where the folder would be saved; for an SMB mount that is neither matched nor the
    // application's own, none, and the background matching starts.
    std::optional<PlaceSaveTarget> placeSaveTarget(const filekitcore::FSPath& folder);
    bool canSaveAsServerPlace(const filekitcore::FSPath& folder) { return placeSaveTarget(folder).has_value(); }
    // Asks for a name and stores the place; reports in the workspace's status line. `done` runs
    // when the save has ended, whatever became of it.
    void saveAsServerPlace(const filekitcore::FSPath& folder, commands::WorkspaceStore& workspace,
                           std::function<void()> done = {});

    // The display name of an SMB profile in the offer.
    static std::string displayName(const remotefs::SMBProfile& profile);

private:
    ServerPlaces(std::weak_ptr<ServerSessions> sessions, remotefs::ConnectionControlling& connections,
                 std::weak_ptr<commands::WorkspaceStore> workspace);

    std::vector<remotefs::ServerPlace> storedPlaces(const Uuid& profile) const;
    void openPlace(const ServerRef& ref, const std::optional<remotefs::ServerPlace>& place, PaneSide side, bool inNewTab);
    PaneSide targetSide() const;
    void finishSave(const filekitcore::FSPath& folder, std::weak_ptr<commands::WorkspaceStore> workspace,
                    std::function<void()> done);
    void store(const PlaceSaveTarget& target, const std::string& name, commands::WorkspaceStore& workspace);

    std::weak_ptr<ServerSessions> sessions_;
    remotefs::ConnectionControlling& connections_;
    std::weak_ptr<commands::WorkspaceStore> workspace_;
};

}  // namespace zorvik::appshell
