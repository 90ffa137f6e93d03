#include "Terminal/Launch/HookScripts.h"

#include "FileKitCore/Text/UnicodeText.h"
#include "Platform/ResourceFolder.h"
#include "Terminal/Launch/ShellWrapper.h"
#include "Terminal/Launch/TerminalFileError.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace zorvik::terminal::HookScripts {

std::string replacingAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string result;
    if (from.empty()) return std::string(text);
    result.reserve(text.size());
    std::size_t start = 0;
    while (true) {
        const std::size_t found = text.find(from, start);
        if (found == std::string_view::npos) break;
        result.append(text.substr(start, found - start)).append(to);
        start = found + from.size();
    }
    result.append(text.substr(start));
    return result;
}

std::expected<std::string, filekitcore::AnyError> resource(std::string_view name,
                                                           const std::optional<std::string>& resources) {
    const std::optional<std::string> folder = resources ? resources : platform::ResourceFolder::find();
    if (!folder) return std::unexpected(ShellIntegrationError::missingHookScript(std::string(name)));
    const std::filesystem::path file = std::filesystem::path(*folder) / resourceSubfolder / name;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::unexpected(ShellIntegrationError::missingHookScript(std::string(name)));
        return std::unexpected(TerminalFileError(errno, file));
    }
    std::string text;
    char buffer[16384];
    while (true) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return std::unexpected(TerminalFileError(error, file));
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!filekitcore::unicode::isValidUTF8(text)) return std::unexpected(TerminalFileError(EILSEQ, file));
    return text;
}

std::expected<std::string, filekitcore::AnyError> templateFor(const ShellKind& kind,
                                                              const std::optional<std::string>& resources) {
    switch (kind.kind) {
        case ShellKind::Case::zsh: return resource("hooks.zsh", resources);
        case ShellKind::Case::bash: return resource("hooks.bash", resources);
        case ShellKind::Case::other: break;
    }
    return std::unexpected(ShellIntegrationError::missingHookScript(kind.otherName));
}

}  // namespace zorvik::terminal::HookScripts
