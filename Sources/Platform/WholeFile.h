#pragma once
// Reading a small file (settings, key map, lists) whole, without ever hanging on a FIFO or
// device that was put in its place.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace zorvik::platform {

struct WholeFileError {
    enum class Kind { system, notRegularFile, tooLarge };
    Kind kind = Kind::system;
    int code = 0;       // the errno for `system`
    bool isDirectory = false;  // for `notRegularFile`: the path is a folder
};

struct WholeFileLimits {
    bool followLinks = true;                 // false: a symbolic link in the last component is refused (ELOOP)
    std::optional<std::uint64_t> maxBytes;  // a larger file is refused as tooLarge
    std::size_t chunkBytes = 65536;          // bytes asked of one read
};

// The file's bytes; none when nothing exists at the path (ENOENT). The file is opened
// non-blocking and refused unless it is a regular file.
std::expected<std::optional<std::string>, WholeFileError> readWholeRegularFile(const std::filesystem::path& file);
std::expected<std::optional<std::string>, WholeFileError> readWholeRegularFile(const std::filesystem::path& file,
                                                                               const WholeFileLimits& limits);

}  // namespace zorvik::platform
