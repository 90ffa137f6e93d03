#include "AppShell/Connect/SMB/SMBTabConnect.h"

#include "FileKitCore/Remote/NetShareLimits.h"
#include "RemoteFS/Askpass/AskpassPrompt.h"
#include "RemoteFS/Connections/Manager/ConnectionPromptPresenting.h"
#include "RemoteFS/Connections/SMBProfile.h"
#include "RemoteFS/Connections/ServerPlace.h"

#include <cerrno>

namespace zorvik::appshell {

namespace smbtabconnect_detail {

int portOf(const remotefs::SMBProfile& profile) {
    return profile.port.value_or(filekitcore::NetShareLimits::standard().defaultSMBPort);
}

// One connect with its questions: lives while a connect or a question is under way.
struct PasswordLoop : std::enable_shared_from_this<PasswordLoop> {
    std::weak_ptr<SMBConnector> connector;
    SMBTabConnect::Prompter prompter;
    remotefs::SMBProfile profile;
    std::optional<remotefs::ServerPlace> place;
    filekitcore::RemoteLabel label;
    bool quickConnection = false;
    std::stop_token cancel;
    std::function<void(SMBTabConnect::Outcome)> done;
    int tries = 1;
    std::shared_ptr<const filekitcore::SecretBytes> typed;
    std::shared_ptr<const filekitcore::SecretBytes> remember;

    void finish(SMBConnectResult result, std::shared_ptr<const filekitcore::SecretBytes> kept) {
        if (auto answer = std::exchange(done, {})) answer({std::move(result), std::move(kept)});
    }
    static SMBConnectResult cancelled() { return {SMBConnectResult::Failed{netshares::NetShareError::cancelled()}}; }

    void step() {
        const auto live = connector.lock();
        if (!live) return finish({SMBConnectResult::Failed{netshares::NetShareError::other(ENOTSUP)}}, nullptr);
        live->connect(profile, place, true, typed, quickConnection, cancel,
                      [self = shared_from_this()](SMBConnectResult result) { self->answered(std::move(result)); });
    }

    void answered(SMBConnectResult result) {
        if (cancel.stop_requested()) return finish(cancelled(), nullptr);
        const auto* failed = std::get_if<SMBConnectResult::Failed>(&result.value);
        if (failed && failed->error == netshares::NetShareError::authenticationFailed()) {
            const bool savedPasswordRejected = !typed && (profile.savesPassword || profile.keychainAccount.has_value());
            if (tries >= 4) return finish(std::move(result), nullptr);
            return ask(std::move(result), savedPasswordRejected);
        }
        if (std::holds_alternative<SMBConnectResult::NeedsPassword>(result.value)) return ask(std::move(result), false);
        finish(std::move(result), remember);
    }

    void ask(SMBConnectResult result, bool savedPasswordRejected) {
        auto* panel = prompter ? prompter() : nullptr;
        if (!panel) return finish(std::move(result), nullptr);
        const remotefs::AskpassPrompt prompt{remotefs::AskpassPrompt::Password{profile.user + "@" + profile.host}};
        panel->present(prompt, label, tries, savedPasswordRejected, cancel, [self = shared_from_this()](remotefs::AskpassReply reply) {
            if (reply.isCancel()) return self->finish(cancelled(), nullptr);
            self->typed = reply.secret;
            self->remember = reply.remember ? reply.secret : nullptr;
            ++self->tries;
            self->step();
        });
    }
};

}  // namespace smbtabconnect_detail

filekitcore::RemoteLabel SMBTabConnect::label(const remotefs::SMBProfile& profile) {
    return {profile.user, profile.host, smbtabconnect_detail::portOf(profile)};
}

remotefs::RecentServerAddress SMBTabConnect::recentAddress(const remotefs::SMBProfile& profile,
                                                          const std::optional<remotefs::ServerPlace>& place) {
    remotefs::RecentServerAddress address;
    address.kind = remotefs::ServerKind::smb;
    address.host = profile.host;
    if (!profile.user.empty()) address.user = profile.user;
    address.port = profile.port;
    if (place) address.share = place->share();
    return address;
}

remotefs::KeychainAccount SMBTabConnect::keychainAccount(const remotefs::SMBProfile& profile) {
    return {profile.host, profile.user, smbtabconnect_detail::portOf(profile), remotefs::ServerKind::smb};
}

std::optional<commands::SMBCardReason> SMBTabConnect::cardReason(const SMBConnectResult& result) {
    using Kind = commands::SMBCardReason::Kind;
    using ErrorKind = netshares::NetShareError::Kind;
    if (const auto* failed = std::get_if<SMBConnectResult::Failed>(&result.value)) {
        switch (failed->error.kind) {
            case ErrorKind::authenticationFailed: return commands::SMBCardReason{Kind::wrongPassword, {}, 0};
            case ErrorKind::shareNotFound: return commands::SMBCardReason{Kind::shareNotFound, {}, 0};
            case ErrorKind::serverUnreachable: return commands::SMBCardReason{Kind::serverUnreachable, {}, 0};
            case ErrorKind::permissionDenied: return commands::SMBCardReason{Kind::permissionDenied, {}, 0};
            case ErrorKind::cancelled: return commands::SMBCardReason{Kind::cancelled, {}, 0};
            case ErrorKind::other: return commands::SMBCardReason{Kind::other, {}, failed->error.code};
        }
    }
    if (const auto* wrong = std::get_if<SMBConnectResult::WrongAccount>(&result.value))
        return commands::SMBCardReason{Kind::wrongAccount, wrong->actual, 0};
    if (std::holds_alternative<SMBConnectResult::NeedsShare>(result.value)) return commands::SMBCardReason{Kind::shareNotFound, {}, 0};
    if (std::holds_alternative<SMBConnectResult::NeedsPassword>(result.value))
        return commands::SMBCardReason{Kind::needsPassword, {}, 0};
    return std::nullopt;
}

commands::ConnectionAttempt::Phase SMBTabConnect::failurePhase(const commands::SMBCardReason& reason, bool silent) {
    using Kind = commands::SMBCardReason::Kind;
    if (silent && (reason.kind == Kind::needsPassword || reason.kind == Kind::wrongPassword || reason.kind == Kind::shareNotFound))
        return commands::ConnectionAttempt::NotConnected{};
    return commands::ConnectionAttempt::SMBFailed{reason};
}

void SMBTabConnect::connectSMB(std::shared_ptr<SMBConnector> connector, Prompter prompter, const remotefs::SMBProfile& profile,
                               const std::optional<remotefs::ServerPlace>& place, const filekitcore::RemoteLabel& label,
                               const remotefs::PasswordOwner& owner, std::stop_token cancel, std::function<void(Outcome)> done) {
    auto loop = std::make_shared<smbtabconnect_detail::PasswordLoop>();
    loop->connector = connector;
    loop->prompter = std::move(prompter);
    loop->profile = profile;
    loop->place = place;
    loop->label = label;
    loop->quickConnection = owner.isQuickConnection();
    loop->cancel = std::move(cancel);
    loop->done = std::move(done);
    loop->step();
}

void SMBTabConnect::saveSMBPassword(remotefs::SavedPasswords& passwords, std::shared_ptr<const filekitcore::SecretBytes> secret,
                                    const remotefs::SMBProfile& profile, const remotefs::PasswordOwner& owner, bool savedAtStart,
                                    remotefs::LoginAttempt attempt, SaveHooks hooks, std::function<void(remotefs::SaveOutcome)> done) {
    const auto account = keychainAccount(profile);
    auto attach = [owner, savedAtStart, account, hooks]() -> bool {
        const auto* id = owner.profileID();
        if (!id) return true;
        if (savedAtStart && hooks.savedProfile) {
            const auto now = hooks.savedProfile(*id);
            if (now && !now->savesPassword) return false;
        }
        return hooks.noteSavedPassword && hooks.noteSavedPassword(*id, account);
    };
    passwords.saveAfterFreshLogin(std::move(secret), account, owner, attempt, std::move(attach),
                                  [postStatus = hooks.postStatus, done = std::move(done)](remotefs::SaveOutcome outcome) {
                                      if (outcome == remotefs::SaveOutcome::failed && postStatus) postStatus(keyringFailedText);
                                      if (done) done(outcome);
                                  });
}

}  // namespace zorvik::appshell
