#include "RemoteFS/SFTP/SFTPReply.h"

#include "FileKitCore/Text/UnicodeText.h"
#include "FileKitCore/Try.h"
#include "RemoteFS/RemoteFSLimits.h"
#include "RemoteFS/SFTP/SFTPPacketReader.h"
#include "RemoteFS/SFTP/SFTPPacketType.h"

#include <fmt/format.h>

#include <string_view>
#include <unordered_set>

namespace zorvik::remotefs {

namespace {

namespace unicode = filekitcore::unicode;
using Result = std::expected<SFTPReply, SFTPSessionError>;

std::unexpected<SFTPSessionError> violation(std::string text) {
    return std::unexpected(SFTPSessionError::protocolViolation(std::move(text)));
}

std::string_view asText(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The least one NAME entry takes: two empty strings and attribute flags.
constexpr std::uint64_t minNameEntryBytes = 12;
constexpr std::int64_t maxFilenameBytes = RemoteFSLimits::maxPathBytes;
constexpr std::int64_t maxLongnameBytes = 5120;

Result decodeVersion(SFTPPacketReader& reader) {
    SFTPVersionReply reply;
    reply.version = ZORVIK_TRY(reader.u32());
    std::unordered_set<std::string_view> seen;
    while (reader.remaining() > 0) {
        if (static_cast<std::int64_t>(reply.extensions.size()) >= RemoteFSLimits::maxVersionExtensions)
            return violation(std::string(SFTPCodecText::tooManyExtensions));
        const auto name = asText(ZORVIK_TRY(reader.stringView(RemoteFSLimits::maxExtensionNameBytes)));
        if (!unicode::isValidUTF8(name)) return violation(std::string(SFTPCodecText::notUTF8));
        const auto data = asText(ZORVIK_TRY(reader.stringView(RemoteFSLimits::maxExtensionDataBytes)));
        if (!unicode::isValidUTF8(data)) return violation(std::string(SFTPCodecText::notUTF8));
        if (!seen.insert(name).second) return violation(std::string(SFTPCodecText::extensionNamedTwice));
        reply.extensions.push_back({std::string(name), std::string(data)});
    }
    return reply;
}

Result decodeStatus(SFTPPacketReader& reader) {
    SFTPStatusReply reply;
    reply.id = ZORVIK_TRY(reader.u32());
    reply.code = ZORVIK_TRY(reader.u32());
    if (reader.remaining() > 0) {
        const auto message = ZORVIK_TRY(reader.stringView(RemoteFSLimits::maxIncomingPacketBytes));
        reply.message = unicode::withReplacementCharacters(asText(message));
    }
    return reply;
}

Result decodeHandle(SFTPPacketReader& reader) {
    SFTPHandleReply reply;
    reply.id = ZORVIK_TRY(reader.u32());
    reply.handle.bytes = ZORVIK_TRY(reader.string(RemoteFSLimits::maxHandleBytes));
    if (reply.handle.bytes.empty()) return violation(std::string(SFTPCodecText::emptyHandle));
    return reply;
}

Result decodeData(SFTPPacketReader& reader) {
    SFTPDataReply reply;
    reply.id = ZORVIK_TRY(reader.u32());
    reply.data = ZORVIK_TRY(reader.string(RemoteFSLimits::maxIncomingPacketBytes));
    return reply;
}

Result decodeName(SFTPPacketReader& reader) {
    SFTPNameReply reply;
    reply.id = ZORVIK_TRY(reader.u32());
    const std::uint32_t count = ZORVIK_TRY(reader.u32());
    if (count > static_cast<std::uint64_t>(RemoteFSLimits::maxEntriesPerListing) ||
        count > reader.remaining() / minNameEntryBytes)
        return violation(std::string(SFTPCodecText::nameCountBeyondPacket));
    reply.entries.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        SFTPNameEntry entry;
        entry.filename = ZORVIK_TRY(reader.string(maxFilenameBytes));
        entry.longname = ZORVIK_TRY(reader.string(maxLongnameBytes));
        entry.attributes = ZORVIK_TRY(reader.attributes());
        reply.entries.push_back(std::move(entry));
    }
    return reply;
}

Result decodeAttrs(SFTPPacketReader& reader) {
    SFTPAttrsReply reply;
    reply.id = ZORVIK_TRY(reader.u32());
    reply.attributes = ZORVIK_TRY(reader.attributes());
    return reply;
}

Result decodeExtendedReply(SFTPPacketReader& reader) {
    SFTPExtendedReply reply;
    reply.id = ZORVIK_TRY(reader.u32());
    const auto rest = reader.rest();
    reply.data.assign(rest.begin(), rest.end());
    return reply;
}

}  // namespace

Result SFTPReply::decode(std::span<const std::uint8_t> packet) {
    SFTPPacketReader reader(packet);
    const std::uint8_t typeByte = ZORVIK_TRY(reader.byte());
    const auto type = packetTypeFrom(typeByte);
    if (!type) return violation(fmt::format("{}{}", SFTPCodecText::unknownPacketType, typeByte));
    switch (*type) {
        case SFTPPacketType::version: return decodeVersion(reader);
        case SFTPPacketType::status: return decodeStatus(reader);
        case SFTPPacketType::handle: return decodeHandle(reader);
        case SFTPPacketType::data: return decodeData(reader);
        case SFTPPacketType::name: return decodeName(reader);
        case SFTPPacketType::attrs: return decodeAttrs(reader);
        case SFTPPacketType::extendedReply: return decodeExtendedReply(reader);
        default:
            return violation(
                fmt::format("{}{}{}", SFTPCodecText::packetTypePrefix, typeByte, SFTPCodecText::notAReplySuffix));
    }
}

}  // namespace zorvik::remotefs
