#pragma once
// The one service through which the rest of the system reads, saves and deletes server passwords.
// It joins the password store and the owners book and adds a time limit on every keyring call, the
// rule that a password is saved only after a login with it succeeded, the decision whether a
// password may be deleted, the taking back of a password that reached the keyring too late or for
// an owner that is gone, and the one gate that lets only one profile or password change run at a
// time (the connection manager's profile writes go through the same gate).
//
// A main-thread model: every call is made on the main thread, and every `done` runs there later,
// never inside the call. The keyring work runs on the store's own thread; waits for it run on
// threads of their own and post their results back through the main queue. Made with make(): the
// work holds only a weak reference to the service.

#include "RemoteFS/Connections/ConnectionGates.h"
#include "RemoteFS/Passwords/KeychainOwners.h"
#include "RemoteFS/Passwords/PasswordStore.h"

#include "FileKitCore/Concurrency/Clock.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace zorvik::filekitcore {
class MainQueue;
}

namespace zorvik::remotefs {

class LateWrite;

struct LoginAttempt {
    bool freshLogin = false;  // the login that just succeeded used the password to be saved
    bool operator==(const LoginAttempt&) const = default;
};

enum class SaveOutcome : std::uint8_t {
    saved,      // in the keyring, the owner recorded
    notFresh,   // nothing done: the login was not fresh
    ownerGone,  // written, but the owner no longer wanted it: taken back where nobody holds it
    failed,     // the write failed or missed its time limit
};

enum class RemoveOutcome : std::uint8_t {
    removed,
    nothingThere,
    foreignRemains,
    sharedKept,         // the owner is gone from the book, another owner keeps the item
    otherEditionKeeps,  // nobody here holds it any more, but the other edition may
};

class SavedPasswords : public std::enable_shared_from_this<SavedPasswords> {
public:
    using Done = std::function<void()>;
    using PasswordDone = std::function<void(StoredSecret)>;
    using SaveDone = std::function<void(SaveOutcome)>;
    using RemoveDone = std::function<void(KeychainResult<RemoveOutcome>)>;

    static constexpr std::chrono::seconds readWithUILimit{120};
    static constexpr std::chrono::seconds readWithoutUILimit{5};
    static constexpr std::chrono::seconds writeLimit{120};
    static constexpr std::chrono::seconds deleteLimit{120};

    static std::shared_ptr<SavedPasswords> make(std::shared_ptr<PasswordStore> store, KeychainOwners owners,
                                                filekitcore::MainQueue& mainQueue,
                                                filekitcore::Clock& clock = filekitcore::ContinuousClock::shared());

    // The password, or null after a failure or the time limit (120 s with UI, 5 s without).
    // Does not take the gate.
    void password(const KeychainAccount& account, bool allowingUI, PasswordDone done);

    // Saves after a login that used the password succeeded, inside the gate (unless not fresh).
    // `attach` runs on the main thread after a successful write: the caller records the password
    // on its profile there, or answers false when the profile or the wish to save is gone.
    void saveAfterFreshLogin(StoredSecret secret, const KeychainAccount& account, const PasswordOwner& owner,
                             LoginAttempt attempt, std::function<bool()> attach, SaveDone done);

    // Drops the owner and deletes the item when nobody else holds it; a failed deletion leaves
    // the book as it was. Does not take the gate: callers hold it.
    void release(const KeychainAccount& account, const PasswordOwner& owner, RemoveDone done);
    // release() inside the gate, for a removal the user asked for.
    void remove(const KeychainAccount& account, const PasswordOwner& owner, RemoveDone done);
    // Releases every account of the owner; one whose release fails loses the owner anyway.
    // Does not take the gate.
    void releaseAll(const PasswordOwner& owner, Done done);
    // Runs `body` inside the gate; the body calls the `leave` it is handed once when it is done.
    void serialized(std::function<void(Done leave)> body);
    // Records the owner inside the gate.
    void adopt(const KeychainAccount& account, const PasswordOwner& owner, Done done = {});
    // Records the owner at once, for callers that hold the gate.
    void noteOwner(const PasswordOwner& owner, const KeychainAccount& account) { owners_.add(owner, account); }

    bool isHeldByOtherEdition(const KeychainAccount& account) const;
    // Quick connections are among its owners, or it has the "unknown" owner.
    bool mayBeHeldByQuickConnection(const KeychainAccount& account) const;

    KeychainOwners& owners() { return owners_; }
    ProfileGate& gate() { return gate_; }

private:
    SavedPasswords(std::shared_ptr<PasswordStore> store, KeychainOwners owners, filekitcore::MainQueue& mainQueue,
                   filekitcore::Clock& clock);

    using RemovalDone = std::function<void(KeychainResult<PasswordRemoval>)>;

    // Races `work` against `limit` on a waiting thread; `then` gets the first result on the main
    // thread while the service lives.
    template <class T>
    void race(std::function<T()> work, std::chrono::seconds limit, T fallback, std::function<void(T)> then);
    void answerLater(Done answer);
    void deleteItem(const KeychainAccount& account, RemovalDone then);
    void takeBackLateEntry(const KeychainAccount& account, Done then);
    void afterWrite(bool written, const std::shared_ptr<LateWrite>& late, const KeychainAccount& account,
                    const PasswordOwner& owner, const std::function<bool()>& attach, SaveDone done);
    // Releases the accounts one after another; a failed release drops the owner anyway and logs `failureText`.
    void releaseEach(std::vector<KeychainAccount> accounts, std::size_t next, PasswordOwner owner,
                     const char* failureText, Done done);

    std::shared_ptr<PasswordStore> store_;
    KeychainOwners owners_;
    ProfileGate gate_;
    filekitcore::MainQueue& mainQueue_;
    filekitcore::Clock& clock_;
};

}  // namespace zorvik::remotefs
