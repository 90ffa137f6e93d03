#include "RemoteFS/SFTP/SFTPPacketAssembler.h"

#include "RemoteFS/RemoteFSLimits.h"
#include "RemoteFS/SFTP/SFTPPacketReader.h"

#include <algorithm>
#include <string>

namespace zorvik::remotefs {

void SFTPPacketAssembler::notePeak() {
    peakBufferedBytes_ = std::max(peakBufferedBytes_, static_cast<std::int64_t>(headerCount_ + body_.size()));
}

std::expected<std::vector<SFTPBytes>, SFTPSessionError> SFTPPacketAssembler::append(
    std::span<const std::uint8_t> chunk) {
    std::vector<SFTPBytes> packets;
    std::size_t at = 0;
    while (at < chunk.size()) {
        if (headerCount_ < header_.size()) {
            header_[headerCount_++] = chunk[at++];
            notePeak();
            if (headerCount_ < header_.size()) continue;
            const std::int64_t length = (std::int64_t{header_[0]} << 24) | (std::int64_t{header_[1]} << 16) |
                                        (std::int64_t{header_[2]} << 8) | std::int64_t{header_[3]};
            if (length < RemoteFSLimits::minIncomingPacketBytes || length > RemoteFSLimits::maxIncomingPacketBytes)
                return std::unexpected(
                    SFTPSessionError::protocolViolation(std::string(SFTPCodecText::lengthOutOfBounds)));
            expected_ = length;
            body_.reserve(static_cast<std::size_t>(length));
            continue;
        }
        const std::size_t wanted = static_cast<std::size_t>(expected_) - body_.size();
        const std::size_t taken = std::min(wanted, chunk.size() - at);
        body_.insert(body_.end(), chunk.begin() + static_cast<std::ptrdiff_t>(at),
                     chunk.begin() + static_cast<std::ptrdiff_t>(at + taken));
        at += taken;
        notePeak();
        if (body_.size() == static_cast<std::size_t>(expected_)) {
            packets.push_back(std::move(body_));
            body_ = {};
            headerCount_ = 0;
            expected_ = 0;
        }
    }
    return packets;
}

}  // namespace zorvik::remotefs
