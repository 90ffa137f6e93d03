#include "RemoteFS/SFTP/SFTPPacketReader.h"

#include "FileKitCore/Try.h"
#include "RemoteFS/RemoteFSLimits.h"

#include <string>

namespace zorvik::remotefs {

namespace {

std::unexpected<SFTPSessionError> violation(std::string_view text) {
    return std::unexpected(SFTPSessionError::protocolViolation(std::string(text)));
}

constexpr std::uint32_t sizeFlag = 0x00000001;
constexpr std::uint32_t uidGidFlag = 0x00000002;
constexpr std::uint32_t permissionsFlag = 0x00000004;
constexpr std::uint32_t timesFlag = 0x00000008;
constexpr std::uint32_t extendedFlag = 0x80000000;
constexpr std::uint32_t unknownFlags = 0x7FFFFFF0;
// The least an extended attribute pair takes: two empty strings.
constexpr std::uint64_t minAttrExtensionBytes = 8;

}  // namespace

std::expected<std::uint8_t, SFTPSessionError> SFTPPacketReader::byte() {
    if (remaining() < 1) return violation(SFTPCodecText::endsInsideByte);
    return bytes_[position_++];
}

std::expected<std::uint32_t, SFTPSessionError> SFTPPacketReader::u32() {
    if (remaining() < 4) return violation(SFTPCodecText::endsInsideUInt32);
    const auto* p = bytes_.data() + position_;
    position_ += 4;
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

std::expected<std::uint64_t, SFTPSessionError> SFTPPacketReader::u64() {
    const std::uint64_t high = ZORVIK_TRY(u32());
    const std::uint64_t low = ZORVIK_TRY(u32());
    return (high << 32) | low;
}

std::expected<std::span<const std::uint8_t>, SFTPSessionError> SFTPPacketReader::stringView(std::int64_t limit) {
    const std::uint32_t length = ZORVIK_TRY(u32());
    if (length > remaining() || static_cast<std::int64_t>(length) > limit) return violation(SFTPCodecText::stringTooLong);
    auto view = bytes_.subspan(position_, length);
    position_ += length;
    return view;
}

std::expected<SFTPBytes, SFTPSessionError> SFTPPacketReader::string(std::int64_t limit) {
    auto view = ZORVIK_TRY(stringView(limit));
    return SFTPBytes(view.begin(), view.end());
}

std::expected<SFTPAttributes, SFTPSessionError> SFTPPacketReader::attributes() {
    SFTPAttributes result;
    const std::uint32_t flags = ZORVIK_TRY(u32());
    if ((flags & unknownFlags) != 0) return violation(SFTPCodecText::unknownAttributeFlags);
    if ((flags & sizeFlag) != 0) {
        const std::uint64_t size = ZORVIK_TRY(u64());
        if ((size >> 63) != 0) return violation(SFTPCodecText::sizeBeyondInt64);
        result.size = size;
    }
    if ((flags & uidGidFlag) != 0) {
        result.uid = ZORVIK_TRY(u32());
        result.gid = ZORVIK_TRY(u32());
    }
    if ((flags & permissionsFlag) != 0) result.permissions = ZORVIK_TRY(u32());
    if ((flags & timesFlag) != 0) {
        result.atime = ZORVIK_TRY(u32());
        result.mtime = ZORVIK_TRY(u32());
    }
    if ((flags & extendedFlag) != 0) {
        const std::uint32_t count = ZORVIK_TRY(u32());
        if (count > static_cast<std::uint64_t>(RemoteFSLimits::maxAttrExtensions) ||
            remaining() / minAttrExtensionBytes < count)
            return violation(SFTPCodecText::attributeExtensionsBeyondBound);
        for (std::uint32_t i = 0; i < count; ++i) {
            ZORVIK_TRY(stringView(RemoteFSLimits::maxExtensionNameBytes));
            ZORVIK_TRY(stringView(RemoteFSLimits::maxExtensionDataBytes));
        }
    }
    return result;
}

std::span<const std::uint8_t> SFTPPacketReader::rest() {
    auto view = bytes_.subspan(position_);
    position_ = bytes_.size();
    return view;
}

}  // namespace zorvik::remotefs
