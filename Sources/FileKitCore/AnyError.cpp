#include "FileKitCore/AnyError.h"

#include <fmt/format.h>

#include <cstring>

namespace zorvik::filekitcore {

std::string PosixError::describe() const {
    return fmt::format("errno {} ({})", code, std::strerror(code));
}

}  // namespace zorvik::filekitcore
