#include "Commands/Editor/EditorBinding.h"

#include "FileKitCore/StreamingDigest.h"

#include <vector>

namespace zorvik::commands {

FileIdentity FileIdentity::of(filekitcore::FileOwnership ownership, std::span<const std::uint8_t> bytes) {
    using namespace filekitcore;
    bool given = false;
    StreamingDigest::BlockInput input{
        FSPath(), [&](std::stop_token) -> std::expected<std::optional<Block>, AnyError> {
            if (given) return std::optional<Block>();
            given = true;
            return std::optional<Block>(Block(bytes.begin(), bytes.end()));
        }};
    // A stream of bytes already in memory cannot fail.
    auto digest = StreamingDigest::sha256(std::move(input), {}, {});
    return FileIdentity{std::move(ownership), digest ? *digest : Digest{}};
}

}  // namespace zorvik::commands
