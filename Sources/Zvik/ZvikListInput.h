#pragma once
// Reading a list of paths from standard input: one entry per line (or per NUL-separated record),
// each made absolute, within the limits of the list file. Paths are bytes from end to end.

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::zvik {

struct ZvikList {
    std::vector<std::string> paths;
    bool truncated = false;  // input was left out because a limit was reached
    bool operator==(const ZvikList&) const = default;
};

struct ZvikListInput {
    static constexpr std::size_t chunkSize = 65536;
    static constexpr std::size_t inputCap = 16 * 1024 * 1024;
    static constexpr std::size_t headerReserve = 13;  // "v1 truncated" and its NUL
    static constexpr std::size_t entryCap = 50000;
    static constexpr std::size_t fileBudget = 16 * 1024 * 1024;

    struct Failure {
        enum class Kind {
            noWorkingDirectory,  // a relative entry needed the working directory and there is none
            readFailed,          // reading the descriptor failed with `code`
        };
        Kind kind = Kind::readFailed;
        int code = 0;
        bool operator==(const Failure&) const = default;
        std::string describe() const;
    };

    using WorkingDirectory = std::function<std::optional<std::string>()>;

    // Reads `fd` to its end or to the input cap; `cwd` is asked at most once, and only for a
    // relative entry.
    static std::expected<ZvikList, Failure> read(int fd, bool nulSeparated, const WorkingDirectory& cwd);

    static std::string resolve(std::string_view entry, std::string_view cwd);
    static std::optional<std::string> absolute(std::string_view entry, std::string_view cwd);
    static std::optional<std::string> absoluteWithoutTrailingSlashRule(std::string_view entry, std::string_view cwd);
    static std::string absoluteFolded(std::string_view entry, std::string_view cwd);
    // "main.c:12:5" gives "main.c" and "main.c:12"; "main.c:12" gives "main.c".
    static std::vector<std::string> lineSuffixCuts(std::string_view entry);

    static std::optional<std::string> physical(const std::string& path);  // realpath
    static bool exists(const std::string& path);                          // lstat succeeds
    static bool isSymlink(const std::string& path);
    static bool isFolder(const std::string& path);  // stat, links followed
};

}  // namespace zorvik::zvik
