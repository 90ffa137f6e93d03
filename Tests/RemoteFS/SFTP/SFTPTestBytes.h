#pragma once
// Builds wire bytes by hand for the codec tests, independent of the codec's own writer, and
// reads the text of a codec failure.

#include "RemoteFS/SFTP/SFTPSessionError.h"

#include <cstdint>
#include <expected>
#include <string>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace zorvik::remotefs::test {

struct WireBytes {
    std::vector<std::uint8_t> bytes;

    WireBytes& u8(std::uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    WireBytes& u32(std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(v >> shift));
        return *this;
    }
    WireBytes& u64(std::uint64_t v) { return u32(static_cast<std::uint32_t>(v >> 32)).u32(static_cast<std::uint32_t>(v)); }
    WireBytes& str(std::string_view s) {
        u32(static_cast<std::uint32_t>(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    WireBytes& raw(std::initializer_list<std::uint8_t> list) {
        bytes.insert(bytes.end(), list.begin(), list.end());
        return *this;
    }
    WireBytes& fill(std::size_t count, std::uint8_t value = 0) {
        bytes.insert(bytes.end(), count, value);
        return *this;
    }
    // The bytes with a length field in front: a packet as it travels.
    std::vector<std::uint8_t> framed() const {
        WireBytes out;
        out.u32(static_cast<std::uint32_t>(bytes.size()));
        out.bytes.insert(out.bytes.end(), bytes.begin(), bytes.end());
        return out.bytes;
    }
    std::span<const std::uint8_t> span() const { return bytes; }
};

// The text of a protocol violation, or a marker when the result is something else.
template <class T>
std::string violationText(const std::expected<T, SFTPSessionError>& result) {
    if (result.has_value()) return "<no failure>";
    if (result.error().kind != SFTPSessionError::Kind::protocolViolation) return "<other error>";
    return result.error().text;
}

}  // namespace zorvik::remotefs::test
