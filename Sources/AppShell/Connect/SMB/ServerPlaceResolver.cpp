#include "AppShell/Connect/SMB/ServerPlaceResolver.h"

#include "FileKitCore/Text/UnicodeText.h"
#include "RemoteFS/Connections/ServerPlace.h"

#include <sys/stat.h>

namespace zorvik::appshell {

std::string ServerPlaceResolver::path(const std::string& mountPoint, const remotefs::ServerPlace& place) {
    return path(mountPoint, place, &lstatExists);
}

std::string ServerPlaceResolver::path(const std::string& mountPoint, const remotefs::ServerPlace& place, const Exists& exists) {
    std::string relative;
    std::string_view rest = place.path();
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const auto piece = rest.substr(0, slash);
        if (!piece.empty()) {
            if (!relative.empty()) relative += '/';
            relative += piece;
        }
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    if (relative.empty()) return mountPoint;

    std::string base = mountPoint;
    if (!base.empty() && base.back() == '/') base.pop_back();
    const std::string composed = base + '/' + filekitcore::unicode::nfc(relative);
    if (exists(composed)) return composed;
    const std::string decomposed = base + '/' + filekitcore::unicode::nfd(relative);
    if (decomposed == composed) return composed;
    return exists(decomposed) ? decomposed : composed;
}

bool ServerPlaceResolver::lstatExists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

}  // namespace zorvik::appshell
