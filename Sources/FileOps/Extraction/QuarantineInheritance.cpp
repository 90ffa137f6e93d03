#include "FileOps/Extraction/QuarantineInheritance.h"

#include "FileKitCore/Paths/FSPath.h"

#include <sys/xattr.h>

#include <cerrno>

namespace zorvik::fileops::QuarantineInheritance {

using filekitcore::AnyError;
using filekitcore::PosixError;

bool meansNoAttributes(int err) { return err == ENOTSUP || err == EOPNOTSUPP; }

namespace {

// `get(buffer, size)` is getxattr(2) in one of its forms.
template <class Get>
std::expected<std::optional<QuarantineValue>, AnyError> valueThrough(const Get& get) {
    // The value may grow between asking its size and reading it: ask again then.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = get(nullptr, 0);
        if (size < 0) {
            const int err = errno;
            if (err == ENODATA || meansNoAttributes(err)) return std::nullopt;
            return std::unexpected(PosixError(err));
        }
        if (size == 0) return QuarantineValue{};
        QuarantineValue bytes(static_cast<std::size_t>(size), 0);
        const ssize_t read = get(bytes.data(), bytes.size());
        if (read < 0) {
            const int err = errno;
            if (err == ERANGE) continue;
            if (err == ENODATA || meansNoAttributes(err)) return std::nullopt;
            return std::unexpected(PosixError(err));
        }
        bytes.resize(static_cast<std::size_t>(read));
        return bytes;
    }
    return std::unexpected(PosixError(ERANGE));
}

}  // namespace

std::expected<std::optional<QuarantineValue>, AnyError> value(const std::string& path) {
    return valueThrough([&](void* buffer, std::size_t size) {
        return ::lgetxattr(path.c_str(), attributeName, buffer, size);
    });
}

std::expected<std::optional<QuarantineValue>, AnyError> valueOf(int fd) {
    return valueThrough([&](void* buffer, std::size_t size) { return ::fgetxattr(fd, attributeName, buffer, size); });
}

std::expected<std::optional<QuarantineValue>, AnyError> value(const filekitcore::FSPath& path) {
    if (!path.isLocal()) return std::nullopt;
    return value(path.posix());
}

std::expected<void, AnyError> apply(const std::optional<QuarantineValue>& value, const std::string& path) {
    if (!value) return {};
    if (::lsetxattr(path.c_str(), attributeName, value->data(), value->size(), 0) == 0) return {};
    const int err = errno;
    if (meansNoAttributes(err)) return {};
    return std::unexpected(PosixError(err));
}

int setOn(int fd, const QuarantineValue& value) {
    if (::fsetxattr(fd, attributeName, value.data(), value.size(), 0) == 0) return 0;
    const int err = errno;
    return meansNoAttributes(err) ? 0 : err;
}

}  // namespace zorvik::fileops::QuarantineInheritance
