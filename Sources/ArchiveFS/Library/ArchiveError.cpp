#include "ArchiveFS/Library/ArchiveError.h"

#include <fmt/format.h>

namespace zorvik::archivefs {

std::optional<std::int32_t> ArchiveError::errnoValue() const {
    if (kind == Kind::io) return code;
    return std::nullopt;
}

std::string ArchiveError::describe() const {
    switch (kind) {
    case Kind::notAnArchive: return fmt::format("notAnArchive({})", message);
    case Kind::corrupt: return fmt::format("corrupt({})", message);
    case Kind::io: return fmt::format("io({}, errno {})", message, code);
    case Kind::lengthMismatch: return fmt::format("lengthMismatch({})", message);
    case Kind::failed: return fmt::format("failed({})", message);
    case Kind::passphraseRequired: return "passphraseRequired";
    case Kind::passphraseIncorrect: return "passphraseIncorrect";
    case Kind::encryptionNotSupported: return "encryptionNotSupported";
    case Kind::nestingTooDeep: return "nestingTooDeep";
    case Kind::fileChanged: return "fileChanged";
    }
    return "failed";
}

}  // namespace zorvik::archivefs
