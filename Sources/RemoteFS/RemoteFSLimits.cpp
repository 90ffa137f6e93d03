#include "RemoteFS/RemoteFSLimits.h"

#include "RemoteFS/SFTP/SFTPValues.h"

namespace zorvik::remotefs {

std::int64_t RemoteFSLimits::readChunkBytes(const SFTPServerInfo* info) {
    if (info == nullptr || !info->limits) return chunkBytes;
    return chunkBytesFor(info->limits->maxReadLength);
}

std::int64_t RemoteFSLimits::writeChunkBytes(const SFTPServerInfo* info) {
    if (info == nullptr || !info->limits) return chunkBytes;
    return chunkBytesFor(info->limits->maxWriteLength);
}

}  // namespace zorvik::remotefs
