#include "RemoteFS/Passwords/PasswordStore.h"

namespace zorvik::remotefs {

PasswordStore::~PasswordStore() = default;

KeychainResult<std::optional<bool>> PasswordStore::storePassword(const filekitcore::SecretBytes& secret,
                                                                 const KeychainAccount& account) {
    if (auto done = setPassword(secret, account); !done) return std::unexpected(done.error());
    return std::optional<bool>();
}

}  // namespace zorvik::remotefs
