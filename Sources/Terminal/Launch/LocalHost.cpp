#include "Terminal/Launch/LocalHost.h"

#include "FileKitCore/Text/UnicodeText.h"

#include <unistd.h>

#include <array>
#include <cstring>

namespace zorvik::terminal::LocalHost {

std::string currentName() {
    std::array<char, 257> buffer{};
    if (::gethostname(buffer.data(), 256) != 0) return {};
    return filekitcore::unicode::withReplacementCharacters(std::string_view(buffer.data(), ::strnlen(buffer.data(), 256)));
}

std::string shortName(std::string_view name) {
    return filekitcore::unicode::lowercased(name.substr(0, name.find('.')));
}

bool matches(std::optional<std::string_view> host, std::string_view localName) {
    if (!host || host->empty()) return true;
    if (filekitcore::unicode::lowercased(*host) == "localhost") return true;
    const std::string local = shortName(localName);
    if (local.empty()) return false;
    return shortName(*host) == local;
}

bool matches(std::optional<std::string_view> host) { return matches(host, currentName()); }

}  // namespace zorvik::terminal::LocalHost
