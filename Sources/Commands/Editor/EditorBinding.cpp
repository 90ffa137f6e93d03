#include "Commands/Editor/EditorBinding.h"

#include <openssl/evp.h>

namespace zorvik::commands {

FileIdentity::Digest FileIdentity::hash(std::span<const std::uint8_t> bytes) {
    Digest digest{};
    unsigned int length = 0;
    // SHA-256 over bytes in memory does not fail.
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return digest;
}

FileIdentity FileIdentity::of(filekitcore::FileOwnership ownership, std::span<const std::uint8_t> bytes) {
    return FileIdentity{std::move(ownership), hash(bytes)};
}

bool FileIdentity::isSameFile(const FileIdentity& other) const {
    const auto& a = ownership;
    const auto& b = other.ownership;
    return a.size == b.size && a.modified.seconds == b.modified.seconds &&
           a.modified.nanoseconds == b.modified.nanoseconds && a.inode == b.inode && a.device == b.device &&
           contentHash == other.contentHash;
}

}  // namespace zorvik::commands
