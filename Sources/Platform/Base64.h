#pragma once
// Standard Base64 (RFC 4648 alphabet with "=" padding).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::platform {

std::string base64Encode(std::span<const std::uint8_t> bytes);
// Strict: a length that is a multiple of four, canonical padding only, no white space or other
// characters; none otherwise.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

}  // namespace zorvik::platform
