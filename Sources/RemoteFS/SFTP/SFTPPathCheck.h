#pragma once
// The check of an absolute path returned by the server (REALPATH, expand-path).

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace zorvik::remotefs {

struct SFTPPathCheck {
    // The path as its bytes when it is at most RemoteFSLimits::maxPathBytes bytes long,
    // begins with "/", and every component between slashes is a safe entry name of at most
    // RemoteFSLimits::maxNameUTF16 UTF-16 units ("/" alone is the root). Otherwise none: a
    // double or trailing slash and "." or ".." components are refused. Names on servers are bytes: a
    // component that is not UTF-8 is kept as it is (its units counted byte by byte).
    static std::optional<std::string> absolutePath(std::span<const std::uint8_t> bytes);
};

}  // namespace zorvik::remotefs
