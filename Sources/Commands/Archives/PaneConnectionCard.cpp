#include "Commands/Archives/PaneConnectionCard.h"

#include "Commands/Archives/ArchiveNameText.h"
#include "Commands/Localization.h"
#include "FileKitCore/Text/UnicodeText.h"

#include <cerrno>
#include <string_view>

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

namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

std::string unreachable(const char* detail) {
    return localized({"Server nicht erreichbar: %@", {localized(LocalizationValue(detail))}});
}

// The line breaks of Unicode text: LF, VT, FF, CR (also CR LF), NEL, LS and PS.
std::size_t lineBreakLength(std::string_view text, std::size_t at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte == '\n' || byte == '\v' || byte == '\f' || byte == '\r') return 1;
    if (text.substr(at, 2) == "\xC2\x85") return 2;
    if (text.substr(at, 3) == "\xE2\x80\xA8" || text.substr(at, 3) == "\xE2\x80\xA9") return 3;
    return 0;
}

std::size_t scalarCount(std::string_view text) {
    std::size_t count = 0;
    for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

// The first `limit` scalars of valid UTF-8.
std::string_view firstScalars(std::string_view text, std::size_t limit) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (count == limit) return text.substr(0, i);
        ++count;
    }
    return text;
}

}  // namespace

Card Card::make(Kind kind, const filekitcore::RemoteLabel& label, filekitcore::FSEndpoint endpoint, bool hasProfile) {
    const std::string host = displayName(label.hostText());
    Card card{std::move(kind), std::move(endpoint), {}, {}, false};
    std::visit(Overloaded{
                   [&](const Connecting&) {
                       card.title = localized({"Verbinde mit %@ …", {host}});
                       card.message = localized("Warte auf Antwort des Servers.");
                   },
                   [&](const WaitingForAnswer&) {
                       card.title = localized({"Verbinde mit %@ …", {host}});
                       card.message = localized("Wartet auf Ihre Eingabe im Anmeldefenster.");
                   },
                   [&](const Reconnecting& r) {
                       card.title = localized({"Verbinde neu mit %@ …", {host}});
                       card.message = localized({"Versuch %lld von 5.", {std::to_string(r.attempt)}});
                   },
                   [&](const Failed& f) {
                       card.title = localized("Verbindung fehlgeschlagen");
                       card.message = reason(f.failure, false);
                       card.showsEditConnection = hasProfile;
                   },
                   [&](const Lost& l) {
                       card.title = localized("Verbindung verloren");
                       card.message = reason(l.failure, true);
                   },
                   [&](const Closed&) {
                       card.title = localized("Nicht verbunden");
                       const std::string who = label.user.empty() ? host : displayName(label.accountText());
                       card.message = localized({"Die Verbindung zu %@ ist getrennt.", {who}});
                   },
                   [&](const SMBFailed& smb) {
                       auto [title, message] = texts(smb.reason);
                       card.title = std::move(title);
                       card.message = std::move(message);
                       card.showsEditConnection = hasProfile;
                   },
               },
               card.kind);
    return card;
}

Card::Kind Card::cardKind(const ConnectionAttempt& attempt) {
    return std::visit(Overloaded{
                          [](const ConnectionAttempt::Connecting&) -> Kind { return Connecting{}; },
                          [](const ConnectionAttempt::WaitingForAnswer&) -> Kind { return WaitingForAnswer{}; },
                          [](const ConnectionAttempt::Failed& f) -> Kind { return Failed{f.failure}; },
                          [](const ConnectionAttempt::SMBFailed& s) -> Kind { return SMBFailed{s.reason}; },
                          [](const ConnectionAttempt::NotConnected&) -> Kind { return Closed{}; },
                      },
                      attempt.phase);
}

std::optional<Card::Kind> Card::kindFor(const filekitcore::ConnectionState& state) {
    using S = filekitcore::ConnectionState;
    return std::visit(Overloaded{
                          [](const S::Connecting&) -> std::optional<Kind> { return Connecting{}; },
                          [](const S::WaitingForUser&) -> std::optional<Kind> { return WaitingForAnswer{}; },
                          [](const S::Connected&) -> std::optional<Kind> { return std::nullopt; },
                          [](const S::Reconnecting& r) -> std::optional<Kind> { return Reconnecting{r.attempt}; },
                          [](const S::Lost& l) -> std::optional<Kind> { return Lost{l.failure}; },
                          [](const S::Closed&) -> std::optional<Kind> { return Closed{}; },
                      },
                      state.value);
}

std::string Card::reason(const SSHConnectFailure& failure, bool afterLoss) {
    using K = SSHConnectFailure::Kind;
    switch (failure.kind()) {
        case K::hostKeyChanged: return localized("Der Schlüssel des Servers hat sich geändert. Zorvik verbindet nicht.");
        case K::hostKeyRejected: return localized("Server-Schlüssel nicht bestätigt.");
        case K::authenticationFailed: return localized("Anmeldung abgelehnt.");
        case K::hostNotFound: return unreachable("Rechnername unbekannt");
        case K::connectionRefused: return unreachable("Verbindung abgelehnt");
        case K::timedOut:
            return afterLoss ? localized("Server antwortet nicht mehr.") : localized("Keine Antwort vom Server.");
        case K::hostUnreachable: return unreachable("keine Route zum Rechner");
        case K::networkUnreachable: return unreachable("Netz nicht erreichbar");
        case K::connectionClosed: return unreachable("Verbindung vom Server beendet");
        case K::tooManyConnections:
            return localized("Zu viele offene Verbindungen (höchstens 16). Trennen Sie zuerst eine andere.");
        case K::sftpSubsystemUnavailable:
        case K::sftpVersionUnsupported: return localized("Der Server bietet kein SFTP an.");
        case K::promptTimedOut: return localized("Keine Antwort auf die Anfrage innerhalb von 2 Minuten.");
        case K::cancelledByUser: return localized("Anmeldung abgebrochen.");
        case K::protocolViolation:
            return localized("Der Server hat gegen das SFTP-Protokoll verstoßen. Zorvik hat getrennt.");
        case K::sshExited: {
            const auto* exited = failure.as<SSHConnectFailure::SshExited>();
            return localized({"ssh beendet (Exit %@): %@",
                              {std::to_string(exited->code), displayName(lastLine(exited->stderrTail))}});
        }
    }
    return {};
}

Card::Texts Card::texts(const SMBCardReason& reason) {
    using K = SMBCardReason::Kind;
    const auto failed = [](const char* message) {
        return Texts{localized("Verbindung fehlgeschlagen"), localized(LocalizationValue(message))};
    };
    switch (reason.kind) {
        case K::wrongPassword: return failed("Anmeldung abgelehnt. Benutzer oder Passwort stimmen nicht.");
        case K::needsPassword: return failed("Es liegt kein Passwort vor. Geben Sie es im Verbindungsfenster ein.");
        case K::shareNotFound: return failed("Die Freigabe gibt es auf dem Server nicht.");
        case K::serverUnreachable: return failed("Der Server ist nicht erreichbar.");
        case K::permissionDenied: return failed("Keine Rechte für diese Freigabe.");
        case K::wrongAccount:
            return Texts{localized("Verbindung fehlgeschlagen"),
                         localized({"Auf dem Server ist das Konto „%@“ angemeldet, nicht das gewünschte. Zorvik hat "
                                    "nichts ausgeworfen.",
                                    {displayName(reason.actualAccount)}})};
        case K::placeFolderMissing:
            return Texts{localized("Ordner gibt es nicht mehr"),
                         localized("Der Ordner dieses Ortes ist auf der Freigabe nicht mehr da.")};
        case K::cancelled: return failed("Verbindung abgebrochen.");
        case K::other:
            return Texts{localized("Verbindung fehlgeschlagen"),
                         localized({"Einhängen fehlgeschlagen (Code %@).", {std::to_string(reason.code)}})};
    }
    return {};
}

std::string Card::cut(std::string_view text, int limit) {
    const auto n = static_cast<std::size_t>(limit > 0 ? limit : 1);
    const std::string valid = filekitcore::unicode::withReplacementCharacters(text);
    const auto clusters = filekitcore::unicode::graphemeClusters(valid);
    if (clusters.size() <= n && scalarCount(valid) <= 4 * n) return valid;
    std::string kept;
    for (std::size_t i = 0; i + 1 < n && i < clusters.size(); ++i) kept += clusters[i];
    std::string result(firstScalars(kept, 4 * n - 1));
    result += "…";
    return result;
}

std::string Card::lastLine(std::string_view text) {
    std::string_view last;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = lineBreakLength(text, i);
        if (length == 0) {
            ++i;
            continue;
        }
        if (i > start) last = text.substr(start, i - start);
        i += length;
        start = i;
    }
    if (start < text.size()) last = text.substr(start);
    return cut(last, maxStderrCharacters);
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
