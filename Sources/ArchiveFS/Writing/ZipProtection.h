#pragma once
// How a written ZIP archive is protected: the encryption and the passphrase it is written with.

#include "ArchiveFS/Passphrases/ArchivePassphrase.h"

#include <cstdint>

namespace zorvik::archivefs {

enum class ZipEncryption : std::uint8_t { aes256, zipCrypto };

struct ZipProtection {
    ZipEncryption encryption = ZipEncryption::aes256;
    ArchivePassphraseRef passphrase;
};

}  // namespace zorvik::archivefs
