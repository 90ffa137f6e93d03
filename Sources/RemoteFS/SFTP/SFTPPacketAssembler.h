#pragma once
// Cuts the byte stream from the server into packets. Holds at most one packet and its
// length field: a length outside the accepted bounds is refused at its fourth byte.

#include "RemoteFS/SFTP/SFTPValues.h"

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

namespace zorvik::remotefs {

class SFTPPacketAssembler {
public:
    // The packets this chunk completes, each without its length field, in arrival order.
    // A packet still incomplete stays buffered for the next chunk. After a failure the
    // assembler keeps its state; it is not meant to be used again.
    std::expected<std::vector<SFTPBytes>, SFTPSessionError> append(std::span<const std::uint8_t> chunk);

    // The largest number of header and body bytes held at once.
    std::int64_t peakBufferedBytes() const { return peakBufferedBytes_; }

private:
    void notePeak();

    std::array<std::uint8_t, 4> header_{};
    std::size_t headerCount_ = 0;
    SFTPBytes body_;
    std::int64_t expected_ = 0;  // the length announced by the current header; 0 while incomplete
    std::int64_t peakBufferedBytes_ = 0;
};

}  // namespace zorvik::remotefs
