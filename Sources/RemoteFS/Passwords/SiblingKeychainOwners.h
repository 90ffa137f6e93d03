#pragma once
// Reads another edition's user defaults, read only and afresh on every question, to learn whether
// that edition may still use a saved password. Every doubt answers "held": a password is rather
// kept than deleted.

#include <filesystem>

namespace zorvik::remotefs {

struct KeychainAccount;

class SiblingKeychainOwners {
public:
    explicit SiblingKeychainOwners(std::filesystem::path defaultsFile) : file_(std::move(defaultsFile)) {}

    // Looks at its "keychainOwners", then its SFTP and SMB profiles, then its recent addresses.
    bool holds(const KeychainAccount& account) const;

    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
};

}  // namespace zorvik::remotefs
