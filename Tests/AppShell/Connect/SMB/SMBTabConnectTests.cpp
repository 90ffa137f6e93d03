#include "AppShell/Connect/SMB/SMBTabConnect.h"

#include "AppShell/Connect/SMB/SMBTesting.h"
#include "AppShell/Connect/SMB/ZorvikMountRegistry.h"
#include "RemoteFS/Connections/SMBProfile.h"
#include "RemoteFS/Connections/ServerPlace.h"
#include "RemoteFS/Passwords/InMemoryPasswordStore.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using commands::ConnectionAttempt;
using commands::SMBCardReason;
using filekitcore::Uuid;
using netshares::NetShareError;
using remotefs::KeychainAccount;
using remotefs::PasswordOwner;
using remotefs::ServerKind;
using remotefs::ServerPlace;
using remotefs::SMBProfile;
using R = SMBConnectResult;

struct SMBTabConnecting : ::testing::Test {
    filekitcore::ManualMainQueue queue;
    std::shared_ptr<testing::FakeMountTable> table = std::make_shared<testing::FakeMountTable>();
    std::shared_ptr<testing::ScriptedMounter> mounter = std::make_shared<testing::ScriptedMounter>(table);
    std::shared_ptr<remotefs::InMemoryPasswordStore> keyring = std::make_shared<remotefs::InMemoryPasswordStore>();
    std::shared_ptr<remotefs::SavedPasswords> passwords = remotefs::SavedPasswords::make(keyring, remotefs::KeychainOwners(nullptr), queue);
    testing::FakeResolver resolver;
    std::shared_ptr<SMBConnector> connector = SMBConnector::make(
        {mounter, table, passwords, ZorvikMountRegistry::make(table), resolver.function(), [](const std::string&) {}}, queue);
    testing::ScriptedPresenter presenter{queue};
    SMBProfile anna = [] {
        SMBProfile p;
        p.id = Uuid::random();
        p.name = "Büro";
        p.host = "nas";
        p.user = "anna";
        return p;
    }();
    ServerPlace team{Uuid::random(), "Team", "Team", ""};

    void TearDown() override { mounter->cancel(); }

    SMBTabConnect::Outcome connect(const SMBProfile& profile, std::stop_token cancel = {}, bool withPresenter = true) {
        auto outcome = std::make_shared<std::optional<SMBTabConnect::Outcome>>();
        SMBTabConnect::Prompter prompter;
        if (withPresenter) prompter = [this] { return &presenter; };
        SMBTabConnect::connectSMB(connector, prompter, profile, team, SMBTabConnect::label(profile), PasswordOwner::profile(profile.id),
                                  cancel, [outcome](SMBTabConnect::Outcome o) { *outcome = std::move(o); });
        EXPECT_TRUE(testing::runUntil(queue, [&] { return outcome->has_value(); }));
        return outcome->value_or(SMBTabConnect::Outcome{R{R::NeedsShare{}}, nullptr});
    }
    std::vector<std::string> sent() const {
        std::vector<std::string> texts;
        for (const auto& request : mounter->requests()) texts.push_back(request.password ? testing::bytesOf(*request.password) : "<none>");
        return texts;
    }
};

TEST_F(SMBTabConnecting, ThreeRefusedPasswordsEndTheAttemptAndNothingIsKept) {
    anna.savesPassword = true;
    (void)keyring->setPassword(*testing::secret("stale"), {"nas", "anna", 445, ServerKind::smb});
    for (int i = 0; i < 4; ++i) mounter->answer(std::unexpected(NetShareError::authenticationFailed()));
    for (const auto* typed : {"one", "two", "three"}) presenter.replies.push_back(remotefs::AskpassReply::answer(testing::secret(typed), true));

    const auto outcome = connect(anna);
    EXPECT_EQ(outcome.result, R{R::Failed{NetShareError::authenticationFailed()}});
    EXPECT_EQ(outcome.remember, nullptr);
    EXPECT_EQ(sent(), (std::vector<std::string>{"stale", "one", "two", "three"}));
    ASSERT_EQ(presenter.shown.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(presenter.shown[i].attempt, i + 1);
        // Only the keyring's password was "rejected"; typed ones are just wrong.
        EXPECT_EQ(presenter.shown[i].savedPasswordRejected, i == 0);
        EXPECT_EQ(presenter.shown[i].account, "anna@nas");
        EXPECT_EQ(presenter.shown[i].label, (filekitcore::RemoteLabel{"anna", "nas", 445}));
    }
    EXPECT_EQ(SMBTabConnect::cardReason(outcome.result), (SMBCardReason{SMBCardReason::Kind::wrongPassword, {}, 0}));
}

TEST_F(SMBTabConnecting, AskedPasswordThenAWrongOneThenTheRightOneRemembered) {
    mounter->answer(std::unexpected(NetShareError::authenticationFailed()));
    const auto right = testing::secret("right");
    presenter.replies = {remotefs::AskpassReply::answer(testing::secret("wrong"), true), remotefs::AskpassReply::answer(right, true)};
    mounter->answer(testing::share("/media/team", "//anna@nas/Team"));

    const auto outcome = connect(anna);
    EXPECT_EQ(outcome.result, (R{R::Ready{"/media/team", "/media/team", std::nullopt, true}})) << outcome.result.text();
    EXPECT_EQ(outcome.remember, right);
    ASSERT_EQ(presenter.shown.size(), 2u);
    EXPECT_EQ(presenter.shown[1].attempt, 2);
    EXPECT_FALSE(presenter.shown[0].savedPasswordRejected);
    EXPECT_FALSE(presenter.shown[1].savedPasswordRejected);
}

TEST_F(SMBTabConnecting, CancelledQuestionsAndNoPresenter) {
    // The user dismisses the question.
    EXPECT_EQ(connect(anna).result, R{R::Failed{NetShareError::cancelled()}});
    // No panel can be shown: the connector's answer stands.
    EXPECT_EQ(connect(anna, {}, false).result, R{R::NeedsPassword{}});
    // The attempt is cancelled while the connector works.
    std::stop_source attempt;
    attempt.request_stop();
    EXPECT_EQ(connect(anna, attempt.get_token()).result, R{R::Failed{NetShareError::cancelled()}});
    EXPECT_EQ(presenter.shown.size(), 1u);

    // A guest account's question names "@host".
    auto guest = anna;
    guest.user = "";
    guest.savesPassword = true;
    mounter->answer(std::unexpected(NetShareError::authenticationFailed()));
    connect(guest);
    ASSERT_EQ(presenter.shown.size(), 2u);
    EXPECT_EQ(presenter.shown[1].account, "@nas");
}

TEST(SMBTabConnect, LabelAddressAndAccountWithoutAPort) {
    SMBProfile p;
    p.host = "nas";
    EXPECT_EQ(SMBTabConnect::label(p), (filekitcore::RemoteLabel{"", "nas", 445}));
    const auto recent = SMBTabConnect::recentAddress(p, ServerPlace(Uuid::random(), "x", "Team", "/"));
    EXPECT_EQ(recent.kind, ServerKind::smb);
    EXPECT_EQ(recent.user, std::nullopt);
    EXPECT_EQ(recent.port, std::nullopt);
    EXPECT_EQ(recent.share, "Team");
    EXPECT_EQ(SMBTabConnect::recentAddress(p, std::nullopt).share, std::nullopt);
    EXPECT_EQ(SMBTabConnect::keychainAccount(p), (KeychainAccount{"nas", "", 445, ServerKind::smb}));
    p.port = 1445;
    EXPECT_EQ(SMBTabConnect::label(p).port, 1445);
}

TEST(SMBTabConnect, CardsOfFailedResults) {
    using Kind = SMBCardReason::Kind;
    const std::pair<R, SMBCardReason> cases[] = {
        {R{R::Failed{NetShareError::authenticationFailed()}}, {Kind::wrongPassword, {}, 0}},
        {R{R::Failed{NetShareError::shareNotFound()}}, {Kind::shareNotFound, {}, 0}},
        {R{R::Failed{NetShareError::serverUnreachable()}}, {Kind::serverUnreachable, {}, 0}},
        {R{R::Failed{NetShareError::permissionDenied()}}, {Kind::permissionDenied, {}, 0}},
        {R{R::Failed{NetShareError::cancelled()}}, {Kind::cancelled, {}, 0}},
        {R{R::Failed{NetShareError::other(ENOTSUP)}}, {Kind::other, {}, ENOTSUP}},
        {R{R::WrongAccount{"bob"}}, {Kind::wrongAccount, "bob", 0}},
        {R{R::NeedsShare{}}, {Kind::shareNotFound, {}, 0}},
        {R{R::NeedsPassword{}}, {Kind::needsPassword, {}, 0}},
    };
    for (const auto& [result, reason] : cases) {
        SCOPED_TRACE(result.text());
        EXPECT_EQ(SMBTabConnect::cardReason(result), reason);
        const bool quiet = reason.kind == Kind::needsPassword || reason.kind == Kind::wrongPassword || reason.kind == Kind::shareNotFound;
        EXPECT_EQ(SMBTabConnect::failurePhase(reason, true),
                  quiet ? ConnectionAttempt::Phase{ConnectionAttempt::NotConnected{}} : ConnectionAttempt::Phase{ConnectionAttempt::SMBFailed{reason}});
        EXPECT_EQ(SMBTabConnect::failurePhase(reason, false), ConnectionAttempt::Phase{ConnectionAttempt::SMBFailed{reason}});
    }
    EXPECT_EQ(SMBTabConnect::cardReason(R{R::Ready{"/m", "/m", std::nullopt, false}}), std::nullopt);
    const SMBCardReason missing{Kind::placeFolderMissing, {}, 0};
    EXPECT_EQ(SMBTabConnect::failurePhase(missing, true), ConnectionAttempt::Phase{ConnectionAttempt::SMBFailed{missing}});
}

TEST_F(SMBTabConnecting, ARememberedPasswordIsKeptOnlyWhileItsProfileWantsIt) {
    const KeychainAccount account{"nas", "anna", 445, ServerKind::smb};
    std::optional<SMBProfile> stored = anna;
    std::vector<std::string> posted;
    const SMBTabConnect::SaveHooks hooks{[&](const Uuid&) { return stored; },
                                         [&](const Uuid&, const KeychainAccount&) { return stored.has_value(); },
                                         [&](const std::string& text) { posted.push_back(text); }};
    const auto save = [&](bool savedAtStart, PasswordOwner owner) {
        std::optional<remotefs::SaveOutcome> outcome;
        SMBTabConnect::saveSMBPassword(*passwords, testing::secret("pw"), anna, owner, savedAtStart, {true}, hooks,
                                       [&](remotefs::SaveOutcome o) { outcome = o; });
        EXPECT_TRUE(testing::runUntil(queue, [&] { return outcome.has_value(); }));
        return outcome.value_or(remotefs::SaveOutcome::failed);
    };

    // The profile was deleted while the mount ran.
    stored.reset();
    EXPECT_EQ(save(false, PasswordOwner::profile(anna.id)), remotefs::SaveOutcome::ownerGone);
    EXPECT_EQ(keyring->ownItemCount(account), 0u);
    // Saving was switched off during the attempt.
    stored = anna;
    stored->savesPassword = false;
    EXPECT_EQ(save(true, PasswordOwner::profile(anna.id)), remotefs::SaveOutcome::ownerGone);
    EXPECT_EQ(keyring->ownItemCount(account), 0u);
    // Kept for the profile, and for a quick connection.
    EXPECT_EQ(save(false, PasswordOwner::profile(anna.id)), remotefs::SaveOutcome::saved);
    EXPECT_EQ(save(false, PasswordOwner::quickConnection()), remotefs::SaveOutcome::saved);
    EXPECT_EQ(keyring->ownItemCount(account), 1u);
    EXPECT_TRUE(posted.empty());
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
