#include "Terminal/Launch/PaneNames.h"

#include "Terminal/Launch/ShellIntegration.h"

#include "FileKitCore/Text/UnicodeText.h"

#include <unistd.h>

#include <cerrno>

namespace zorvik::terminal {

std::optional<std::string> PaneNames::value(char32_t letter) const {
    const std::optional<std::string>* path = nullptr;
    switch (letter) {
    case U'o': path = &other; break;
    case U'l': path = &left; break;
    case U'r': path = &right; break;
    default: return std::nullopt;
    }
    if (!*path || !PaneNamesFile::isUsable(**path)) return std::nullopt;
    return *path;
}

namespace PaneNamesFile {

bool isUsable(std::string_view path) {
    return path.starts_with('/') && path.find('\0') == std::string_view::npos &&
           path.find("\xEF\xBF\xBD") == std::string_view::npos && filekitcore::unicode::isValidUTF8(path);
}

std::expected<void, TerminalFileError> write(const PaneNames& names, const std::filesystem::path& directory) {
    return write(names.other, names.left, names.right, directory);
}

std::expected<void, TerminalFileError> write(const std::optional<std::string>& other,
                                             const std::optional<std::string>& left,
                                             const std::optional<std::string>& right,
                                             const std::filesystem::path& directory) {
    std::string bytes;
    for (const auto* path : {&other, &left, &right}) {
        if (*path && isUsable(**path)) bytes += **path;
        bytes.push_back('\0');
    }
    return ShellIntegration::write(bytes, directory / fileName);
}

bool clear(const std::filesystem::path& directory) {
    const std::filesystem::path file = directory / fileName;
    return ::unlink(file.c_str()) == 0 || errno == ENOENT;
}

}  // namespace PaneNamesFile

}  // namespace zorvik::terminal
