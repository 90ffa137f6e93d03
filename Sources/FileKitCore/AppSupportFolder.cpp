#include "FileKitCore/AppSupportFolder.h"

#include "Platform/Environment.h"

#include <cstdlib>

namespace zorvik::filekitcore {

std::string_view AppSupportFolder::folderName(std::optional<std::string_view> bundleIdentifier) {
    if (bundleIdentifier && *bundleIdentifier == brimvaleBundleIdentifier) return brimvaleName;
    return directName;
}

std::string_view AppSupportFolder::name() {
#ifdef ZORVIK_BUNDLE_IDENTIFIER
    static const std::string_view decided = folderName(std::string_view(ZORVIK_BUNDLE_IDENTIFIER));
#else
    static const std::string_view decided = folderName(std::nullopt);
#endif
    return decided;
}

std::filesystem::path AppSupportFolder::url(const std::filesystem::path& base) { return base / std::string(name()); }

std::filesystem::path AppSupportFolder::directURL(const std::filesystem::path& base) {
    return base / std::string(directName);
}

std::filesystem::path AppSupportFolder::legacyURL(const std::filesystem::path& base) {
    return base / std::string(legacyName);
}

AppSupportFolder::Environment AppSupportFolder::Environment::current() {
    Environment e;
    if (const char* v = std::getenv("XDG_DATA_HOME")) e.xdgDataHome = v;
    if (const char* v = std::getenv("HOME"); v != nullptr && v[0] != '\0') {
        e.home = v;
    } else {
        e.home = platform::realUserHome();
    }
    return e;
}

std::optional<std::filesystem::path> AppSupportFolder::baseFolder(const Environment& environment) {
    // A relative $XDG_DATA_HOME is invalid and ignored.
    if (environment.xdgDataHome && environment.xdgDataHome->starts_with('/'))
        return std::filesystem::path(*environment.xdgDataHome);
    if (environment.home && environment.home->starts_with('/'))
        return std::filesystem::path(*environment.home) / ".local" / "share";
    return std::nullopt;
}

}  // namespace zorvik::filekitcore
