#include "RemoteFS/SFTP/SFTPSessionError.h"

#include "RemoteFS/SFTP/SFTPPacketType.h"

#include <fmt/format.h>

namespace zorvik::remotefs {

std::int32_t SFTPSessionError::errnoCode() const {
    switch (kind) {
        case Kind::status:
            switch (code) {
                case SFTPStatusCode::noSuchFile: return ENOENT;
                case SFTPStatusCode::permissionDenied: return EACCES;
                case SFTPStatusCode::failure: return EIO;
                case SFTPStatusCode::badMessage: return EINVAL;
                case SFTPStatusCode::noConnection:
                case SFTPStatusCode::connectionLost: return ENOTCONN;
                case SFTPStatusCode::opUnsupported: return ENOTSUP;
                default: return EIO;
            }
        case Kind::unexpectedEOF: return EIO;
        case Kind::connectionClosed: return ENOTCONN;
        case Kind::timedOut: return ETIMEDOUT;
        case Kind::protocolViolation:
        case Kind::versionUnsupported: return EPROTO;
        case Kind::invalidPath: return EINVAL;
        case Kind::extensionMissing: return ENOTSUP;
        case Kind::tooFewHandles: return EMFILE;
    }
    return EIO;
}

std::string SFTPSessionError::describe() const {
    switch (kind) {
        case Kind::status: return fmt::format("SFTP status {}: {}", code, text);
        case Kind::unexpectedEOF: return "SFTP unexpected end of file";
        case Kind::connectionClosed: return "SFTP connection closed";
        case Kind::timedOut: return "SFTP request timed out";
        case Kind::protocolViolation: return fmt::format("SFTP protocol violation: {}", text);
        case Kind::versionUnsupported: return fmt::format("SFTP version {} unsupported", code);
        case Kind::invalidPath: return "SFTP path reply is no acceptable absolute path";
        case Kind::extensionMissing: return fmt::format("SFTP extension {} missing", text);
        case Kind::tooFewHandles: return fmt::format("SFTP server allows only {} open handles", code);
    }
    return "SFTP error";
}

}  // namespace zorvik::remotefs
