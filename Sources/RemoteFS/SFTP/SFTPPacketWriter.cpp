#include "RemoteFS/SFTP/SFTPPacketWriter.h"

namespace zorvik::remotefs {

namespace {

void appendU32(SFTPBytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

}  // namespace

SFTPPacketWriter& SFTPPacketWriter::u32(std::uint32_t value) {
    appendU32(bytes_, value);
    return *this;
}

SFTPPacketWriter& SFTPPacketWriter::u64(std::uint64_t value) {
    appendU32(bytes_, static_cast<std::uint32_t>(value >> 32));
    appendU32(bytes_, static_cast<std::uint32_t>(value));
    return *this;
}

SFTPPacketWriter& SFTPPacketWriter::string(std::span<const std::uint8_t> bytes) {
    appendU32(bytes_, static_cast<std::uint32_t>(bytes.size()));
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

SFTPPacketWriter& SFTPPacketWriter::string(std::string_view text) {
    return string(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

SFTPPacketWriter& SFTPPacketWriter::attributes(const SFTPAttributes& value) {
    const bool ids = value.uid && value.gid;
    const bool times = value.atime && value.mtime;
    std::uint32_t flags = 0;
    if (value.size) flags |= 0x1;
    if (ids) flags |= 0x2;
    if (value.permissions) flags |= 0x4;
    if (times) flags |= 0x8;
    appendU32(bytes_, flags);
    if (value.size) u64(*value.size);
    if (ids) {
        appendU32(bytes_, *value.uid);
        appendU32(bytes_, *value.gid);
    }
    if (value.permissions) appendU32(bytes_, *value.permissions);
    if (times) {
        appendU32(bytes_, *value.atime);
        appendU32(bytes_, *value.mtime);
    }
    return *this;
}

SFTPBytes SFTPPacketWriter::packet() const {
    SFTPBytes out;
    out.reserve(4 + bytes_.size());
    appendU32(out, static_cast<std::uint32_t>(bytes_.size()));
    out.insert(out.end(), bytes_.begin(), bytes_.end());
    return out;
}

}  // namespace zorvik::remotefs
