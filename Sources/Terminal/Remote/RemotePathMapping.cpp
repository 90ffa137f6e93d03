#include "Terminal/Remote/RemotePathMapping.h"

#include "FileKitCore/HashCombine.h"
#include "FileKitCore/Remote/ServerPathMap.h"

namespace zorvik::terminal {

namespace {

// An absolute path without NUL, without trailing slashes (the root stays "/").
std::optional<std::string_view> normalizedHome(std::string_view home) {
    if (home.empty() || home.front() != '/' || home.find('\0') != std::string_view::npos) return std::nullopt;
    while (home.size() > 1 && home.back() == '/') home.remove_suffix(1);
    return home;
}

// "/" covers every path; any other folder covers itself and what lies below it.
bool covers(std::string_view folder, std::string_view path) {
    if (folder == "/") return true;
    return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

// The row side `from` that covers the path longest (the earlier of equally long ones) and the
// path moved onto that row's side `to`.
template <class From, class To>
std::optional<std::string> lookUp(const std::vector<RemotePathMapping::Entry>& rows, std::string_view path,
                                  From from, To to) {
    const RemotePathMapping::Entry* best = nullptr;
    for (const auto& row : rows) {
        const std::string& side = row.*from;
        if (covers(side, path) && (best == nullptr || side.size() > (best->*from).size())) best = &row;
    }
    if (best == nullptr) return std::nullopt;
    const std::string& side = best->*from;
    std::string_view remainder = side == "/" ? path : path.substr(side.size());
    if (remainder == "/") remainder = {};
    const std::string& target = best->*to;
    std::string result = target == "/" ? std::string() : target;
    result += remainder;
    if (result.empty()) result = "/";
    return result;
}

}  // namespace

std::optional<RemotePathMapping> RemotePathMapping::fromHomes(std::string_view shellHome, std::string_view sftpHome) {
    auto shell = normalizedHome(shellHome);
    auto sftp = normalizedHome(sftpHome);
    if (!shell || !sftp) return std::nullopt;
    if (*shell == *sftp) return RemotePathMapping{};
    if (*sftp == "/" || sftp->size() >= shell->size()) return std::nullopt;
    if (!shell->ends_with(*sftp)) return std::nullopt;
    RemotePathMapping mapping;
    mapping.prefix = std::string(shell->substr(0, shell->size() - sftp->size()));
    return mapping;
}

RemotePathMapping RemotePathMapping::fromEntries(std::span<const filekitcore::ServerPathMapEntry> rows) {
    RemotePathMapping mapping;
    mapping.entries.emplace();
    for (const auto& row : rows) {
        if (filekitcore::ServerPathMapRules::reason(row.zorvik) || filekitcore::ServerPathMapRules::reason(row.server))
            continue;
        mapping.entries->push_back(Entry{row.zorvik, row.server});
    }
    return mapping;
}

std::optional<std::string> RemotePathMapping::serverPath(std::string_view sftpPath) const {
    if (!entries) {
        if (prefix.empty() || sftpPath.empty() || sftpPath.front() != '/') return std::string(sftpPath);
        if (sftpPath == "/") return prefix;
        return prefix + std::string(sftpPath);
    }
    if (sftpPath.empty() || sftpPath.front() != '/') return std::nullopt;
    return lookUp(*entries, sftpPath, &Entry::zorvik, &Entry::server);
}

std::optional<std::string> RemotePathMapping::sftpPath(std::string_view shellPath) const {
    if (shellPath.empty() || shellPath.front() != '/' || shellPath.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::string_view path = shellPath;
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path == "/") {
        if (shellPath != "/") return std::nullopt;
    } else {
        std::string_view rest = path.substr(1);
        while (true) {
            const std::size_t slash = rest.find('/');
            const std::string_view piece = rest.substr(0, slash);
            if (piece.empty() || piece == "." || piece == "..") return std::nullopt;
            if (slash == std::string_view::npos) break;
            rest.remove_prefix(slash + 1);
        }
    }

    std::optional<std::string> result;
    if (entries) {
        result = lookUp(*entries, path, &Entry::server, &Entry::zorvik);
    } else if (prefix.empty()) {
        result = std::string(path);
    } else if (covers(prefix, path)) {
        std::string_view rest = prefix == "/" ? path : path.substr(prefix.size());
        result = rest.empty() ? std::string("/") : std::string(rest);
    }
    if (!result) return std::nullopt;
    auto back = serverPath(*result);
    if (!back || *back != path) return std::nullopt;
    return result;
}

}  // namespace zorvik::terminal

std::size_t std::hash<zorvik::terminal::RemotePathMapping::Entry>::operator()(
    const zorvik::terminal::RemotePathMapping::Entry& e) const noexcept {
    std::size_t seed = 0;
    zorvik::filekitcore::hashField(seed, e.zorvik);
    zorvik::filekitcore::hashField(seed, e.server);
    return seed;
}

std::size_t std::hash<zorvik::terminal::RemotePathMapping>::operator()(
    const zorvik::terminal::RemotePathMapping& m) const noexcept {
    std::size_t seed = 0;
    zorvik::filekitcore::hashField(seed, m.prefix);
    zorvik::filekitcore::hashField(seed, m.entries.has_value());
    if (m.entries)
        for (const auto& e : *m.entries) zorvik::filekitcore::hashField(seed, e);
    return seed;
}
