#include "Commands/Archives/PaneConnectionCard.h"

#include <gtest/gtest.h>

#include <cerrno>

using namespace zorvik::commands;
using zorvik::filekitcore::FSEndpoint;
using zorvik::filekitcore::SFTPConnectionID;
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

}  // namespace ZORVIK_UNITY_ID
