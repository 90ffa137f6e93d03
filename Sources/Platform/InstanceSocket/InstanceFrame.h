#pragma once
// The request that reaches the running instance over its socket, and the file URLs it carries.
//
// A request is a 4-byte big-endian length followed by that many bytes of UTF-8 JSON
// {"v":1,"urls":[...]}; the listener answers with one byte, 1 accepted or 0 refused. File URLs
// carry the path's bytes percent-encoded, so any file name crosses byte-exact.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::platform {

inline constexpr std::size_t maxInstanceRequestBytes = 1024 * 1024;  // the JSON after the length
inline constexpr int instanceRequestVersion = 1;
inline constexpr std::uint8_t instanceReplyAccepted = 1;
inline constexpr std::uint8_t instanceReplyRefused = 0;

// "file://" and the absolute path with every byte but letters, digits, "-._~" and "/" percent-encoded;
// a folder's URL ends in "/".
std::string fileURL(std::string_view absolutePath, bool isFolder);
// The path bytes of a file URL made as above (any escape decoded); none for other URLs or bad escapes.
std::optional<std::string> pathOfFileURL(std::string_view url);

// The whole frame, length included; none when the JSON would exceed maxInstanceRequestBytes.
std::optional<std::string> encodeInstanceRequest(const std::vector<std::string>& urls);
// The URLs of a request's JSON (the bytes after the length); none for bad JSON, another version,
// or a shape other than {"v":1,"urls":[strings]}.
std::optional<std::vector<std::string>> decodeInstanceRequest(std::string_view json);

}  // namespace zorvik::platform
