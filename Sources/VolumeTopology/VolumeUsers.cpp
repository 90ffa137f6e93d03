#include "VolumeTopology/VolumeUsers.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <optional>
#include <set>
#include <string_view>

namespace zorvik::volumetopology {

namespace {

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Where a /proc link points; reading the link never touches the file system it names.
std::optional<std::string> linkTarget(const std::string& link) {
    std::string buffer(4096, '\0');
    const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (length <= 0) return std::nullopt;
    buffer.resize(static_cast<std::size_t>(length));
    return buffer;
}

bool lies(std::string_view path, std::string_view mountPoint) {
    if (path.ends_with(" (deleted)")) path.remove_suffix(10);
    if (mountPoint == "/") return path.starts_with('/');
    return path.starts_with(mountPoint) && (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

bool holds(const std::string& process, const std::string& mountPoint) {
    for (const char* link : {"/cwd", "/root"}) {
        if (auto target = linkTarget(process + link); target && lies(*target, mountPoint)) return true;
    }
    for (const auto& fd : entriesOf(process + "/fd")) {
        if (auto target = linkTarget(process + "/fd/" + fd); target && lies(*target, mountPoint)) return true;
    }
    std::ifstream maps(process + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        // address perms offset device inode path; the path starts at the first "/" after the inode.
        const auto slash = line.find('/');
        if (slash != std::string::npos && lies(std::string_view(line).substr(slash), mountPoint)) return true;
    }
    return false;
}

std::string nameOf(const std::string& process, std::int32_t pid) {
    std::ifstream comm(process + "/comm");
    std::string name;
    if (std::getline(comm, name) && !name.empty()) return name;
    return "pid " + std::to_string(pid);
}

}  // namespace

std::string UnmountOutcome::text() const {
    switch (kind) {
        case Kind::unmounted: return "unmounted";
        case Kind::timedOut: return "timedOut";
        case Kind::refused: break;
    }
    return "refused(errno: " + std::to_string(errnoValue) + ")";
}

ProcVolumeUsers::ProcVolumeUsers(std::string procRoot) : procRoot_(std::move(procRoot)) {}

std::vector<VolumeUser> ProcVolumeUsers::users(const std::string& mountPoint) {
    const std::string point = withoutTrailingSlashes(mountPoint);
    std::set<std::int32_t> pids;
    for (const auto& name : entriesOf(procRoot_)) {
        std::int32_t pid = 0;
        const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (error != std::errc{} || end != name.data() + name.size() || pid <= 0 || pid == ::getpid()) continue;
        pids.insert(pid);
    }
    std::vector<VolumeUser> users;
    for (const auto pid : pids) {
        const std::string process = procRoot_ + "/" + std::to_string(pid);
        if (holds(process, point)) users.push_back({pid, nameOf(process, pid)});
    }
    return users;
}

}  // namespace zorvik::volumetopology
