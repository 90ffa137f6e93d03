#pragma once
// Reads the fields of one packet (without its length field) from the front, refusing every
// length or count that does not fit in the bytes left before anything is taken or allocated.

#include "RemoteFS/SFTP/SFTPValues.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

namespace zorvik::remotefs {

// The texts of the codec's protocol violations.
namespace SFTPCodecText {
inline constexpr std::string_view lengthOutOfBounds = "length field out of bounds";
inline constexpr std::string_view endsInsideByte = "packet ends inside a byte";
inline constexpr std::string_view endsInsideUInt32 = "packet ends inside a uint32";
inline constexpr std::string_view stringTooLong = "string longer than its field";
inline constexpr std::string_view unknownAttributeFlags = "unknown attribute flags";
inline constexpr std::string_view sizeBeyondInt64 = "size beyond Int64.max";
inline constexpr std::string_view attributeExtensionsBeyondBound = "attribute extensions beyond their bound";
inline constexpr std::string_view tooManyExtensions = "too many extensions in VERSION";
inline constexpr std::string_view notUTF8 = "text is not UTF-8";
inline constexpr std::string_view extensionNamedTwice = "extension named twice in VERSION";
inline constexpr std::string_view emptyHandle = "empty handle";
inline constexpr std::string_view nameCountBeyondPacket = "name count beyond the packet";
// Followed by the type byte in decimal.
inline constexpr std::string_view unknownPacketType = "unknown packet type ";
// "packet type <decimal> is not a reply".
inline constexpr std::string_view packetTypePrefix = "packet type ";
inline constexpr std::string_view notAReplySuffix = " is not a reply";
}  // namespace SFTPCodecText

class SFTPPacketReader {
public:
    // Reads from `packet`, which must outlive the reader.
    explicit SFTPPacketReader(std::span<const std::uint8_t> packet) : bytes_(packet) {}

    std::expected<std::uint8_t, SFTPSessionError> byte();
    std::expected<std::uint32_t, SFTPSessionError> u32();
    // Two uint32, the high half first.
    std::expected<std::uint64_t, SFTPSessionError> u64();
    // A string of at most `limit` bytes, as a copy.
    std::expected<SFTPBytes, SFTPSessionError> string(std::int64_t limit);
    // A string of at most `limit` bytes, as a view into the packet.
    std::expected<std::span<const std::uint8_t>, SFTPSessionError> stringView(std::int64_t limit);
    std::expected<SFTPAttributes, SFTPSessionError> attributes();

    std::size_t remaining() const { return bytes_.size() - position_; }
    // Every byte not read yet; the reader is at the end afterwards.
    std::span<const std::uint8_t> rest();

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

}  // namespace zorvik::remotefs
