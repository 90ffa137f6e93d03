#include "Zvik/ZvikEnvironment.h"

#include "FileKitCore/AppSupportFolder.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "Platform/WholeFile.h"
#include "Zvik/ZvikLaunch.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

namespace zorvik::zvik {

namespace {

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> readLink(const std::string& path) {
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0) return std::nullopt;
        if (static_cast<std::size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(n));
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// Seconds since the epoch at which the machine booted ("btime" of /proc/stat).
std::optional<long long> bootTime() {
    std::ifstream stat("/proc/stat");
    std::string line;
    while (std::getline(stat, line))
        if (line.starts_with("btime ")) return std::atoll(line.c_str() + 6);
    return std::nullopt;
}

// The start time of a process, from field 22 of /proc/<pid>/stat (clock ticks after boot).
std::optional<std::chrono::system_clock::time_point> launchDate(const std::string& pid, std::optional<long long> boot) {
    if (!boot) return std::nullopt;
    std::ifstream file("/proc/" + pid + "/stat");
    std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The command name in parentheses may hold blanks and parentheses: fields count after the last ")".
    const std::size_t close = content.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(content.substr(close + 1));
    std::string field;
    for (int index = 3; index <= 22; ++index)
        if (!(fields >> field)) return std::nullopt;
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (ticksPerSecond <= 0) return std::nullopt;
    const long long ticks = std::atoll(field.c_str());
    const auto sinceBoot = std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::duration<double>(static_cast<double>(ticks) / static_cast<double>(ticksPerSecond)));
    return std::chrono::system_clock::time_point(std::chrono::seconds(*boot)) + sinceBoot;
}

bool isLocaleWithoutLanguage(std::string_view value) {
    const std::size_t end = value.find_first_of(".@");
    const std::string_view base = value.substr(0, end);
    return base == "C" || base == "POSIX";
}

}  // namespace

bool ZvikEnvironment::liveSameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    if (::stat(a.c_str(), &first) != 0) return false;
    if (::stat(b.c_str(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::optional<std::string> ZvikEnvironment::languageFrom(const platform::EnvLookup& env) {
    if (auto language = env("LANGUAGE"); language && !language->empty()) {
        const std::string first = language->substr(0, language->find(':'));
        if (!first.empty() && !isLocaleWithoutLanguage(first)) return first;
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        auto value = env(name);
        if (!value || value->empty()) continue;
        if (isLocaleWithoutLanguage(*value)) return std::nullopt;
        return value;
    }
    return std::nullopt;
}

void ZvikEnvironment::writeLine(int fd, std::string_view text) {
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text);
    line += '\n';
    [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
}

std::optional<std::string> ZvikEnvironment::liveListsFolder(const std::string& bundleIdentifier) {
    const auto base = filekitcore::AppSupportFolder::baseFolder();
    if (!base) return std::nullopt;
    return (*base / std::string(filekitcore::AppSupportFolder::folderName(bundleIdentifier)) / "lists").string();
}

std::optional<nlohmann::json> ZvikEnvironment::liveReadAppInfo(const std::string& path) {
    platform::WholeFileLimits limits;
    limits.maxBytes = 1024 * 1024;
    const auto bytes = platform::readWholeRegularFile(path, limits);
    if (!bytes || !*bytes) return std::nullopt;
    auto info = nlohmann::json::parse(**bytes, nullptr, false);
    if (info.is_discarded() || !info.is_object()) return std::nullopt;
    return info;
}

std::vector<ZvikInstance> ZvikEnvironment::liveRunningInstances(const std::string& bundleIdentifier) {
    std::vector<ZvikInstance> instances;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return instances;
    const uid_t self = ::geteuid();
    const auto boot = bootTime();
    std::map<std::string, bool> prefixMatches;  // prefix -> its app-info.json names the identifier
    constexpr std::string_view program = "/bin/zorvik";
    while (const dirent* entry = ::readdir(proc)) {
        const std::string pid = entry->d_name;
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        struct stat st {};
        if (::stat(("/proc/" + pid).c_str(), &st) != 0 || st.st_uid != self) continue;
        const auto exe = readLink("/proc/" + pid + "/exe");
        if (!exe || !exe->ends_with(program)) continue;
        const std::string prefix = exe->size() == program.size() ? "/" : exe->substr(0, exe->size() - program.size());
        auto known = prefixMatches.find(prefix);
        if (known == prefixMatches.end()) {
            const auto info = liveReadAppInfo((prefix == "/" ? std::string() : prefix) + "/share/zorvik/app-info.json");
            bool matches = false;
            if (info) {
                const auto identifier = info->find("identifier");
                matches = identifier != info->end() && identifier->is_string() &&
                          identifier->get<std::string>() == bundleIdentifier;
            }
            known = prefixMatches.emplace(prefix, matches).first;
        }
        if (!known->second) continue;
        instances.push_back(ZvikInstance{static_cast<pid_t>(std::atol(pid.c_str())), launchDate(pid, boot), prefix});
    }
    ::closedir(proc);
    return instances;
}

ZvikEnvironment ZvikEnvironment::live() {
    ZvikEnvironment e;
    e.executablePath = [] { return readLink("/proc/self/exe"); };
    e.pwd = [] { return variable("PWD"); };
    e.physicalDirectory = []() -> std::optional<std::string> {
        char* cwd = ::getcwd(nullptr, 0);
        if (cwd == nullptr) return std::nullopt;
        std::string result(cwd);
        std::free(cwd);
        return result;
    };
    e.sameFile = &liveSameFile;
    e.stdinMode = []() -> std::optional<std::uint32_t> {
        struct stat st {};
        if (::fstat(STDIN_FILENO, &st) != 0) return std::nullopt;
        return static_cast<std::uint32_t>(st.st_mode);
    };
    e.standardInput = [] { return STDIN_FILENO; };
    e.listsFolder = &liveListsFolder;
    e.readAppInfo = &liveReadAppInfo;
    e.runningInstances = &liveRunningInstances;
    e.open = [](const std::vector<std::string>& urls, const std::function<std::string()>& application) {
        return openWithApplication(urls, application);
    };
    e.clock = &filekitcore::ContinuousClock::shared();
    e.preferredLanguage = [] { return languageFrom(platform::systemEnvironment()); };
    e.standardOutput = [](std::string_view text) { writeLine(STDOUT_FILENO, text); };
    e.standardError = [](std::string_view text) { writeLine(STDERR_FILENO, text); };
    return e;
}

}  // namespace zorvik::zvik
