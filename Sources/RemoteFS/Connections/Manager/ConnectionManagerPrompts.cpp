// The manager's side of ssh's questions during an attempt: which attempt a question belongs to,
// what an unattended attempt may answer (the target's first password prompt, from the keyring
// only), what is shown to the user and for how long, and when a typed password is kept for the
// keyring. A typed secret stays a SecretBytes from the panel to the relay; the phase log names the
// kind of each question, never an answer.

#include "RemoteFS/Connections/Manager/ConnectionManager.h"

#include "FileKitCore/Concurrency/MainQueue.h"
#include "RemoteFS/RemoteFSLimits.h"
#include "RemoteFS/Transport/SFTPTransport.h"

namespace zorvik::remotefs {

using filekitcore::ConnectionState;
using filekitcore::SFTPConnectionID;

KeychainAccount ConnectionManager::accountOf(const ConnectionTarget& target) {
    return KeychainAccount{target.hostname, target.user, target.port, ServerKind::sftp};
}

std::string ConnectionManager::promptKey(const AskpassPrompt& prompt) {
    return std::visit(
        [](const auto& p) -> std::string {
            using P = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<P, AskpassPrompt::HostKeyNew>) return "hostkey:" + p.question.host;
            if constexpr (std::is_same_v<P, AskpassPrompt::Passphrase>) return "passphrase:" + p.keyPath;
            if constexpr (std::is_same_v<P, AskpassPrompt::Password>) return "password:" + p.account.value_or("");
            if constexpr (std::is_same_v<P, AskpassPrompt::Confirm>) return "confirm:" + p.text;
            if constexpr (std::is_same_v<P, AskpassPrompt::Notice>) return "notice:" + p.text;
            if constexpr (std::is_same_v<P, AskpassPrompt::FreeText>) return "text:" + p.text;
        },
        prompt.value);
}

bool ConnectionManager::isTargetAccount(const std::string& account, const ConnectAttempt& attempt) {
    std::vector<std::string> hosts{attempt.target.hostname};
    if (attempt.target.hostKeyAlias) hosts.push_back(*attempt.target.hostKeyAlias);
    hosts.push_back(attempt.label.host);
    for (const auto& host : hosts)
        if (account == attempt.target.user + "@" + host) return true;
    return false;
}

std::optional<KeychainAccount> ConnectionManager::readableKeychainAccount(const ConnectAttempt& attempt) const {
    auto account = accountOf(attempt.target);
    if (!attempt.profileID) return account;
    const auto* p = profile(*attempt.profileID);
    if (!p || !p->keychainAccount || !(*p->keychainAccount == account)) return std::nullopt;
    return account;
}

bool ConnectionManager::isLive(const std::shared_ptr<ConnectAttempt>& attempt) const {
    auto found = attempts_.find(attempt->token);
    return found != attempts_.end() && found->second == attempt && !attempt->override;
}

void ConnectionManager::endAttemptProcess(const std::shared_ptr<ConnectAttempt>& attempt) {
    auto found = attempts_.find(attempt->token);
    if (found != attempts_.end() && found->second == attempt) shutDownLater(attempt->transport);
}

void ConnectionManager::setWaitingForUser(const SFTPConnectionID& id, bool waiting) {
    auto r = record(id);
    if (!r) return;
    const auto kind = r->state.kind();
    if (waiting && kind == ConnectionState::Kind::connecting) r->state = ConnectionState::waitingForUser();
    if (!waiting && kind == ConnectionState::Kind::waitingForUser) r->state = ConnectionState::connecting();
    publish();
}

void ConnectionManager::answer(const AskpassRequest& request, std::function<void(AskpassReply)> reply) {
    auto found = attempts_.find(request.token);
    if (found == attempts_.end()) return reply(AskpassReply::cancel());
    auto attempt = found->second;
    attempt->phaseLog.phase(ConnectPhase::askpass(std::string(request.prompt.caseName())));
    // The attempt's time stands still while the question is answered, keyring reads included.
    attempt->clock->pause();
    auto resumed = [clock = attempt->clock, reply = std::move(reply)](AskpassReply r) {
        clock->resume();
        reply(std::move(r));
    };
    if (attempt->unattended || request.unattended) return unattendedAnswer(request.prompt, attempt, std::move(resumed));
    interactiveAnswer(request.prompt, attempt, std::move(resumed));
}

void ConnectionManager::unattendedAnswer(const AskpassPrompt& prompt, const std::shared_ptr<ConnectAttempt>& attempt,
                                         std::function<void(AskpassReply)> reply) {
    const auto* password = prompt.as<AskpassPrompt::Password>();
    const auto account = readableKeychainAccount(*attempt);
    if (!password || !password->account || !isTargetAccount(*password->account, *attempt) ||
        attempt->answeredFromKeychain || !account || !passwords_) {
        attempt->unattendedRefused = true;
        return reply(AskpassReply::cancel());
    }
    passwords_->password(*account, false, guarded([this, attempt, reply](StoredSecret secret) {
        if (!isLive(attempt)) return reply(AskpassReply::cancel());
        if (!secret) {
            attempt->unattendedRefused = true;
            return reply(AskpassReply::cancel());
        }
        attempt->answeredFromKeychain = true;
        reply(AskpassReply::answer(std::move(secret), false));
    }));
}

void ConnectionManager::interactiveAnswer(const AskpassPrompt& prompt, const std::shared_ptr<ConnectAttempt>& attempt,
                                          std::function<void(AskpassReply)> reply) {
    const int number = ++attempt->promptCounts[promptKey(prompt)];
    const auto* password = prompt.as<AskpassPrompt::Password>();
    const bool targetPassword = password && password->account && isTargetAccount(*password->account, *attempt);

    auto show = [this, prompt, attempt, number, targetPassword, reply](bool rejected) {
        setWaitingForUser(attempt->connectionID, true);
        present(prompt, attempt, number, rejected, [this, attempt, targetPassword, reply](AskpassReply answer) {
            setWaitingForUser(attempt->connectionID, false);
            if (!answer.isCancel()) {
                if (targetPassword) {
                    // Kept only when the user asked for it; stored once the connection stands.
                    if (answer.remember)
                        attempt->pendingSave.emplace(answer.secret, accountOf(attempt->target));
                    else
                        attempt->pendingSave.reset();
                }
                return reply(std::move(answer));
            }
            if (!attempt->override) attempt->override = AttemptOverride::cancelledByUser;
            endAttemptProcess(attempt);
            reply(AskpassReply::cancel());
        });
    };

    if (targetPassword) {
        if (attempt->answeredFromKeychain) return show(true);
        const auto account = readableKeychainAccount(*attempt);
        if (number == 1 && account && passwords_) {
            return passwords_->password(*account, true, guarded([this, attempt, reply, show](StoredSecret secret) {
                if (!isLive(attempt)) return reply(AskpassReply::cancel());
                if (!secret) return show(false);
                attempt->answeredFromKeychain = true;
                reply(AskpassReply::answer(std::move(secret), false));
            }));
        }
    }
    show(false);
}

void ConnectionManager::present(const AskpassPrompt& prompt, const std::shared_ptr<ConnectAttempt>& attempt,
                                int number, bool rejected, std::function<void(AskpassReply)> reply) {
    auto gate = std::make_shared<ReplyGate>(guarded([attempt, reply](AskpassReply answer) {
        attempt->gate.reset();
        reply(std::move(answer));
    }));
    attempt->gate = gate;
    auto panel = life_.child();
    auto limit = life_.child();
    gate->add(panel);
    gate->add(limit);
    const std::weak_ptr<ReplyGate> weakGate = gate;

    // The time limit runs on the manager's clock: the attempt's own clock stands still now.
    offMain(limit, [this, limit, weakGate, weakAttempt = std::weak_ptr(attempt)]() -> std::function<void()> {
        if (!clock_.sleepFor(RemoteFSLimits::promptTimeout, limit.stopToken())) return nullptr;
        return [weakGate, weakAttempt] {
            auto gate = weakGate.lock();
            if (!gate || gate->isFinished()) return;
            if (auto attempt = weakAttempt.lock()) attempt->override = AttemptOverride::promptTimedOut;
            gate->finish(AskpassReply::cancel());
        };
    });

    if (!presenter_) return gate->finish(AskpassReply::cancel());
    presenter_->present(prompt, attempt->label, number, rejected, panel.stopToken(), [weakGate](AskpassReply answer) {
        if (auto gate = weakGate.lock()) gate->finish(std::move(answer));
    });
}

void ConnectionManager::savePassword(StoredSecret secret, const KeychainAccount& account,
                                     const std::shared_ptr<ConnectAttempt>& attempt, std::function<void()> done) {
    if (!passwords_) return done();
    const auto owner = attempt->profileID ? PasswordOwner::profile(*attempt->profileID) : PasswordOwner::quickConnection();
    auto attach = [weak = weak_from_this(), account, profileID = attempt->profileID,
                   target = attempt->profileTarget]() -> bool {
        if (!profileID) return true;
        auto self = weak.lock();
        return self && self->attachSavedPassword(account, profileID, target);
    };
    // The outcome does not change the connection: a failed save only leaves the keyring as it was.
    passwords_->saveAfterFreshLogin(std::move(secret), account, owner, LoginAttempt{true}, std::move(attach),
                                    guarded([done = std::move(done)](SaveOutcome) { done(); }));
}

bool ConnectionManager::attachSavedPassword(const KeychainAccount& account,
                                            const std::optional<filekitcore::Uuid>& profileID,
                                            const std::optional<ProfileTarget>& target) {
    if (!profileID) return false;
    const auto* p = profile(*profileID);
    if (!p || !target || !target->allowsAttach(*p)) return false;
    auto updated = profiles_;
    for (auto& candidate : updated) {
        if (candidate.id != *profileID) continue;
        candidate.keychainAccount = account;
        candidate.savesPassword = true;
        break;
    }
    setProfiles(std::move(updated));
    store_.save(profiles_);
    return true;
}

}  // namespace zorvik::remotefs
