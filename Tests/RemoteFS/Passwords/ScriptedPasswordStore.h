#pragma once
// The in-memory store with the keyring's slowness and failures under the test's control: calls of
// a held kind block until the test lets them go, and a kind can be made to fail.

#include "RemoteFS/Passwords/InMemoryPasswordStore.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace zorvik::remotefs::testing {

class ScriptedPasswordStore final : public PasswordStore {
public:
    enum class Call { read, write, remove };

    InMemoryPasswordStore items;

    void hold(Call call) {
        std::lock_guard guard(lock_);
        held_ = call;
    }
    void failNext(Call call, KeychainStoreError error) {
        std::lock_guard guard(lock_);
        failing_ = call;
        failure_ = error;
    }
    // Blocks until a held call waits (true), or `limit` of real time passed.
    bool waitForHeldCall(std::chrono::seconds limit = std::chrono::seconds(10)) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, limit, [&] { return waiting_ > 0; });
    }
    // Lets the held calls go on, and later ones pass.
    void letGo() {
        std::lock_guard guard(lock_);
        held_.reset();
        changed_.notify_all();
    }

    KeychainResult<StoredSecret> password(const KeychainAccount& account, bool allowingUI) override {
        if (auto error = enter(Call::read)) return std::unexpected(*error);
        return items.password(account, allowingUI);
    }
    KeychainResult<void> setPassword(const filekitcore::SecretBytes& secret, const KeychainAccount& account) override {
        if (auto error = enter(Call::write)) return std::unexpected(*error);
        return items.setPassword(secret, account);
    }
    KeychainResult<PasswordRemoval> removePassword(const KeychainAccount& account) override {
        if (auto error = enter(Call::remove)) return std::unexpected(*error);
        return items.removePassword(account);
    }
    KeychainResult<std::optional<bool>> storePassword(const filekitcore::SecretBytes& secret,
                                                      const KeychainAccount& account) override {
        if (auto error = enter(Call::write)) return std::unexpected(*error);
        return items.storePassword(secret, account);
    }

private:
    std::optional<KeychainStoreError> enter(Call call) {
        std::unique_lock guard(lock_);
        if (held_ == call) {
            ++waiting_;
            changed_.notify_all();
            changed_.wait(guard, [&] { return held_ != call; });
            --waiting_;
        }
        if (failing_ == call) {
            failing_.reset();
            return failure_;
        }
        return std::nullopt;
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::optional<Call> held_;
    std::optional<Call> failing_;
    KeychainStoreError failure_;
    int waiting_ = 0;
};

}  // namespace zorvik::remotefs::testing
