#pragma once
// The failure of a reading operation of the SFTP backend, with the POSIX error number it carries.

#include "FileKitCore/AnyError.h"
#include "FileKitCore/Paths/FSPath.h"

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>

namespace zorvik::remotefs {

struct RemoteFSError final : filekitcore::ErrorOf<RemoteFSError> {
    enum class Kind { posix, notConnected, timedOut, protocolViolation };

    Kind kind = Kind::posix;
    std::int32_t code = EIO;                  // the number of `posix`
    filekitcore::FSPath path;                 // for `posix` and `timedOut`
    std::optional<filekitcore::SFTPConnectionID> connection;  // for `notConnected` and `protocolViolation`

    static RemoteFSError posix(std::int32_t err, filekitcore::FSPath p) {
        RemoteFSError e;
        e.code = err;
        e.path = std::move(p);
        return e;
    }
    static RemoteFSError notConnected(const filekitcore::SFTPConnectionID& id) { return ofConnection(Kind::notConnected, id); }
    static RemoteFSError timedOut(filekitcore::FSPath p) {
        RemoteFSError e;
        e.kind = Kind::timedOut;
        e.path = std::move(p);
        return e;
    }
    static RemoteFSError protocolViolation(const filekitcore::SFTPConnectionID& id) {
        return ofConnection(Kind::protocolViolation, id);
    }

    std::int32_t errnoCode() const;
    std::optional<std::int32_t> errnoValue() const override { return errnoCode(); }
    std::string describe() const override;
    bool operator==(const RemoteFSError&) const = default;

private:
    RemoteFSError() = default;
    static RemoteFSError ofConnection(Kind k, const filekitcore::SFTPConnectionID& id) {
        RemoteFSError e;
        e.kind = k;
        e.connection = id;
        return e;
    }
};

}  // namespace zorvik::remotefs
