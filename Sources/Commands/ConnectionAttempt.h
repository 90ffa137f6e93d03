#pragma once
// The connection to a server being made for one tab, shown as a connection card.

#include "FileKitCore/Remote/RemoteConnection.h"
#include "FileKitCore/Uuid.h"

#include <cstdint>
#include <string>
#include <variant>

namespace zorvik::commands {

// Why mounting an SMB share failed.
struct SMBCardReason {
    enum class Kind : std::uint8_t {
        wrongPassword,
        needsPassword,
        shareNotFound,
        serverUnreachable,
        permissionDenied,
        wrongAccount,
        placeFolderMissing,
        cancelled,
        other,
    };
    Kind kind = Kind::other;
    std::string actualAccount;  // wrongAccount: the account the server reports as signed in
    std::int32_t code = 0;      // other: the mount error code

    bool operator==(const SMBCardReason&) const = default;
};

struct ConnectionAttempt {
    struct Connecting {
        bool operator==(const Connecting&) const = default;
    };
    // A sign-in window waits for the user's answer.
    struct WaitingForAnswer {
        bool operator==(const WaitingForAnswer&) const = default;
    };
    struct Failed {
        filekitcore::SSHConnectFailure failure;
        bool operator==(const Failed&) const = default;
    };
    struct SMBFailed {
        SMBCardReason reason;
        bool operator==(const SMBFailed&) const = default;
    };
    // The tab belongs to a server but no attempt runs: the user cancelled one, or a tab restored
    // at launch waits for its connection to start.
    struct NotConnected {
        bool operator==(const NotConnected&) const = default;
    };
    using Phase = std::variant<Connecting, WaitingForAnswer, Failed, SMBFailed, NotConnected>;

    filekitcore::Uuid id;
    Phase phase = Connecting{};
    filekitcore::RemoteLabel label;  // user, host and port of the server, for the card's texts
    bool hasProfile = false;         // a saved connection or place the card can offer to edit

    bool operator==(const ConnectionAttempt&) const = default;
};

}  // namespace zorvik::commands

template <>
struct std::hash<zorvik::commands::ConnectionAttempt> {
    std::size_t operator()(const zorvik::commands::ConnectionAttempt& a) const noexcept;
};
