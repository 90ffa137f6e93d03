#pragma once
// The application's URL scheme "zorvik": zorvik://open?path=<absolute path> asks the running
// application to show a folder or a file, zorvik://list?id=<32 hex digits>&side=active|other to
// show a list the command-line opener left in the list inbox. Parses and checks; navigates nothing.
//
// Every operation is a function of its arguments and may run on any thread; liveKind reads the disk.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::appshell {

struct ZorvikURL {
    static constexpr std::string_view scheme = "zorvik";

    enum class PathKind { missing, file, folder };

    struct Resolution {
        std::vector<std::string> urls;     // to open, in input order
        std::vector<std::string> missing;  // paths that do not exist, in input order
        bool operator==(const Resolution&) const = default;
    };

    struct ListRequest {
        std::string id;
        bool otherSide = false;
        bool operator==(const ListRequest&) const = default;
    };

    // The scheme, lower-cased, is "zorvik"; the host is not looked at.
    static bool isZorvikURL(std::string_view url);
    // The scheme test and a host that decodes to "list" in any case.
    static bool isListURL(std::string_view url);
    // The file URL (a folder's ends in "/") of an acceptable open URL, with its path normalised
    // without touching the disk; none when the URL is refused.
    static std::optional<std::string> fileURL(std::string_view url);
    static std::optional<ListRequest> listRequest(std::string_view url);
    // Other schemes pass through unchanged, list URLs drop out silently, refused open URLs drop out
    // with a log line; `kind` is asked once for each accepted open URL's path.
    static Resolution resolve(const std::vector<std::string>& urls, const std::function<PathKind(const std::string&)>& kind);
    // What is at the path, links followed.
    static PathKind liveKind(const std::string& path);
    static std::string missingMessage(std::string_view path);
};

}  // namespace zorvik::appshell
