#include "Search/SearchQuery.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace zorvik::search {

namespace {

std::string homeFolder() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
        return found->pw_dir;
    }
    const char* home = std::getenv("HOME");
    return home != nullptr ? home : "";
}

}  // namespace

const std::vector<filekitcore::FSPath>& SearchQuery::defaultCloudRoots() {
    static const std::vector<filekitcore::FSPath> roots = [] {
        const filekitcore::FSPath home = filekitcore::FSPath::local(homeFolder());
        const filekitcore::FSPath library = home.appending("Library");
        return std::vector<filekitcore::FSPath>{library.appending("Mobile Documents"),
                                                library.appending("CloudStorage")};
    }();
    return roots;
}

}  // namespace zorvik::search
