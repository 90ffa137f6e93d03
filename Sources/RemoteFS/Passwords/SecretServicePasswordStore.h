#pragma once
// The password store over the desktop's keyring (the Secret Service, through libsecret).
//
// Items of ours carry the schema "quintaris.zorvik.InternetPassword" with the attributes server,
// user, port, protocol ("ssh" or "smb") and creator "zorv", and the label "Zorvik: user@server";
// they go into the default collection. Reading and the existence check also find foreign items:
// items of our schema without our creator, then items of the desktop's network-password schema
// (same server and user, protocol "sftp"/"ssh" or "smb", port equal or absent). Foreign items are
// read, never updated or deleted.
//
// All keyring calls of the process run one at a time, in order, on one thread ("zorvik.keychain");
// a call blocks its caller until its work item has run. Without a reachable Secret Service every
// call fails with notAvailable: passwords are never kept anywhere else.

#include "RemoteFS/Passwords/PasswordStore.h"

namespace zorvik::remotefs {

class SecretServicePasswordStore final : public PasswordStore {
public:
    KeychainResult<StoredSecret> password(const KeychainAccount& account, bool allowingUI) override;
    KeychainResult<void> setPassword(const filekitcore::SecretBytes& secret, const KeychainAccount& account) override;
    KeychainResult<PasswordRemoval> removePassword(const KeychainAccount& account) override;
    KeychainResult<std::optional<bool>> storePassword(const filekitcore::SecretBytes& secret,
                                                      const KeychainAccount& account) override;
};

}  // namespace zorvik::remotefs
