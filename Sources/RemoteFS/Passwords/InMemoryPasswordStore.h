#pragma once
// A password store that keeps its items in memory, for the test host and the tests: it follows
// the keyring's rules (items of ours told from foreign ones, the three removal answers, the two
// write answers).

#include "RemoteFS/Passwords/PasswordStore.h"

#include "RemoteFS/Connections/KeychainAccount.h"

#include <cstddef>
#include <mutex>
#include <vector>

namespace zorvik::remotefs {

class InMemoryPasswordStore final : public PasswordStore {
public:
    KeychainResult<StoredSecret> password(const KeychainAccount& account, bool allowingUI) override;
    KeychainResult<void> setPassword(const filekitcore::SecretBytes& secret, const KeychainAccount& account) override;
    KeychainResult<PasswordRemoval> removePassword(const KeychainAccount& account) override;
    KeychainResult<std::optional<bool>> storePassword(const filekitcore::SecretBytes& secret,
                                                      const KeychainAccount& account) override;

    // An item that another program saved: read, never overwritten or deleted.
    void addForeignItem(const KeychainAccount& account, const filekitcore::SecretBytes& secret);
    // Items for the account: ours, and all.
    std::size_t ownItemCount(const KeychainAccount& account) const;
    std::size_t itemCount(const KeychainAccount& account) const;

private:
    struct Item {
        KeychainAccount account;
        StoredSecret secret;
        bool own = false;
    };
    mutable std::mutex lock_;
    std::vector<Item> items_;
};

}  // namespace zorvik::remotefs
