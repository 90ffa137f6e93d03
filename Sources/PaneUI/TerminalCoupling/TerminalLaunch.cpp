#include "PaneUI/TerminalCoupling/TerminalLaunch.h"

#include "FileKitCore/Uuid.h"
#include "Platform/ResourceFolder.h"
#include "Terminal/Launch/SessionMark.h"
#include "Terminal/Launch/ShellIntegration.h"
#include "Terminal/Launch/ShellWrapper.h"

#include <nlohmann/json.hpp>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>

extern char** environ;

namespace zorvik::paneui::TerminalLaunch {

namespace fs = std::filesystem;

namespace {

bool isExecutableFile(const std::string& path) {
    if (path.empty()) return false;
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> userDatabaseShell() {
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_shell) return std::string(entry->pw_shell);
    return std::nullopt;
}

std::optional<std::string> userHome() {
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home);
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return std::string(entry->pw_dir);
    return std::nullopt;
}

std::map<std::string, std::string> ownEnvironment() {
    std::map<std::string, std::string> env;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const auto equals = text.find('=');
        if (equals == std::string_view::npos || equals == 0) continue;
        env.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return env;
}

}  // namespace

std::string resolvedShellPath(const std::optional<std::string>& shellVariable, const std::optional<std::string>& userShell) {
    if (shellVariable && isExecutableFile(*shellVariable)) return *shellVariable;
    if (userShell && isExecutableFile(*userShell)) return *userShell;
    if (isExecutableFile("/bin/bash")) return "/bin/bash";
    return "/bin/sh";
}

std::string resolvedShellPath() {
    const char* shell = std::getenv("SHELL");
    return resolvedShellPath(shell ? std::optional<std::string>(shell) : std::nullopt, userDatabaseShell());
}

std::int32_t errnoOf(const filekitcore::AnyError& error) { return error.errnoValue().value_or(EIO); }

std::string appVersion(const std::optional<std::string>& resourceFolder) {
    if (!resourceFolder) return "0";
    std::ifstream in(fs::path(*resourceFolder) / "app-info.json");
    if (!in) return "0";
    const auto info = nlohmann::json::parse(in, nullptr, false);
    if (!info.is_object()) return "0";
    const auto version = info.find("shortVersion");
    if (version == info.end() || !version->is_string()) return "0";
    return version->get<std::string>();
}

std::string appVersion() { return appVersion(platform::ResourceFolder::find()); }

std::expected<terminal::LaunchSpec, filekitcore::AnyError> make(const fs::path& applicationSupport,
                                                                const std::optional<fs::path>& home) {
    const std::string shellPath = resolvedShellPath();
    const auto pid = static_cast<std::int32_t>(::getpid());
    terminal::ShellIntegration::cleanUpOrphans(applicationSupport, pid);
    auto directory = terminal::ShellIntegration::privateDirectory(pid, filekitcore::Uuid::random(), applicationSupport);
    if (!directory) return std::unexpected(filekitcore::AnyError(directory.error()));

    terminal::ShellIntegration::WrapperInputs inputs;
    inputs.shellPath = shellPath;
    inputs.appVersion = appVersion();
    inputs.helpersDirectory = terminal::ShellIntegration::helpersDirectory();
    inputs.home = home ? *home : fs::path(userHome().value_or("/"));
    inputs.inherited = ownEnvironment();
    inputs.mark = terminal::SessionMark::make();
    inputs.paneNameHint = std::string(terminal::ShellIntegration::defaultPaneNameHint);
    return terminal::ShellIntegration::makeWrapper(terminal::ShellIntegration::kind(shellPath), *directory, inputs);
}

}  // namespace zorvik::paneui::TerminalLaunch
