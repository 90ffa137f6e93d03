#pragma once
// The SFTP profile form as the user types it (ConnectionDraft), turned back into a profile by
// validated(), which names the first field in error (ConnectionFieldError).

#include "AppShell/Connect/Window/PlaceDraft.h"
#include "FileKitCore/Remote/ServerPathMap.h"
#include "FileKitCore/Uuid.h"
#include "RemoteFS/Connections/ConnectionProfile.h"
#include "RemoteFS/Connections/KeychainAccount.h"
#include "RemoteFS/Connections/QuickConnectAddress.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zorvik::appshell {

// The first problem of an SFTP draft, in the order the fields are checked.
struct ConnectionFieldError {
    struct Name {
        bool operator==(const Name&) const = default;
    };
    struct Host {
        remotefs::QuickConnectAddressError reason;
        bool operator==(const Host&) const = default;
    };
    struct User {
        bool operator==(const User&) const = default;
    };
    struct Port {
        bool operator==(const Port&) const = default;
    };
    struct StartDirectory {
        bool operator==(const StartDirectory&) const = default;
    };
    struct IdentityFile {
        bool operator==(const IdentityFile&) const = default;
    };
    struct JumpHost {
        bool operator==(const JumpHost&) const = default;
    };
    struct PathMap {
        filekitcore::ServerPathMapRules::Issue issue;  // row: an index into the draft's own rows
        bool operator==(const PathMap&) const = default;
    };
    using Value = std::variant<Name, Host, User, Port, StartDirectory, IdentityFile, JumpHost, PathMap>;
    Value value;

    template <class Case>
    const Case* as() const { return std::get_if<Case>(&value); }
    // The German message the window shows.
    std::string message() const;
    // The message of a path-map reason; neither row nor side is part of it.
    static std::string message(filekitcore::ServerPathMapRules::Reason reason);
    bool operator==(const ConnectionFieldError&) const = default;
};

// The German message of a quick-connect parse error.
std::string message(const remotefs::QuickConnectAddressError& error);

struct ConnectionDraft {
    struct PathMapRow {
        filekitcore::Uuid id = filekitcore::Uuid::random();  // identity within the table only
        std::string zorvik;
        std::string server;
        // The two texts; the id does not count.
        bool operator==(const PathMapRow& other) const { return zorvik == other.zorvik && server == other.server; }
    };

    std::optional<filekitcore::Uuid> id;
    std::string name;
    std::string host;
    std::string user;
    std::string port;
    std::string startDirectory;
    std::string identityFile;
    std::string jumpHost;
    bool savesPassword = false;
    std::optional<remotefs::KeychainAccount> keychainAccount;
    std::vector<PathMapRow> pathMap;
    std::vector<PlaceDraft> places;  // kept by the model; not part of the validated profile

    ConnectionDraft() = default;
    explicit ConnectionDraft(const remotefs::ConnectionProfile& profile);

    // The profile, or the first field in error.
    std::expected<remotefs::ConnectionProfile, ConnectionFieldError> validated() const;

    // Checks the SMB draft shares.
    static bool hasControl(std::string_view text);
    // Why a trimmed host text is not a bare host, or none.
    static std::optional<remotefs::QuickConnectAddressError> hostError(std::string_view host);
    static bool isValidUser(std::string_view user);
    // The trimmed parts of a comma-separated jump-host list, or none when the list is invalid.
    static std::optional<std::vector<std::string>> jumpParts(std::string_view list);

    bool operator==(const ConnectionDraft&) const = default;
};

}  // namespace zorvik::appshell
