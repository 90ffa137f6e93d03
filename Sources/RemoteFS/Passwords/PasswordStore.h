#pragma once
// Where server passwords are kept: one item per KeychainAccount. A store tells the items it made
// from those other programs saved for the same server and user: it reads any matching item but
// overwrites and deletes only its own.
//
// Every call blocks until the store's work for it has run; callers put their own time limits on
// it (SavedPasswords). Callable from any thread.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>

namespace zorvik::filekitcore {
class SecretBytes;
}

namespace zorvik::remotefs {

struct KeychainAccount;

// A result code of the keyring, in the values the rest of the system knows them by.
struct KeychainStoreError {
    std::int32_t status = 0;

    static constexpr std::int32_t itemNotFound = -25300;
    static constexpr std::int32_t duplicateItem = -25299;
    static constexpr std::int32_t interactionNotAllowed = -25308;
    static constexpr std::int32_t param = -50;
    static constexpr std::int32_t notAvailable = -25291;
    // The user dismissed the keyring's own unlock prompt.
    static constexpr std::int32_t userCanceled = -128;
    // Any other failure of the keyring service.
    static constexpr std::int32_t internalComponent = -2070;

    bool operator==(const KeychainStoreError&) const = default;
};

template <class T>
using KeychainResult = std::expected<T, KeychainStoreError>;

enum class PasswordRemoval : std::uint8_t {
    removed,         // an item of ours was deleted
    nothingThere,    // no item for the account at all
    foreignRemains,  // none of ours, but another program's item is there (or its absence is not sure)
};

using StoredSecret = std::shared_ptr<const filekitcore::SecretBytes>;

class PasswordStore {
public:
    virtual ~PasswordStore();

    // The password of any matching item; null when there is none. Without UI nothing may ask the
    // user: an item that would need it fails with interactionNotAllowed.
    virtual KeychainResult<StoredSecret> password(const KeychainAccount& account, bool allowingUI) = 0;
    virtual KeychainResult<void> setPassword(const filekitcore::SecretBytes& secret, const KeychainAccount& account) = 0;
    virtual KeychainResult<PasswordRemoval> removePassword(const KeychainAccount& account) = 0;
    // True when a new item was made, false when an item of ours was updated, none when the store
    // cannot tell (this default: setPassword). Only another program's item there: itemNotFound.
    virtual KeychainResult<std::optional<bool>> storePassword(const filekitcore::SecretBytes& secret,
                                                              const KeychainAccount& account);
};

}  // namespace zorvik::remotefs
