#include "Terminal/Follow/CwdProbe.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>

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

std::string commandLine(std::int32_t pid) {
    if (pid < 1) return {};
    std::ifstream in(fmt::format("/proc/{}/cmdline", pid), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool isInteractiveShell(std::string_view all) {
    std::vector<std::string_view> args;
    for (std::size_t from = 0, zero; from < all.size(); from = zero + 1) {
        zero = all.find('\0', from);
        if (zero == std::string_view::npos) zero = all.size();
        args.push_back(all.substr(from, zero - from));
    }
    if (args.empty()) return false;
    std::string_view name = args[0];
    if (const auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    if (name.starts_with('-')) name.remove_prefix(1);
    static constexpr std::array<std::string_view, 10> shells{"sh",  "dash", "bash", "zsh", "fish",
                                                             "ksh", "mksh", "yash", "tcsh", "csh"};
    if (std::find(shells.begin(), shells.end(), name) == shells.end()) return false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (!arg.starts_with('-')) return false;
        if (!arg.starts_with("--") && arg.find('c') != std::string_view::npos) return false;
    }
    return true;
}

}  // namespace zorvik::terminal::CwdProbe
