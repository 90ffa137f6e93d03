#include "FileOps/ZipPacking/ZipPackTypes.h"

#include <fmt/format.h>

#include <cerrno>

namespace zorvik::fileops {

std::optional<filekitcore::FSPath> ZipPackError::path() const {
    switch (kind) {
        case Kind::belowReserve:
        case Kind::write:
        case Kind::collision: return std::nullopt;
        case Kind::incomplete:
            if (subject && !names.empty()) return subject->appending(names.front());
            return subject;
        default: return subject;
    }
}

std::int32_t ZipPackError::errnoCode() const {
    switch (kind) {
        case Kind::unreadable:
        case Kind::write:
        case Kind::incomplete: return code;
        case Kind::changed: return EAGAIN;
        case Kind::belowReserve: return ENOSPC;
        case Kind::wrongPassword: return EACCES;
        case Kind::estimateDeclined: return EFBIG;
        case Kind::collision: return EEXIST;
        case Kind::selfInclusion: return EINVAL;
    }
    return EIO;
}

std::string ZipPackError::describe() const {
    return fmt::format("zip packing failed ({}, errno {})", static_cast<int>(kind), errnoCode());
}

}  // namespace zorvik::fileops
