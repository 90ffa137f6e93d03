#pragma once
// Paths as lower-case hexadecimal digits of their bytes: the form in which paths travel
// between the application and the hooks of a shell on a server.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::terminal::HexPath {

// Two lower-case digits per byte, high digit first; "" for "".
std::string encode(std::string_view text);
// The bytes back from their digits; none for an odd count, any digit other than 0-9 and a-f,
// or a zero byte. Whether the bytes are valid UTF-8 is the caller's question.
std::optional<std::vector<std::uint8_t>> rawBytes(std::span<const std::uint8_t> digits);
inline std::optional<std::vector<std::uint8_t>> rawBytes(std::string_view digits) {
    return rawBytes(std::span(reinterpret_cast<const std::uint8_t*>(digits.data()), digits.size()));
}

}  // namespace zorvik::terminal::HexPath
