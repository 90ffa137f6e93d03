#include "Commands/Archives/PaneConnectionCard.h"

#include <cerrno>

namespace zorvik::commands {

using filekitcore::SSHConnectFailure;

namespace {

template <class... Cases>
bool holds(const PaneConnectionCard::Kind& kind) {
    return (std::holds_alternative<Cases>(kind) || ...);
}

const filekitcore::HostKeyChange* changedKey(const SSHConnectFailure& failure) {
    const auto* changed = std::get_if<SSHConnectFailure::HostKeyChanged>(&failure.value);
    return changed ? &changed->change : nullptr;
}

}  // namespace

using Card = PaneConnectionCard;

bool Card::showsSpinner() const { return holds<Connecting, WaitingForAnswer, Reconnecting>(kind); }
bool Card::showsCancel() const { return holds<Connecting, WaitingForAnswer>(kind); }
bool Card::showsShowPrompt() const { return holds<WaitingForAnswer>(kind); }
bool Card::showsRetry() const { return holds<Failed, Lost, Closed, SMBFailed>(kind); }
bool Card::showsDisconnect() const { return holds<Reconnecting, Lost>(kind); }
bool Card::showsClose() const { return holds<Failed, SMBFailed>(kind); }

bool Card::editsPlace() const {
    const auto* smb = std::get_if<SMBFailed>(&kind);
    return smb && smb->reason.kind == SMBCardReason::Kind::placeFolderMissing;
}

const filekitcore::HostKeyChange* Card::hostKeyChange() const {
    if (const auto* failed = std::get_if<Failed>(&kind)) return changedKey(failed->failure);
    if (const auto* lost = std::get_if<Lost>(&kind)) return changedKey(lost->failure);
    return nullptr;
}

std::optional<SSHConnectFailure> Card::failure(int listingErrno) {
    switch (listingErrno) {
        case EPIPE:
        case ECONNRESET:
        case ENOTCONN: return SSHConnectFailure::connectionClosed();
        case ENETDOWN:
        case ENETUNREACH: return SSHConnectFailure::networkUnreachable();
        case ETIMEDOUT: return SSHConnectFailure::timedOut();
        case ECONNREFUSED: return SSHConnectFailure::connectionRefused();
        case EHOSTDOWN:
        case EHOSTUNREACH: return SSHConnectFailure::hostUnreachable();
        case EPROTO: return SSHConnectFailure::protocolViolation();
        default: return std::nullopt;
    }
}

}  // namespace zorvik::commands
