#pragma once
// The local folder a server place denotes below the mount point of its share. A folder name may be
// stored composed or decomposed on the share: the composed path is tried first, then the
// decomposed one. No state; callable from any thread (it calls lstat, so never on the main thread
// for a network mount).

#include <functional>
#include <string>

namespace zorvik::remotefs {
class ServerPlace;
}

namespace zorvik::appshell {

struct ServerPlaceResolver {
    using Exists = std::function<bool(const std::string& path)>;

    static std::string path(const std::string& mountPoint, const remotefs::ServerPlace& place);
    // `exists` is called during the call only.
    static std::string path(const std::string& mountPoint, const remotefs::ServerPlace& place, const Exists& exists);
    // lstat succeeds: the entry exists (a final symbolic link is not followed).
    static bool lstatExists(const std::string& path);
};

}  // namespace zorvik::appshell
