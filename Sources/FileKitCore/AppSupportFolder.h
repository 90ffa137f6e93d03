#pragma once
// The application's own folder in the user's data folder, named after the edition.
// Only computes paths: nothing here looks at the disk or creates anything.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik::filekitcore {

struct AppSupportFolder {
    static constexpr std::string_view directName = "Zorvik";
    static constexpr std::string_view brimvaleName = "Zorvik Brimvale";
    static constexpr std::string_view brimvaleBundleIdentifier = "quintaris.zorvik-brimvale";
    static constexpr std::string_view legacyName = "Trevalund";

    // brimvaleName for exactly the store edition's identifier, directName otherwise.
    static std::string_view folderName(std::optional<std::string_view> bundleIdentifier);
    // The running edition's folder name, from the identifier the program was built with
    // (ZORVIK_BUNDLE_IDENTIFIER); decided once per process.
    static std::string_view name();

    // base/<name>, base/Zorvik and base/Trevalund.
    static std::filesystem::path url(const std::filesystem::path& base);
    static std::filesystem::path directURL(const std::filesystem::path& base);
    static std::filesystem::path legacyURL(const std::filesystem::path& base);

    // What the base folder is derived from; tests pass their own.
    struct Environment {
        std::optional<std::string> xdgDataHome;  // $XDG_DATA_HOME
        std::optional<std::string> home;         // $HOME, else the user database's home
        static Environment current();
    };
    // The user's data folder: $XDG_DATA_HOME when set to an absolute path, else
    // <home>/.local/share; none when neither is known.
    static std::optional<std::filesystem::path> baseFolder(const Environment& environment);
    static std::optional<std::filesystem::path> baseFolder() { return baseFolder(Environment::current()); }
};

}  // namespace zorvik::filekitcore
