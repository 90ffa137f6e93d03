#pragma once
// The pure rules of zvik: its command line, its name in messages, finding the installed
// application it belongs to, choosing the instance to address, and the path text rules.

#include <nlohmann/json_fwd.hpp>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zorvik::zvik {

// The installed application that holds this zvik: its prefix (the folder above bin/) and what
// share/zorvik/app-info.json says of it.
struct ZvikApp {
    std::string url;  // the prefix, e.g. /usr or <build>/stage
    std::string bundleIdentifier;
    std::string shortVersion;  // "?" when absent or not a string
    std::string build;         // "?" when absent or not a string
    bool operator==(const ZvikApp&) const = default;
};

// One running instance of the application.
struct ZvikInstance {
    pid_t pid = 0;
    std::optional<std::chrono::system_clock::time_point> launchDate;
    std::optional<std::string> bundleURL;  // its prefix
    bool operator==(const ZvikInstance&) const = default;
};

// Reads an application's app-info.json: the top-level object, or none when the file cannot be read,
// is no JSON or holds something other than an object.
using AppInfoReader = std::function<std::optional<nlohmann::json>(const std::string& path)>;
using SameFileTest = std::function<bool(const std::string&, const std::string&)>;

struct ZvikCore {
    struct ListOptions {
        bool nulSeparated = false;
        bool otherSide = false;
        bool operator==(const ListOptions&) const = default;
    };
    // Open the first path in the active pane and the second on the other side; none: the current folder.
    struct Paths {
        std::vector<std::string> paths;
        bool operator==(const Paths&) const = default;
    };
    // Read a path list from standard input.
    struct List {
        ListOptions options;
        bool operator==(const List&) const = default;
    };
    struct Version {
        bool operator==(const Version&) const = default;
    };
    struct Help {
        bool operator==(const Help&) const = default;
    };
    using Request = std::variant<Paths, List, Version, Help>;

    // The arguments after argv[0]; none is a usage error.
    static std::optional<Request> parse(std::span<const std::string> arguments);
    // The last non-empty "/"-piece of argv[0], else "zvik".
    static std::string name(std::string_view argumentZero);

    static constexpr std::string_view directIdentifier = "quintaris.zorvik";
    static constexpr std::string_view brimvaleIdentifier = "quintaris.zorvik-brimvale";
    static bool isAllowedBundleIdentifier(std::string_view identifier);

    // The application whose bin/ holds the executable at `realExecutablePath`, when
    // <prefix>/share/zorvik/app-info.json names an allowed identifier. Only app-info.json is read.
    static std::optional<ZvikApp> enclosingApp(const std::string& realExecutablePath, const AppInfoReader& readAppInfo);
    // The prefix of the instance launched first (ties to the lower pid), else `own`.
    static std::string target(const std::string& own, const std::vector<ZvikInstance>& instances);
    // Whether the text begins with a URL scheme and "://".
    static bool hasScheme(std::string_view text);
    // `pwd` when it is absolute, has no "." or ".." piece and names the same file as `physical`.
    static std::string logicalDirectory(const std::optional<std::string>& pwd, const std::string& physical,
                                        const SameFileTest& sameFile);
    // "/" followed by the pieces left after dropping empty and "." pieces and letting ".." remove one.
    static std::string lexicallyFolded(std::string_view path);
    // The non-empty pieces of a path between "/", views into it.
    static std::vector<std::string_view> pieces(std::string_view path);
};

}  // namespace zorvik::zvik
