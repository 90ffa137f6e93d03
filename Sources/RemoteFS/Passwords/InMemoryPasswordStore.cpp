#include "RemoteFS/Passwords/InMemoryPasswordStore.h"

#include "FileKitCore/Remote/SecretBytes.h"

#include <algorithm>

namespace zorvik::remotefs {

namespace {

StoredSecret copiedSecret(const filekitcore::SecretBytes& secret) { return filekitcore::SecretBytes::copying(secret.bytes()); }

}  // namespace

KeychainResult<StoredSecret> InMemoryPasswordStore::password(const KeychainAccount& account, bool) {
    std::lock_guard guard(lock_);
    for (const auto& item : items_)
        if (item.account == account) return copiedSecret(*item.secret);
    return StoredSecret();
}

KeychainResult<void> InMemoryPasswordStore::setPassword(const filekitcore::SecretBytes& secret,
                                                        const KeychainAccount& account) {
    if (auto stored = storePassword(secret, account); !stored) return std::unexpected(stored.error());
    return {};
}

KeychainResult<std::optional<bool>> InMemoryPasswordStore::storePassword(const filekitcore::SecretBytes& secret,
                                                                         const KeychainAccount& account) {
    std::lock_guard guard(lock_);
    bool found = false;
    for (auto& item : items_) {
        if (!(item.account == account)) continue;
        found = true;
        if (item.own) {
            item.secret = copiedSecret(secret);
            return std::optional<bool>(false);
        }
    }
    if (found) return std::unexpected(KeychainStoreError{KeychainStoreError::itemNotFound});
    items_.push_back({account, copiedSecret(secret), true});
    return std::optional<bool>(true);
}

KeychainResult<PasswordRemoval> InMemoryPasswordStore::removePassword(const KeychainAccount& account) {
    std::lock_guard guard(lock_);
    const auto removed =
        std::erase_if(items_, [&](const Item& item) { return item.own && item.account == account; });
    if (removed > 0) return PasswordRemoval::removed;
    const bool foreign = std::ranges::any_of(items_, [&](const Item& item) { return item.account == account; });
    return foreign ? PasswordRemoval::foreignRemains : PasswordRemoval::nothingThere;
}

void InMemoryPasswordStore::addForeignItem(const KeychainAccount& account, const filekitcore::SecretBytes& secret) {
    std::lock_guard guard(lock_);
    items_.push_back({account, copiedSecret(secret), false});
}

std::size_t InMemoryPasswordStore::ownItemCount(const KeychainAccount& account) const {
    std::lock_guard guard(lock_);
    return static_cast<std::size_t>(
        std::ranges::count_if(items_, [&](const Item& item) { return item.own && item.account == account; }));
}

std::size_t InMemoryPasswordStore::itemCount(const KeychainAccount& account) const {
    std::lock_guard guard(lock_);
    return static_cast<std::size_t>(
        std::ranges::count_if(items_, [&](const Item& item) { return item.account == account; }));
}

}  // namespace zorvik::remotefs
