#include "LocalFS/XattrCopy.h"

#include <sys/xattr.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::localfs {

namespace {

// Reads a list or a value whose size is not known up front; retries when it grew meanwhile.
template <class Call>
int readGrowing(std::vector<char>& buffer, Call call) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        ssize_t size = call(nullptr, 0);
        if (size < 0) return errno;
        buffer.resize(static_cast<std::size_t>(size));
        if (size == 0) return 0;
        ssize_t got = call(buffer.data(), buffer.size());
        if (got >= 0) {
            buffer.resize(static_cast<std::size_t>(got));
            return 0;
        }
        if (errno != ERANGE) return errno;
    }
    return ERANGE;
}

bool isPrivilegedNamespace(std::string_view name) {
    return name.starts_with("trusted.") || name.starts_with("security.");
}

}  // namespace

int copyAttributes(int from, int to, std::uint32_t flags) {
    if ((flags & (copyAccessControlList | copyExtendedAttributes)) == 0) return 0;
    std::vector<char> names;
    if (int err = readGrowing(names, [&](char* b, std::size_t n) { return ::flistxattr(from, b, n); })) return err;

    std::vector<char> value;
    for (std::size_t at = 0; at < names.size();) {
        std::string_view name(names.data() + at);
        at += name.size() + 1;
        if (name.empty()) continue;
        bool isACL = name == accessACLAttribute;
        if (name.starts_with("system.") && !isACL) continue;  // not attributes of their own
        if (isACL ? (flags & copyAccessControlList) == 0 : (flags & copyExtendedAttributes) == 0) continue;

        std::string key(name);
        int err = readGrowing(value, [&](char* b, std::size_t n) { return ::fgetxattr(from, key.c_str(), b, n); });
        if (err == ENODATA) continue;  // removed meanwhile
        if (err) return err;
        if (::fsetxattr(to, key.c_str(), value.data(), value.size(), 0) != 0) {
            err = errno;
            if ((err == EPERM || err == EACCES) && isPrivilegedNamespace(name)) continue;
            return err;
        }
    }
    return 0;
}

}  // namespace zorvik::localfs
