#pragma once
// Decides from a file's leading bytes whether it is text and in which Unicode encoding,
// and turns bytes into a UTF-8 string by that verdict.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace zorvik::filekitcore {

enum class TextEncodingVerdict : std::uint8_t {
    binary,   // not text; never decoded
    utf16LE,  // UTF-16 little-endian, announced by its byte-order mark
    utf16BE,  // UTF-16 big-endian, announced by its byte-order mark
    utf8,     // UTF-8, also any other sample without zero bytes
};

namespace TextDecoding {

// How many leading bytes are searched for a zero byte.
inline constexpr std::size_t binarySniffLength = 4096;

// Pure function of the bytes (normally the first block read of a file).
TextEncodingVerdict classify(std::span<const std::uint8_t> bytes);

// The text as UTF-8: none for `binary` and for bytes that are not valid UTF-16 under a
// UTF-16 verdict. UTF-8 input never fails: ill-formed sequences become U+FFFD.
std::optional<std::string> decode(std::span<const std::uint8_t> bytes, TextEncodingVerdict verdict);

}  // namespace TextDecoding

}  // namespace zorvik::filekitcore
