#include "Zvik/ZvikCore.h"

#include <nlohmann/json.hpp>

namespace zorvik::zvik {

namespace {

bool isLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool isSchemeTail(unsigned char c) {
    return isLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '.' || c == '-';
}

std::string stringOr(const nlohmann::json& info, const char* key) {
    const auto found = info.find(key);
    if (found == info.end() || !found->is_string()) return "?";
    return found->get<std::string>();
}

}  // namespace

std::vector<std::string_view> ZvikCore::pieces(std::string_view path) {
    std::vector<std::string_view> result;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) result.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

std::optional<ZvikCore::Request> ZvikCore::parse(std::span<const std::string> arguments) {
    if (arguments.size() == 1) {
        if (arguments[0] == "--version") return Version{};
        if (arguments[0] == "-h" || arguments[0] == "--help") return Help{};
    }
    std::vector<std::string> paths;
    bool nul = false;
    bool other = false;
    bool listMode = false;
    bool optionsEnded = false;
    for (const auto& argument : arguments) {
        if (optionsEnded) {
            paths.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "-0") {
            nul = listMode = true;
        } else if (argument == "-o") {
            other = listMode = true;
        } else if (argument.starts_with('-')) {
            return std::nullopt;
        } else {
            paths.push_back(argument);
        }
    }
    if (listMode) {
        if (!paths.empty()) return std::nullopt;
        return List{{nul, other}};
    }
    if (paths.size() > 2) return std::nullopt;
    return Paths{std::move(paths)};
}

std::string ZvikCore::name(std::string_view argumentZero) {
    const auto parts = pieces(argumentZero);
    if (parts.empty()) return "zvik";
    return std::string(parts.back());
}

bool ZvikCore::isAllowedBundleIdentifier(std::string_view identifier) {
    return identifier == directIdentifier || identifier == brimvaleIdentifier;
}

std::optional<ZvikApp> ZvikCore::enclosingApp(const std::string& realExecutablePath, const AppInfoReader& readAppInfo) {
    const std::size_t slash = realExecutablePath.rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    const std::string_view folder = std::string_view(realExecutablePath).substr(0, slash);
    const std::size_t folderSlash = folder.rfind('/');
    if (folderSlash == std::string_view::npos || folder.substr(folderSlash + 1) != "bin") return std::nullopt;
    std::string prefix(folder.substr(0, folderSlash));
    if (prefix.empty()) prefix = "/";

    const auto info = readAppInfo((prefix == "/" ? std::string() : prefix) + "/share/zorvik/app-info.json");
    if (!info || !info->is_object()) return std::nullopt;
    const auto identifier = info->find("identifier");
    if (identifier == info->end() || !identifier->is_string()) return std::nullopt;
    auto id = identifier->get<std::string>();
    if (!isAllowedBundleIdentifier(id)) return std::nullopt;
    return ZvikApp{std::move(prefix), std::move(id), stringOr(*info, "shortVersion"), stringOr(*info, "build")};
}

std::string ZvikCore::target(const std::string& own, const std::vector<ZvikInstance>& instances) {
    if (instances.empty()) return own;
    // An instance without a launch date counts as launched after every dated one.
    auto earlier = [](const ZvikInstance& a, const ZvikInstance& b) {
        if (a.launchDate && b.launchDate && *a.launchDate != *b.launchDate) return *a.launchDate < *b.launchDate;
        if (a.launchDate.has_value() != b.launchDate.has_value()) return a.launchDate.has_value();
        return a.pid < b.pid;
    };
    const ZvikInstance* chosen = &instances.front();
    for (const auto& instance : instances)
        if (earlier(instance, *chosen)) chosen = &instance;
    return chosen->bundleURL.value_or(own);
}

bool ZvikCore::hasScheme(std::string_view text) {
    const std::size_t separator = text.find("://");
    if (separator == std::string_view::npos || separator == 0) return false;
    const std::string_view scheme = text.substr(0, separator);
    if (!isLetter(static_cast<unsigned char>(scheme.front()))) return false;
    for (const char c : scheme.substr(1))
        if (!isSchemeTail(static_cast<unsigned char>(c))) return false;
    return true;
}

std::string ZvikCore::logicalDirectory(const std::optional<std::string>& pwd, const std::string& physical,
                                       const SameFileTest& sameFile) {
    if (!pwd || !pwd->starts_with('/')) return physical;
    for (const auto piece : pieces(*pwd))
        if (piece == "." || piece == "..") return physical;
    if (!sameFile(*pwd, physical)) return physical;
    return *pwd;
}

std::string ZvikCore::lexicallyFolded(std::string_view path) {
    std::vector<std::string_view> kept;
    for (const auto piece : pieces(path)) {
        if (piece == ".") continue;
        if (piece == "..") {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(piece);
    }
    if (kept.empty()) return "/";
    std::string result;
    result.reserve(path.size() + 1);
    for (const auto piece : kept) {
        result += '/';
        result += piece;
    }
    return result;
}

}  // namespace zorvik::zvik
