#include "Terminal/Follow/CwdProbe.h"

#include <fmt/format.h>

#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

namespace zorvik::terminal::CwdProbe {

std::optional<filekitcore::FSPath> currentDirectory(std::int32_t pid) {
    if (pid < 1) return std::nullopt;
    const std::string link = fmt::format("/proc/{}/cwd", pid);
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
        if (length < 0) return std::nullopt;  // gone (ENOENT), another user's (EACCES), hidden
        if (static_cast<std::size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(length));
            break;
        }
        if (buffer.size() >= 1u << 20) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
    const std::string_view text(buffer.data(), buffer.size());
    // The kernel marks a folder that was removed while the process stood in it.
    if (text.ends_with(" (deleted)")) return std::nullopt;
    if (!text.starts_with('/')) return std::nullopt;
    return filekitcore::FSPath::local(text);
}

}  // namespace zorvik::terminal::CwdProbe
