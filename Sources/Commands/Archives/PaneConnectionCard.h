#pragma once
// The card a server tab shows in place of its listing while its connection is made, waits for an
// answer, failed, was lost or is closed: its kind, the endpoint of the tab, its two lines of text
// and which controls it offers. The texts are filled by the server layer that builds the card.

#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Remote/RemoteConnection.h"

#include <cstdint>
#include <optional>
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

struct PaneConnectionCard {
    struct Connecting {
        bool operator==(const Connecting&) const = default;
    };
    struct WaitingForAnswer {
        bool operator==(const WaitingForAnswer&) const = default;
    };
    struct Reconnecting {
        long long attempt = 0;
        bool operator==(const Reconnecting&) const = default;
    };
    struct Failed {
        filekitcore::SSHConnectFailure failure;
        bool operator==(const Failed&) const = default;
    };
    struct Lost {
        filekitcore::SSHConnectFailure failure;
        bool operator==(const Lost&) const = default;
    };
    struct Closed {
        bool operator==(const Closed&) const = default;
    };
    struct SMBFailed {
        SMBCardReason reason;
        bool operator==(const SMBFailed&) const = default;
    };
    using Kind = std::variant<Connecting, WaitingForAnswer, Reconnecting, Failed, Lost, Closed, SMBFailed>;

    Kind kind;
    filekitcore::FSEndpoint endpoint;
    std::string title;
    std::string message;
    bool showsEditConnection = false;

    // The controls of the card; each follows from the kind alone.
    bool showsSpinner() const;
    bool showsCancel() const;
    bool showsShowPrompt() const;
    bool showsRetry() const;
    bool showsDisconnect() const;
    bool showsClose() const;
    bool editsPlace() const;
    const filekitcore::HostKeyChange* hostKeyChange() const;
    bool showsDetails() const { return hostKeyChange() != nullptr; }

    // The failure a listing error on a connected server stands for: a broken, unreachable or
    // silent connection; none for an ordinary listing error (a missing folder, a denied access).
    static std::optional<filekitcore::SSHConnectFailure> failure(int listingErrno);

    bool operator==(const PaneConnectionCard&) const = default;
};

}  // namespace zorvik::commands
