#include "Commands/Archives/ConnectionCardGuard.h"
#include "Commands/Archives/PaneConnectionCard.h"
#include "Commands/Command.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace zorvik::commands;
using zorvik::filekitcore::FSEndpoint;
using zorvik::filekitcore::SFTPConnectionID;
using zorvik::filekitcore::ConnectionState;
using zorvik::filekitcore::RemoteLabel;
using zorvik::filekitcore::SSHConnectFailure;

namespace ZORVIK_UNITY_ID {

TEST(PaneConnectionCard, ListingErrorsThatMeanALostConnection) {
    struct Case {
        int errnoValue;
        std::optional<SSHConnectFailure::Kind> kind;
    };
    using K = SSHConnectFailure::Kind;
    const std::vector<Case> cases{
        {EPIPE, K::connectionClosed},     {ECONNRESET, K::connectionClosed}, {ENOTCONN, K::connectionClosed},
        {ENETDOWN, K::networkUnreachable}, {ENETUNREACH, K::networkUnreachable}, {ETIMEDOUT, K::timedOut},
        {ECONNREFUSED, K::connectionRefused}, {EHOSTDOWN, K::hostUnreachable}, {EHOSTUNREACH, K::hostUnreachable},
        {EPROTO, K::protocolViolation},   {ENOENT, std::nullopt},            {EACCES, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto failure = PaneConnectionCard::failure(c.errnoValue);
        EXPECT_EQ(failure ? std::optional(failure->kind()) : std::nullopt, c.kind) << c.errnoValue;
    }
}

TEST(PaneConnectionCard, ControlsFollowTheKind) {
    const auto card = [](PaneConnectionCard::Kind kind) {
        return PaneConnectionCard{std::move(kind), FSEndpoint::sftp(SFTPConnectionID()), "t", "m", false};
    };
    const auto waiting = card(PaneConnectionCard::WaitingForAnswer{});
    EXPECT_TRUE(waiting.showsSpinner() && waiting.showsCancel() && waiting.showsShowPrompt());
    EXPECT_FALSE(waiting.showsRetry());
    const auto reconnecting = card(PaneConnectionCard::Reconnecting{3});
    EXPECT_TRUE(reconnecting.showsSpinner() && reconnecting.showsDisconnect());
    EXPECT_FALSE(reconnecting.showsCancel());
    const auto lost = card(PaneConnectionCard::Lost{SSHConnectFailure::hostKeyChanged({})});
    EXPECT_TRUE(lost.showsRetry() && lost.showsDisconnect() && lost.showsDetails());
    EXPECT_FALSE(lost.showsClose());
    const auto failed = card(PaneConnectionCard::Failed{SSHConnectFailure::timedOut()});
    EXPECT_TRUE(failed.showsRetry() && failed.showsClose());
    EXPECT_FALSE(failed.showsDetails());
    const auto smb = card(PaneConnectionCard::SMBFailed{{SMBCardReason::Kind::placeFolderMissing, "", 0}});
    EXPECT_TRUE(smb.editsPlace() && smb.showsClose());
    EXPECT_TRUE(card(PaneConnectionCard::Closed{}).showsRetry());

    // The endpoint tells two otherwise equal cards apart.
    EXPECT_NE(card(PaneConnectionCard::Closed{}), card(PaneConnectionCard::Closed{}));
}

TEST(PaneConnectionCard, TextsOfEveryKind) {
    using C = PaneConnectionCard;
    struct Case {
        C::Kind kind;
        RemoteLabel label;
        bool hasProfile;
        std::string title, message;
        bool showsEdit;
    };
    const RemoteLabel plain{"", "host", 22};
    const RemoteLabel user{"anna", "fe80::1", 2222};
    const std::vector<Case> cases{
        {C::Connecting{}, user, true, "Verbinde mit [fe80::1]:2222 …", "Warte auf Antwort des Servers.", false},
        {C::WaitingForAnswer{}, plain, true, "Verbinde mit host …", "Wartet auf Ihre Eingabe im Anmeldefenster.", false},
        {C::Reconnecting{3}, user, false, "Verbinde neu mit [fe80::1]:2222 …", "Versuch 3 von 5.", false},
        {C::Failed{SSHConnectFailure::timedOut()}, plain, true, "Verbindung fehlgeschlagen", "Keine Antwort vom Server.",
         true},
        {C::Lost{SSHConnectFailure::timedOut()}, plain, true, "Verbindung verloren", "Server antwortet nicht mehr.", false},
        {C::Closed{}, plain, false, "Nicht verbunden", "Die Verbindung zu host ist getrennt.", false},
        {C::Closed{}, user, false, "Nicht verbunden", "Die Verbindung zu anna@[fe80::1]:2222 ist getrennt.", false},
        {C::SMBFailed{{SMBCardReason::Kind::placeFolderMissing, "", 0}}, plain, true, "Ordner gibt es nicht mehr",
         "Der Ordner dieses Ortes ist auf der Freigabe nicht mehr da.", true},
    };
    for (const auto& c : cases) {
        const auto card = C::make(c.kind, c.label, FSEndpoint::local(), c.hasProfile);
        EXPECT_EQ(card.title, c.title);
        EXPECT_EQ(card.message, c.message);
        EXPECT_EQ(card.showsEditConnection, c.showsEdit) << c.title;
        EXPECT_EQ(card.kind, c.kind);
    }
}

TEST(PaneConnectionCard, ReasonOfEveryFailure) {
    using F = SSHConnectFailure;
    const std::string far = "Server nicht erreichbar: ";
    const std::vector<std::tuple<F, std::string, std::string>> cases{
        {F::hostKeyChanged({}), "Der Schlüssel des Servers hat sich geändert. Zorvik verbindet nicht.", ""},
        {F::hostKeyRejected(), "Server-Schlüssel nicht bestätigt.", ""},
        {F::authenticationFailed("publickey"), "Anmeldung abgelehnt.", ""},
        {F::hostNotFound("h"), far + "Rechnername unbekannt", ""},
        {F::connectionRefused(), far + "Verbindung abgelehnt", ""},
        {F::timedOut(), "Keine Antwort vom Server.", "Server antwortet nicht mehr."},
        {F::hostUnreachable(), far + "keine Route zum Rechner", ""},
        {F::networkUnreachable(), far + "Netz nicht erreichbar", ""},
        {F::connectionClosed(), far + "Verbindung vom Server beendet", ""},
        {F::tooManyConnections(), "Zu viele offene Verbindungen (höchstens 16). Trennen Sie zuerst eine andere.", ""},
        {F::sftpSubsystemUnavailable(), "Der Server bietet kein SFTP an.", ""},
        {F::sftpVersionUnsupported(2), "Der Server bietet kein SFTP an.", ""},
        {F::promptTimedOut(), "Keine Antwort auf die Anfrage innerhalb von 2 Minuten.", ""},
        {F::cancelledByUser(), "Anmeldung abgebrochen.", ""},
        {F::protocolViolation(), "Der Server hat gegen das SFTP-Protokoll verstoßen. Zorvik hat getrennt.", ""},
        {F::sshExited(-1, "first\nlast words\r\n\n"), "ssh beendet (Exit -1): last words", ""},
        {F::sshExited(255, "\n\n"), "ssh beendet (Exit 255): ", ""},
        // Output from the server cannot put an escape sequence into the card.
        {F::sshExited(1, "bad \x1b[31mred"), "ssh beendet (Exit 1): bad \u241B[31mred", ""},
    };
    for (const auto& [failure, text, afterLoss] : cases) {
        EXPECT_EQ(PaneConnectionCard::reason(failure, false), text);
        EXPECT_EQ(PaneConnectionCard::reason(failure, true), afterLoss.empty() ? text : afterLoss);
    }
}

TEST(PaneConnectionCard, SMBTexts) {
    using K = SMBCardReason::Kind;
    const std::vector<std::pair<SMBCardReason, std::string>> cases{
        {{K::wrongPassword, "", 0}, "Anmeldung abgelehnt. Benutzer oder Passwort stimmen nicht."},
        {{K::needsPassword, "", 0}, "Es liegt kein Passwort vor. Geben Sie es im Verbindungsfenster ein."},
        {{K::shareNotFound, "", 0}, "Die Freigabe gibt es auf dem Server nicht."},
        {{K::serverUnreachable, "", 0}, "Der Server ist nicht erreichbar."},
        {{K::permissionDenied, "", 0}, "Keine Rechte für diese Freigabe."},
        {{K::wrongAccount, "gast\n", 0},
         "Auf dem Server ist das Konto „gast\u21B5“ angemeldet, nicht das gewünschte. Zorvik hat nichts ausgeworfen."},
        {{K::cancelled, "", 0}, "Verbindung abgebrochen."},
        {{K::other, "", -5}, "Einhängen fehlgeschlagen (Code -5)."},
    };
    for (const auto& [reason, message] : cases) {
        const auto texts = PaneConnectionCard::texts(reason);
        EXPECT_EQ(texts.title, "Verbindung fehlgeschlagen");
        EXPECT_EQ(texts.message, message);
    }
}

TEST(PaneConnectionCard, LongErrorLinesAreCut) {
    const auto repeat = [](const std::string& piece, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += piece;
        return out;
    };
    EXPECT_EQ(PaneConnectionCard::lastLine(repeat("a", 300)), repeat("a", 300));
    EXPECT_EQ(PaneConnectionCard::lastLine("x\n" + repeat("a", 400)), repeat("a", 299) + "…");
    // 300 characters of five scalars each (a letter and four combining marks) are 1500 scalars.
    const std::string heavy = "e\u0301\u0302\u0303\u0304";
    const std::string cut = PaneConnectionCard::lastLine(repeat(heavy, 300));
    EXPECT_EQ(cut, repeat(heavy, 239) + "e\u0301\u0302\u0303" + "…");  // 1199 scalars, then the ellipsis
    EXPECT_EQ(PaneConnectionCard::lastLine("one\u2028two\u0085"), "two");
}

TEST(PaneConnectionCard, AttemptsAndStatesChooseTheCard) {
    using C = PaneConnectionCard;
    ConnectionAttempt attempt;
    const std::vector<std::pair<ConnectionAttempt::Phase, C::Kind>> phases{
        {ConnectionAttempt::Connecting{}, C::Connecting{}},
        {ConnectionAttempt::WaitingForAnswer{}, C::WaitingForAnswer{}},
        {ConnectionAttempt::Failed{SSHConnectFailure::hostKeyRejected()}, C::Failed{SSHConnectFailure::hostKeyRejected()}},
        {ConnectionAttempt::SMBFailed{{SMBCardReason::Kind::cancelled, "", 0}},
         C::SMBFailed{{SMBCardReason::Kind::cancelled, "", 0}}},
        {ConnectionAttempt::NotConnected{}, C::Closed{}},
    };
    for (const auto& [phase, kind] : phases) {
        attempt.phase = phase;
        EXPECT_EQ(C::cardKind(attempt), kind);
    }
    const std::vector<std::pair<ConnectionState, std::optional<C::Kind>>> states{
        {ConnectionState::connecting(), C::Connecting{}},
        {ConnectionState::waitingForUser(), C::WaitingForAnswer{}},
        {ConnectionState::connected(), std::nullopt},
        {ConnectionState::reconnecting(2), C::Reconnecting{2}},
        {ConnectionState::lost(SSHConnectFailure::timedOut()), C::Lost{SSHConnectFailure::timedOut()}},
        {ConnectionState::closed(), C::Closed{}},
    };
    for (const auto& [state, kind] : states) EXPECT_EQ(C::kindFor(state), kind);
}

TEST(ConnectionCardGuard, RefusesBySide) {
    EXPECT_EQ(ConnectionCardGuard::sourceCommands().size(), 9U);
    EXPECT_EQ(ConnectionCardGuard::targetCommands().size(), 3U);
    CommandContext source;
    source.sourceShowsConnectionCard = true;
    CommandContext target;
    target.targetShowsConnectionCard = true;
    EXPECT_EQ(ConnectionCardGuard::refusal(CommandID::copy, source), "Nicht verbunden");
    EXPECT_EQ(ConnectionCardGuard::refusal(CommandID::copy, target), "Nicht verbunden");
    EXPECT_TRUE(ConnectionCardGuard::refusal(CommandID::rename, source));
    EXPECT_FALSE(ConnectionCardGuard::refusal(CommandID::rename, target));
    EXPECT_FALSE(ConnectionCardGuard::refusal(CommandID::cursorDown, source));
    const auto status = ConnectionCardGuard::status(CommandID::move, target);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->isFailure);
    EXPECT_EQ(status->duration, std::chrono::seconds(6));
}

}  // namespace ZORVIK_UNITY_ID
