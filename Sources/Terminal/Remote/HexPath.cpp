#include "Terminal/Remote/HexPath.h"

namespace zorvik::terminal::HexPath {

namespace {

constexpr char digitTable[] = "0123456789abcdef";

int digitValue(std::uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string encode(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (unsigned char b : text) {
        out.push_back(digitTable[b >> 4]);
        out.push_back(digitTable[b & 0x0f]);
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> rawBytes(std::span<const std::uint8_t> digits) {
    if (digits.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        int high = digitValue(digits[i]), low = digitValue(digits[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        const auto byte = static_cast<std::uint8_t>(high << 4 | low);
        if (byte == 0) return std::nullopt;
        bytes.push_back(byte);
    }
    return bytes;
}

}  // namespace zorvik::terminal::HexPath
