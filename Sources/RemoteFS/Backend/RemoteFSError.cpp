#include "RemoteFS/Backend/RemoteFSError.h"

#include <fmt/format.h>

namespace zorvik::remotefs {

std::int32_t RemoteFSError::errnoCode() const {
    switch (kind) {
        case Kind::posix: return code;
        case Kind::notConnected: return ENOTCONN;
        case Kind::timedOut: return ETIMEDOUT;
        case Kind::protocolViolation: return EPROTO;
    }
    return EIO;
}

std::string RemoteFSError::describe() const {
    switch (kind) {
        case Kind::posix: return fmt::format("server error {} at {} components", code, path.components().size());
        case Kind::notConnected: return fmt::format("{} not connected", connection->description());
        case Kind::timedOut: return "server request timed out";
        case Kind::protocolViolation: return fmt::format("{} broke the SFTP protocol", connection->description());
    }
    return "server error";
}

}  // namespace zorvik::remotefs
