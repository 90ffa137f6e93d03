#include "FileKitCore/Text/DecodingError.h"

#include <fmt/format.h>

namespace zorvik::filekitcore {

std::string DecodingError::describe() const {
    const char* kindText = kind == Kind::keyNotFound    ? "key not found"
                           : kind == Kind::typeMismatch ? "type mismatch"
                                                        : "data corrupted";
    return fmt::format("decoding failed ({}) at '{}': {}", kindText, codingPath, message);
}

}  // namespace zorvik::filekitcore
