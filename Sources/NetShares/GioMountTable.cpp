#include "NetShares/GioMountTable.h"

#include "NetShares/NetShareNames.h"
#include "Platform/Environment.h"
#include "VolumeTopology/MountTable.h"

#include <dirent.h>

#include <algorithm>
#include <map>

namespace zorvik::netshares {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> unescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexDigit(text[i + 1]);
        const int low = hexDigit(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}

std::string hostInAddress(const std::string& host) {
    if (host.find(':') != std::string::npos && !host.starts_with('[')) return "[" + host + "]";
    return host;
}

// "username=alice,domain=CORP,…" → the value of one key.
std::optional<std::string> optionValue(std::string_view options, std::string_view key) {
    std::size_t start = 0;
    while (start <= options.size()) {
        const auto end = std::min(options.find(',', start), options.size());
        const std::string_view option = options.substr(start, end - start);
        if (option.size() > key.size() && option.starts_with(key) && option[key.size()] == '=') {
            return std::string(option.substr(key.size() + 1));
        }
        start = end + 1;
    }
    return std::nullopt;
}

MountedShare identified(MountedShare share, std::uint64_t id) {
    share.fsid0 = static_cast<std::int32_t>(static_cast<std::uint32_t>(id >> 32));
    share.fsid1 = static_cast<std::int32_t>(static_cast<std::uint32_t>(id));
    return share;
}

std::string accountName(const std::optional<std::string>& domain, const std::string& user) {
    return domain && !domain->empty() ? *domain + ";" + user : user;
}

}  // namespace

GioMountTable::GioMountTable() : GioMountTable(systemGvfsFolder(), volumetopology::kSystemMountTable) {}

GioMountTable::GioMountTable(std::string gvfsFolder, std::string mountTableFile)
    : gvfsFolder_(std::move(gvfsFolder)), mountTableFile_(std::move(mountTableFile)) {}

std::string GioMountTable::systemGvfsFolder() {
    const auto runtime = platform::systemEnvironment()("XDG_RUNTIME_DIR");
    if (!runtime || !runtime->starts_with('/')) return {};
    return *runtime + "/gvfs";
}

std::uint64_t GioMountTable::fnv1a(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

std::optional<MountedShare> GioMountTable::fromGvfsName(const std::string& gvfsFolder, std::string_view name) {
    constexpr std::string_view kind = "smb-share:";
    if (!name.starts_with(kind)) return std::nullopt;
    std::map<std::string, std::string, std::less<>> keys;
    std::string_view rest = name.substr(kind.size());
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        const std::string_view item = rest.substr(0, comma);
        const auto equals = item.find('=');
        if (equals == std::string_view::npos) return std::nullopt;
        auto value = unescaped(item.substr(equals + 1));
        if (!value) return std::nullopt;
        keys[std::string(item.substr(0, equals))] = std::move(*value);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    const auto server = keys.find("server");
    const auto share = keys.find("share");
    if (server == keys.end() || share == keys.end() || server->second.empty() || share->second.empty()) return std::nullopt;
    MountedShare mounted;
    mounted.mountPoint = gvfsFolder + "/" + std::string(name);
    mounted.host = server->second;
    mounted.share = share->second;
    std::string authority;
    if (const auto user = keys.find("user"); user != keys.end() && !user->second.empty()) {
        const auto domain = keys.find("domain");
        mounted.user = accountName(domain == keys.end() ? std::nullopt : std::optional(domain->second), user->second);
        const auto userinfo = SMBAccountName::urlUserinfo(*mounted.user);
        if (!userinfo) return std::nullopt;
        authority = *userinfo + "@";
    }
    authority += hostInAddress(mounted.host);
    if (const auto port = keys.find("port"); port != keys.end() && !port->second.empty()) authority += ":" + port->second;
    mounted.mntFrom = "//" + authority + "/" + mounted.share;
    const std::uint64_t id = fnv1a("smb:" + mounted.mntFrom);
    return identified(std::move(mounted), id);
}

std::optional<MountedShare> GioMountTable::fromMountTableEntry(const volumetopology::MountTableEntry& entry) {
    if (entry.fsType != "cifs" && entry.fsType != "smb3") return std::nullopt;
    auto parts = MountedShare::parse(entry.source);
    if (!parts) return std::nullopt;
    MountedShare mounted;
    mounted.mountPoint = entry.mountPoint;
    mounted.host = parts->host;
    mounted.share = parts->share;
    mounted.mntFrom = entry.source;
    if (const auto user = optionValue(entry.superOptions, "username"); user && !user->empty()) {
        mounted.user = accountName(optionValue(entry.superOptions, "domain"), *user);
        if (const auto userinfo = SMBAccountName::urlUserinfo(*mounted.user)) {
            mounted.mntFrom = "//" + *userinfo + "@" + entry.source.substr(2);
        }
    }
    mounted.fsid0 = static_cast<std::int32_t>(entry.major);
    mounted.fsid1 = static_cast<std::int32_t>(entry.minor);
    return mounted;
}

std::vector<MountedShare> GioMountTable::smbMounts() {
    std::vector<MountedShare> shares;
    if (!gvfsFolder_.empty()) {
        // Listing gvfs's FUSE root is answered by the FUSE daemon from its own table; it reaches
        // no server.
        std::vector<std::string> names;
        if (DIR* dir = ::opendir(gvfsFolder_.c_str())) {
            while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
            ::closedir(dir);
        }
        std::sort(names.begin(), names.end());
        for (const auto& name : names) {
            if (auto share = fromGvfsName(gvfsFolder_, name)) shares.push_back(std::move(*share));
        }
    }
    if (const auto text = volumetopology::readMountTable(mountTableFile_.c_str())) {
        for (const auto& entry : volumetopology::parseMountTable(*text)) {
            if (auto share = fromMountTableEntry(entry)) shares.push_back(std::move(*share));
        }
    }
    return shares;
}

std::optional<MountedShare> GioMountTable::share(const std::string& mountPoint) {
    for (auto& share : smbMounts()) {
        if (share.mountPoint == mountPoint) return share;
    }
    return std::nullopt;
}

}  // namespace zorvik::netshares
