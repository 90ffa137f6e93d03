#include "Commands/Pane/EntryTwins.h"

#include <cstdint>

namespace zorvik::commands {

namespace {
constexpr std::uint64_t fnvOffset = 0xcbf29ce484222325ULL;
constexpr std::uint64_t fnvPrime = 0x100000001b3ULL;

void mix(std::uint64_t& h, const void* data, std::size_t size) {
    auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        h ^= bytes[i];
        h *= fnvPrime;
    }
}
}  // namespace

filekitcore::FileID twinIdentity(const filekitcore::FileID& shared, std::string_view distinguishing) {
    std::uint64_t h = fnvOffset;
    mix(h, "twin", 5);
    if (auto* inode = shared.asInode()) {
        std::uint8_t tag = 0;
        mix(h, &tag, 1);
        mix(h, &inode->dev, sizeof inode->dev);
        mix(h, &inode->ino, sizeof inode->ino);
    } else if (auto* ph = shared.asPathHash()) {
        std::uint8_t tag = 1;
        mix(h, &tag, 1);
        mix(h, &ph->value, sizeof ph->value);
    }
    mix(h, distinguishing.data(), distinguishing.size());
    return filekitcore::FileID::pathHash(h);
}

}  // namespace zorvik::commands
