#pragma once
// The error of decoding a stored value from JSON.

#include "FileKitCore/AnyError.h"

#include <expected>
#include <string>

namespace zorvik::filekitcore {

struct DecodingError final : ErrorOf<DecodingError> {
    enum class Kind { keyNotFound, typeMismatch, dataCorrupted };

    Kind kind = Kind::dataCorrupted;
    // The key path at fault, for example "id.inode.dev" (empty for the top level).
    std::string codingPath;
    std::string message;

    DecodingError(Kind k, std::string path, std::string text)
        : kind(k), codingPath(std::move(path)), message(std::move(text)) {}

    std::string describe() const override;
    bool operator==(const DecodingError&) const = default;

    // The error as a failed decoding result.
    static std::unexpected<DecodingError> failure(Kind k, std::string path, std::string text) {
        return std::unexpected(DecodingError(k, std::move(path), std::move(text)));
    }
};

}  // namespace zorvik::filekitcore
