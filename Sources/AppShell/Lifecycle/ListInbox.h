#pragma once
// The application's side of the list inbox: the private folder <data>/Zorvik/lists/ where the
// command-line opener leaves a list of paths before it opens zorvik://list?id=<name>. A take
// opens, checks, reads (16 MiB at most), parses and deletes one list file; the sweep removes
// list files older than an age. Lists are outside input: the folder must be the user's own with
// mode 0700, a file the user's own regular file with mode 0600, and no link is followed.
//
// Synchronous and touching the disk: callers run these off the main thread.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::appshell {

struct ZvikListPayload {
    std::vector<std::string> paths;  // byte-exact, in file order
    std::int64_t invalid = 0;
    bool truncated = false;
    bool operator==(const ZvikListPayload&) const = default;
};

struct ListInbox {
    static constexpr std::size_t maxBytes = 16 * 1024 * 1024;
    static constexpr std::size_t maxPaths = 50000;

    struct Failure {
        enum class Kind { folderNotPrivate, badName, notFound, unknownHeader };
        Kind kind = Kind::notFound;
        std::string folder;  // for folderNotPrivate
        bool operator==(const Failure&) const = default;
    };

    // <data folder>/Zorvik/lists; none without a data folder.
    static std::optional<std::filesystem::path> defaultFolder();
    // Exactly 32 bytes of 0-9 and a-f.
    static bool isValidName(std::string_view name);
    // Single use: a file that could be opened is gone afterwards, read or not.
    static std::expected<ZvikListPayload, Failure> takeNow(std::string_view id, const std::filesystem::path& folder,
                                                           uid_t owner);
    static std::expected<ZvikListPayload, Failure> parse(std::string_view data, bool overflow);
    // Removes list files (and the opener's ".<name>.tmp" files) modified more than `olderThan`
    // before `now`; the number removed. Never fails: a folder that is not private gives 0.
    static std::int64_t sweep(std::chrono::seconds olderThan, const std::filesystem::path& folder,
                              std::chrono::system_clock::time_point now, uid_t owner);
};

}  // namespace zorvik::appshell
