#include "VolumeTopology/TopologyError.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

namespace zorvik::volumetopology {

std::optional<std::int32_t> TopologyError::errnoValue() const {
    switch (kind) {
    case Kind::statfsFailed:
    case Kind::getattrlistFailed:
    case Kind::getfsstatFailed: return code;
    case Kind::deviceNotFound: return ENODEV;
    case Kind::notLocal: return EINVAL;
    case Kind::timedOut: return ETIMEDOUT;
    }
    return EIO;
}

namespace {
const char* errnoText(std::int32_t code) {
    const char* text = strerrordesc_np(code);
    return text != nullptr ? text : "unknown error";
}
}  // namespace

std::string TopologyError::describe() const {
    switch (kind) {
    case Kind::statfsFailed: return fmt::format("statfsFailed(path: {}, errno: {} {})", path, code, errnoText(code));
    case Kind::getattrlistFailed: return fmt::format("getattrlistFailed(path: {}, errno: {} {})", path, code, errnoText(code));
    case Kind::deviceNotFound: return fmt::format("deviceNotFound(bsdName: {})", bsdName);
    case Kind::notLocal: return fmt::format("notLocal(path: {})", path);
    case Kind::getfsstatFailed: return fmt::format("getfsstatFailed(errno: {} {})", code, errnoText(code));
    case Kind::timedOut: return fmt::format("timedOut(path: {})", path);
    }
    return "TopologyError";
}

}  // namespace zorvik::volumetopology
