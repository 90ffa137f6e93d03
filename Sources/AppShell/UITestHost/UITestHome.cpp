#include "AppShell/UITestHost/UITestHome.h"

#include "AppShell/Settings/Import/LegacyImport.h"
#include "FileKitCore/Uuid.h"
#include "Platform/UserDefaults.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>

namespace zorvik::appshell {

using filekitcore::FSPath;

namespace uitesthome_detail {

constexpr std::array<std::string_view, 11> rejectionNames{
    "missingHome",     "missingToken", "malformedToken", "notAbsolute",   "dotComponent", "notOnTestVolume",
    "volumeTokenMismatch", "isVolumeRoot", "notMounted", "markerMissing", "tokenMismatch",
};

std::string trimmed(std::string_view text) {
    constexpr std::string_view blank = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(blank);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(blank);
    return std::string(text.substr(first, last - first + 1));
}

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

}  // namespace uitesthome_detail

std::string_view reportName(UITestHomeRejection rejection) {
    return uitesthome_detail::rejectionNames[static_cast<std::size_t>(rejection)];
}

std::string reportLine(UITestHomeRejection rejection) {
    return "Zorvik UITest: Test-Home abgelehnt: " + std::string(reportName(rejection));
}

std::optional<std::string> UITestHome::valueAfter(std::string_view key, const std::vector<std::string>& arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] != key) continue;
        if (i + 1 < arguments.size()) return arguments[i + 1];
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> UITestHome::testVolumeID(std::string_view name) {
    if (!name.starts_with(volumePrefix)) return std::nullopt;
    const std::string_view digits = name.substr(volumePrefix.size());
    if (digits.size() != 8) return std::nullopt;
    if (digits.find_first_not_of("0123456789abcdef") != std::string_view::npos) return std::nullopt;
    return std::string(digits);
}

std::expected<UITestHome, UITestHomeRejection> UITestHome::validate(const std::vector<std::string>& arguments,
                                                                    const MountPointLookup& mountPoint,
                                                                    const MarkerReader& markers) {
    using R = UITestHomeRejection;
    const auto homeText = valueAfter(homeSwitch, arguments);
    if (!homeText) return std::unexpected(R::missingHome);
    const auto token = valueAfter(tokenSwitch, arguments);
    if (!token) return std::unexpected(R::missingToken);
    if (!filekitcore::Uuid::parse(*token)) return std::unexpected(R::malformedToken);

    const FSPath path = FSPath::local(*homeText);
    if (!path.isAbsolute()) return std::unexpected(R::notAbsolute);
    for (const auto& component : path.components()) {
        if (component == "." || component == ".." || component.find('/') != std::string::npos ||
            component.find('\0') != std::string::npos)
            return std::unexpected(R::dotComponent);
    }
    const auto& components = path.components();
    if (components.size() < 2 || components[0] != volumeParent) return std::unexpected(R::notOnTestVolume);
    const auto volumeID = testVolumeID(components[1]);
    if (!volumeID) return std::unexpected(R::notOnTestVolume);
    if (uitesthome_detail::lowered(std::string_view(*token).substr(0, 8)) != *volumeID) return std::unexpected(R::volumeTokenMismatch);
    if (components.size() == 2) return std::unexpected(R::isVolumeRoot);

    const FSPath volumeRoot = FSPath::local({components[0], components[1]}, true);
    const std::string rootText = volumeRoot.posix();
    const auto mounted = mountPoint ? mountPoint(rootText) : std::nullopt;
    if (!mounted || *mounted != rootText) return std::unexpected(R::notMounted);
    const auto marker = markers ? markers(volumeRoot.appending(std::string(markerName)).posix()) : std::nullopt;
    if (!marker) return std::unexpected(R::markerMissing);
    if (uitesthome_detail::trimmed(*marker) != *token) return std::unexpected(R::tokenMismatch);
    return UITestHome{volumeRoot, path, *token};
}

std::filesystem::path UITestHome::homeURL() const { return std::filesystem::path(home.posix()); }
std::filesystem::path UITestHome::applicationSupport() const { return homeURL() / ".local" / "share"; }
std::filesystem::path UITestHome::cachesDirectory() const { return homeURL() / ".cache"; }
std::filesystem::path UITestHome::configDirectory() const { return homeURL() / ".config"; }
std::filesystem::path UITestHome::runtimeDirectory() const { return homeURL() / ".run"; }

std::filesystem::path UITestHome::legacyPreferencesFile() const {
    // Where the former product's store lies for a user whose home is the test home.
    const std::string homeText = homeURL().string();
    const std::string configText = configDirectory().string();
    const platform::EnvLookup env = [&](std::string_view name) -> std::optional<std::string> {
        if (name == "HOME") return homeText;
        if (name == "XDG_CONFIG_HOME") return configText;
        return std::nullopt;
    };
    auto file = platform::UserDefaults::domainFile(LegacyImport::legacyDomain, env);
    return file ? *file : configDirectory() / "trevalund" / "defaults.json";
}

std::filesystem::path UITestHome::sshConfigURL() const { return homeURL() / ".ssh" / "config"; }
std::filesystem::path UITestHome::sshKnownHostsURL() const { return homeURL() / ".ssh" / "known_hosts"; }
std::filesystem::path UITestHome::openLogURL() const { return homeURL() / "opened.log"; }
FSPath UITestHome::startDirectory() const { return home.appending("start"); }

std::vector<std::string> UITestHome::sftpRemoteRoot() const {
    auto components = volumeRoot.components();
    components.emplace_back("sftp");
    components.emplace_back("remote");
    return components;
}

std::expected<std::filesystem::path, int> UITestHome::makeRuntimeDirectory() const {
    std::error_code error;
    std::filesystem::create_directories(homeURL(), error);
    if (error) return std::unexpected(error.value());
    const auto folder = runtimeDirectory();
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(errno);
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return std::unexpected(errno);
    if (!S_ISDIR(st.st_mode)) return std::unexpected(ENOTDIR);
    if ((st.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) return std::unexpected(errno);
    return folder;
}

}  // namespace zorvik::appshell
