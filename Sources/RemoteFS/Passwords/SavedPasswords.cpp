#include "RemoteFS/Passwords/SavedPasswords.h"

#include "RemoteFS/Connections/FirstResult.h"
#include "RemoteFS/Connections/StoredJSONSupport.h"

#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileKitCore/Remote/SecretBytes.h"
#include "Platform/Log.h"

#include <mutex>
#include <optional>
#include <utility>

namespace zorvik::remotefs {

// Where a save and its write work meet: the write's end, or the save giving up on it.
class LateWrite {
public:
    // The write ended; false when the save had already given up.
    bool finish(bool addedNew) {
        std::lock_guard guard(lock_);
        if (state_ == State::abandoned) return false;
        state_ = State::finished;
        addedNew_ = addedNew;
        return true;
    }
    // The save gives up waiting: whether the write that already ended made a new item, or none
    // when it still runs (it then takes its item back itself).
    std::optional<bool> abandon() {
        std::lock_guard guard(lock_);
        if (state_ == State::finished) return addedNew_;
        state_ = State::abandoned;
        return std::nullopt;
    }

private:
    enum class State { running, finished, abandoned };
    std::mutex lock_;
    State state_ = State::running;
    bool addedNew_ = false;
};

namespace {

const platform::Log& passwordLog() { return stored_json::log(); }

// The threads that wait for keyring work; they live until the process ends.
filekitcore::WorkerPool& keychainWaiters() {
    static auto* pool = &filekitcore::WorkerPool::lifelong("zorvik.pwwait", 8);
    return *pool;
}

RemoveOutcome removeOutcomeOf(PasswordRemoval removal) {
    switch (removal) {
    case PasswordRemoval::removed: return RemoveOutcome::removed;
    case PasswordRemoval::nothingThere: return RemoveOutcome::nothingThere;
    case PasswordRemoval::foreignRemains: return RemoveOutcome::foreignRemains;
    }
    return RemoveOutcome::foreignRemains;
}

}  // namespace

std::shared_ptr<SavedPasswords> SavedPasswords::make(std::shared_ptr<PasswordStore> store, KeychainOwners owners,
                                                     filekitcore::MainQueue& mainQueue, filekitcore::Clock& clock) {
    return std::shared_ptr<SavedPasswords>(new SavedPasswords(std::move(store), std::move(owners), mainQueue, clock));
}

SavedPasswords::SavedPasswords(std::shared_ptr<PasswordStore> store, KeychainOwners owners,
                               filekitcore::MainQueue& mainQueue, filekitcore::Clock& clock)
    : store_(std::move(store)), owners_(std::move(owners)), mainQueue_(mainQueue), clock_(clock) {}

template <class T>
void SavedPasswords::race(std::function<T()> work, std::chrono::seconds limit, T fallback, std::function<void(T)> then) {
    std::weak_ptr<SavedPasswords> weak = weak_from_this();
    keychainWaiters().submit(filekitcore::TaskContext::makeRoot(), [weak, work = std::move(work), limit,
                                                             fallback = std::move(fallback), then = std::move(then),
                                                             &queue = mainQueue_, &clock = clock_]() mutable {
        T result = FirstResult::of(std::move(work), limit, clock, std::move(fallback));
        queue.post([weak, then = std::move(then), result = std::move(result)]() mutable {
            if (!weak.expired()) then(std::move(result));
        });
    });
}

void SavedPasswords::answerLater(Done answer) {
    std::weak_ptr<SavedPasswords> weak = weak_from_this();
    mainQueue_.post([weak, answer = std::move(answer)] {
        if (!weak.expired()) answer();
    });
}

void SavedPasswords::password(const KeychainAccount& account, bool allowingUI, PasswordDone done) {
    race<StoredSecret>(
        [store = store_, account, allowingUI] {
            auto secret = store->password(account, allowingUI);
            return secret ? *secret : StoredSecret();
        },
        allowingUI ? readWithUILimit : readWithoutUILimit, StoredSecret(), std::move(done));
}

void SavedPasswords::saveAfterFreshLogin(StoredSecret secret, const KeychainAccount& account,
                                         const PasswordOwner& owner, LoginAttempt attempt,
                                         std::function<bool()> attach, SaveDone done) {
    if (!attempt.freshLogin) {
        answerLater([done = std::move(done)] { done(SaveOutcome::notFresh); });
        return;
    }
    gate_.enter([this, secret = std::move(secret), account, owner, attach = std::move(attach),
                 done = std::move(done)]() mutable {
        auto late = std::make_shared<LateWrite>();
        std::weak_ptr<SavedPasswords> weak = weak_from_this();
        auto write = [store = store_, secret = std::move(secret), account, late, weak, &queue = mainQueue_] {
            auto stored = store->storePassword(*secret, account);
            if (!stored) {
                late->finish(false);
                return false;
            }
            const bool addedNew = stored->value_or(false);
            if (!late->finish(addedNew) && addedNew && !weak.expired()) {
                // The save gave up before the item appeared: take it back unless an owner came.
                queue.post([weak, account] {
                    auto self = weak.lock();
                    if (!self) return;
                    self->gate_.enter([self, account] {
                        self->takeBackLateEntry(account, [self] { self->gate_.leave(); });
                    });
                });
            }
            return true;
        };
        race<bool>(std::move(write), writeLimit, false,
                   [this, late, account, owner, attach = std::move(attach), done = std::move(done)](bool written) {
                       afterWrite(written, late, account, owner, attach, done);
                   });
    });
}

void SavedPasswords::afterWrite(bool written, const std::shared_ptr<LateWrite>& late, const KeychainAccount& account,
                                const PasswordOwner& owner, const std::function<bool()>& attach, SaveDone done) {
    auto finish = [this, done = std::move(done)](SaveOutcome outcome) {
        gate_.leave();
        done(outcome);
    };
    if (!written) {
        passwordLog().error("keychain save failed");
        const auto found = late->abandon();
        if (found.value_or(false))
            takeBackLateEntry(account, [finish] { finish(SaveOutcome::failed); });
        else
            finish(SaveOutcome::failed);
        return;
    }
    if (!attach()) {
        if (owners_.isHeld(account) || isHeldByOtherEdition(account)) {
            finish(SaveOutcome::ownerGone);
            return;
        }
        deleteItem(account, [finish](KeychainResult<PasswordRemoval> removal) {
            if (!removal) passwordLog().error("keychain take-back failed");
            finish(SaveOutcome::ownerGone);
        });
        return;
    }
    owners_.add(owner, account);
    if (owner.isQuickConnection()) {
        finish(SaveOutcome::saved);
        return;
    }
    auto others = owners_.accounts(owner);
    std::erase(others, account);
    releaseEach(std::move(others), 0, owner, "keychain release of the old account failed",
                [finish] { finish(SaveOutcome::saved); });
}

void SavedPasswords::takeBackLateEntry(const KeychainAccount& account, Done then) {
    if (owners_.isHeld(account) || isHeldByOtherEdition(account)) {
        then();
        return;
    }
    deleteItem(account, [then = std::move(then)](KeychainResult<PasswordRemoval> removal) {
        if (removal)
            passwordLog().error("keychain entry written after the deadline taken back");
        else
            passwordLog().error("keychain take-back of a late entry failed");
        then();
    });
}

void SavedPasswords::deleteItem(const KeychainAccount& account, RemovalDone then) {
    race<std::optional<PasswordRemoval>>(
        [store = store_, account]() -> std::optional<PasswordRemoval> {
            auto removal = store->removePassword(account);
            if (!removal) return std::nullopt;
            return *removal;
        },
        deleteLimit, std::nullopt, [then = std::move(then)](std::optional<PasswordRemoval> removal) {
            if (removal)
                then(*removal);
            else
                then(std::unexpected(KeychainStoreError{KeychainStoreError::interactionNotAllowed}));
        });
}

void SavedPasswords::release(const KeychainAccount& account, const PasswordOwner& owner, RemoveDone done) {
    const bool wasRecorded = owners_.owners(account).contains(owner);
    const bool droppedUnknown = owner.isQuickConnection() && owners_.hasUnknownOwner(account);
    owners_.remove(owner, account);
    if (droppedUnknown) owners_.dropUnknownOwner(account);

    if (owners_.isHeld(account)) {
        answerLater([done = std::move(done)] { done(RemoveOutcome::sharedKept); });
        return;
    }
    if (isHeldByOtherEdition(account)) {
        answerLater([done = std::move(done)] { done(RemoveOutcome::otherEditionKeeps); });
        return;
    }
    deleteItem(account, [this, account, owner, wasRecorded, droppedUnknown,
                         done = std::move(done)](KeychainResult<PasswordRemoval> removal) {
        if (!removal) {
            if (wasRecorded) owners_.add(owner, account);
            if (droppedUnknown) owners_.restoreUnknownOwner(account);
            done(std::unexpected(removal.error()));
            return;
        }
        done(removeOutcomeOf(*removal));
    });
}

void SavedPasswords::remove(const KeychainAccount& account, const PasswordOwner& owner, RemoveDone done) {
    gate_.enter([this, account, owner, done = std::move(done)]() mutable {
        release(account, owner, [this, done = std::move(done)](KeychainResult<RemoveOutcome> outcome) {
            gate_.leave();
            done(std::move(outcome));
        });
    });
}

void SavedPasswords::releaseAll(const PasswordOwner& owner, Done done) {
    releaseEach(owners_.accounts(owner), 0, owner, "keychain release of a stale account failed", std::move(done));
}

void SavedPasswords::releaseEach(std::vector<KeychainAccount> accounts, std::size_t next, PasswordOwner owner,
                                 const char* failureText, Done done) {
    if (next >= accounts.size()) {
        answerLater(std::move(done));
        return;
    }
    const KeychainAccount account = accounts[next];
    release(account, owner,
            [this, accounts = std::move(accounts), next, owner, failureText,
             done = std::move(done)](KeychainResult<RemoveOutcome> outcome) mutable {
                if (!outcome) {
                    owners_.remove(owner, accounts[next]);
                    passwordLog().error("{}", failureText);
                }
                releaseEach(std::move(accounts), next + 1, owner, failureText, std::move(done));
            });
}

void SavedPasswords::serialized(std::function<void(Done leave)> body) {
    gate_.enter([this, body = std::move(body)] { body([this] { gate_.leave(); }); });
}

void SavedPasswords::adopt(const KeychainAccount& account, const PasswordOwner& owner, Done done) {
    gate_.enter([this, account, owner, done = std::move(done)] {
        owners_.add(owner, account);
        gate_.leave();
        if (done) done();
    });
}

bool SavedPasswords::isHeldByOtherEdition(const KeychainAccount& account) const {
    return owners_.sibling() && owners_.sibling()->holds(account);
}

bool SavedPasswords::mayBeHeldByQuickConnection(const KeychainAccount& account) const {
    return owners_.owners(account).contains(PasswordOwner::quickConnection()) || owners_.hasUnknownOwner(account);
}

}  // namespace zorvik::remotefs
