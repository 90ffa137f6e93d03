#pragma once
// The card a server tab shows in place of its listing while its connection is made, waits for an
// answer, failed, was lost or is closed: its kind, the endpoint of the tab, its two lines of text
// and which controls it offers.

#include "Commands/ConnectionAttempt.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Remote/RemoteConnection.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace zorvik::commands {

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

    // The most characters of `ssh`'s error output a card quotes.
    static constexpr int maxStderrCharacters = 300;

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

    // The card of a kind with its texts. Names that come from the server or from `ssh` are shown
    // with control characters replaced, so that they cannot forge a second line.
    static PaneConnectionCard make(Kind kind, const filekitcore::RemoteLabel& label, filekitcore::FSEndpoint endpoint,
                                   bool hasProfile);
    // The card kind a tab's attempt shows.
    static Kind cardKind(const ConnectionAttempt& attempt);
    // The card kind of a connection's state; none while it is connected.
    static std::optional<Kind> kindFor(const filekitcore::ConnectionState& state);
    // Why connecting failed, or why the connection was lost (`afterLoss`).
    static std::string reason(const filekitcore::SSHConnectFailure& failure, bool afterLoss);
    struct Texts {
        std::string title;
        std::string message;
    };
    static Texts texts(const SMBCardReason& reason);
    // At most `limit` characters and 4 × `limit` scalars: longer texts keep limit − 1 characters
    // (at most 4 × limit − 1 scalars) followed by "…".
    static std::string cut(std::string_view text, int limit);
    // The last non-empty line of the text, cut to `maxStderrCharacters`.
    static std::string lastLine(std::string_view text);

    // The failure a listing error on a connected server stands for: a broken, unreachable or
    // silent connection; none for an ordinary listing error (a missing folder, a denied access).
    static std::optional<filekitcore::SSHConnectFailure> failure(int listingErrno);

    bool operator==(const PaneConnectionCard&) const = default;
};

}  // namespace zorvik::commands
