#pragma once
// The SMB profile form with its places (SMBDraft) and the first field in error (SMBFieldError).

#include "AppShell/Connect/Window/PlaceDraft.h"
#include "RemoteFS/Connections/QuickConnectAddress.h"
#include "RemoteFS/Connections/SMBProfile.h"
#include "RemoteFS/Connections/ServerPlace.h"

#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zorvik::appshell {

struct SMBFieldError {
    struct Name {
        bool operator==(const Name&) const = default;
    };
    struct Host {
        remotefs::QuickConnectAddressError reason;
        bool operator==(const Host&) const = default;
    };
    struct UserMissing {
        bool operator==(const UserMissing&) const = default;
    };
    struct User {
        bool operator==(const User&) const = default;
    };
    struct Port {
        bool operator==(const Port&) const = default;
    };
    struct Place {
        PlaceIssue issue;
        bool operator==(const Place&) const = default;
    };
    using Value = std::variant<Name, Host, UserMissing, User, Port, Place>;
    Value value;

    template <class Case>
    const Case* as() const { return std::get_if<Case>(&value); }
    std::string message() const;
    bool operator==(const SMBFieldError&) const = default;
};

struct SMBDraft {
    struct Validated {
        remotefs::SMBProfile profile;
        std::vector<remotefs::ServerPlace> places;
    };

    std::optional<filekitcore::Uuid> id;
    std::string name;
    std::string host;
    std::string user;
    std::string port;
    bool savesPassword = false;
    std::optional<remotefs::KeychainAccount> keychainAccount;
    std::vector<PlaceDraft> places;

    SMBDraft() = default;
    SMBDraft(const remotefs::SMBProfile& profile, const std::vector<remotefs::ServerPlace>& places);

    std::expected<Validated, SMBFieldError> validated() const;
    bool operator==(const SMBDraft&) const = default;
};

}  // namespace zorvik::appshell
