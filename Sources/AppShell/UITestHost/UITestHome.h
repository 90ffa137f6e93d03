#pragma once
// The test home of the UI-test host mode: a folder on a mounted test volume
// /mnt/ZORV-UI-<8 lower-case hex digits>, whose root holds the marker file ".zorv-ui-marker" with
// the run's token. Built only by validate(), which refuses anything else with a one-line report;
// a validated home derives every place the test mode puts in stead of a user location.

#include "FileKitCore/Paths/FSPath.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::appshell {

// Why a test home was refused, in the order validate() tests for it.
enum class UITestHomeRejection : std::uint8_t {
    missingHome,
    missingToken,
    malformedToken,
    notAbsolute,
    dotComponent,
    notOnTestVolume,
    volumeTokenMismatch,
    isVolumeRoot,
    notMounted,
    markerMissing,
    tokenMismatch,
};

// The case's own name.
std::string_view reportName(UITestHomeRejection rejection);
// "Zorvik UITest: Test-Home abgelehnt: " and the report name.
std::string reportLine(UITestHomeRejection rejection);

struct UITestHome {
    // The folder in which test volumes are mounted, and their names' fixed beginning.
    static constexpr std::string_view volumeParent = "mnt";
    static constexpr std::string_view volumePrefix = "ZORV-UI-";
    static constexpr std::string_view markerName = ".zorv-ui-marker";
    static constexpr std::string_view homeSwitch = "-ZorvikTestHome";
    static constexpr std::string_view tokenSwitch = "-ZorvikTestToken";

    // Text of a path in, the mount point of the volume that holds it out; none when unknown.
    using MountPointLookup = std::function<std::optional<std::string>(const std::string& path)>;
    // Text of a file path in, the whole file out; none when it cannot be read.
    using MarkerReader = std::function<std::optional<std::string>(const std::string& path)>;

    filekitcore::FSPath volumeRoot;  // /mnt/ZORV-UI-<digits>
    filekitcore::FSPath home;        // strictly below volumeRoot
    std::string token;               // as the arguments spell it

    // Takes the home and token from the launch arguments (first occurrence of each switch) and
    // checks them; touches nothing but through the two lookups.
    static std::expected<UITestHome, UITestHomeRejection> validate(const std::vector<std::string>& arguments,
                                                                   const MountPointLookup& mountPoint,
                                                                   const MarkerReader& markers);
    // The argument after the first occurrence of `key`; none when absent or last.
    static std::optional<std::string> valueAfter(std::string_view key, const std::vector<std::string>& arguments);
    // The 8 digits of a test volume's name; none for any other name.
    static std::optional<std::string> testVolumeID(std::string_view name);

    // Derived places; none of them creates anything.
    std::filesystem::path homeURL() const;
    std::filesystem::path applicationSupport() const;     // home/.local/share
    std::filesystem::path cachesDirectory() const;        // home/.cache
    std::filesystem::path configDirectory() const;        // home/.config
    std::filesystem::path runtimeDirectory() const;       // home/.run
    std::filesystem::path legacyPreferencesFile() const;  // the former product's store file
    std::filesystem::path sshConfigURL() const;
    std::filesystem::path sshKnownHostsURL() const;
    std::filesystem::path openLogURL() const;
    filekitcore::FSPath startDirectory() const;
    std::vector<std::string> sftpRemoteRoot() const;

    // Creates the runtime folder (and the home above it) with mode 0700; the errno on failure.
    std::expected<std::filesystem::path, int> makeRuntimeDirectory() const;

    bool operator==(const UITestHome&) const = default;
};

}  // namespace zorvik::appshell
