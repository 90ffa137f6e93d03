#pragma once
// The check of an absolute path returned by the server (REALPATH, expand-path).

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace zorvik::remotefs {

struct SFTPPathCheck {
    // The path as text when it is valid UTF-8 of at most RemoteFSLimits::maxPathBytes bytes,
    // begins with "/", and every component between slashes is a safe entry name of at most
    // RemoteFSLimits::maxNameUTF16 UTF-16 units ("/" alone is the root). Otherwise none: a
    // double or trailing slash and "." or ".." components are refused.
    static std::optional<std::string> absolutePath(std::span<const std::uint8_t> bytes);
};

}  // namespace zorvik::remotefs
