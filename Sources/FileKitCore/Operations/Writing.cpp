#include "FileKitCore/Operations/Writing.h"

#include <fmt/format.h>

#include <cstring>

namespace zorvik::filekitcore {

std::string WriteError::describe() const {
    if (kind == Kind::cancelled) return fmt::format("write cancelled at {}", path.posix());
    return fmt::format("write failed at {}: errno {} ({})", path.posix(), code, std::strerror(code));
}

std::string ReadError::describe() const {
    return fmt::format("read failed at {}: errno {} ({})", path.posix(), code, std::strerror(code));
}

}  // namespace zorvik::filekitcore
