#pragma once
// Builds one request packet: the type byte first, then the fields; `packet()` puts the
// length field in front.

#include "RemoteFS/SFTP/SFTPPacketType.h"
#include "RemoteFS/SFTP/SFTPValues.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace zorvik::remotefs {

class SFTPPacketWriter {
public:
    explicit SFTPPacketWriter(SFTPPacketType type) { bytes_.push_back(static_cast<std::uint8_t>(type)); }

    SFTPPacketWriter& u32(std::uint32_t value);
    // Two uint32, the high half first.
    SFTPPacketWriter& u64(std::uint64_t value);
    // The byte count as uint32, then the bytes. Text goes as its bytes, without normalisation.
    SFTPPacketWriter& string(std::span<const std::uint8_t> bytes);
    SFTPPacketWriter& string(std::string_view text);
    // The flags of the fields present, then those fields; a uid without gid and an atime
    // without mtime are left out. The client never writes extended pairs.
    SFTPPacketWriter& attributes(const SFTPAttributes& value);

    // The length field followed by the bytes.
    SFTPBytes packet() const;

private:
    SFTPBytes bytes_;
};

}  // namespace zorvik::remotefs
