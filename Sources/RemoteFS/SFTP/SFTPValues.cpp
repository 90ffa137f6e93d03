#include "RemoteFS/SFTP/SFTPValues.h"

#include "FileKitCore/Try.h"
#include "RemoteFS/SFTP/SFTPPacketReader.h"

namespace zorvik::remotefs {

std::expected<SFTPServerLimits, SFTPSessionError> SFTPServerLimits::decode(std::span<const std::uint8_t> data) {
    SFTPPacketReader reader(data);
    SFTPServerLimits limits;
    limits.maxPacketLength = ZORVIK_TRY(reader.u64());
    limits.maxReadLength = ZORVIK_TRY(reader.u64());
    limits.maxWriteLength = ZORVIK_TRY(reader.u64());
    limits.maxOpenHandles = ZORVIK_TRY(reader.u64());
    return limits;
}

std::expected<SFTPStatVFS, SFTPSessionError> SFTPStatVFS::decode(std::span<const std::uint8_t> data) {
    SFTPPacketReader reader(data);
    SFTPStatVFS stats;
    for (std::uint64_t* field :
         {&stats.blockSize, &stats.fragmentSize, &stats.totalBlocks, &stats.freeBlocks, &stats.availableBlocks,
          &stats.totalFiles, &stats.freeFiles, &stats.availableFiles, &stats.fileSystemID, &stats.mountFlags,
          &stats.maxNameLength})
        *field = ZORVIK_TRY(reader.u64());
    return stats;
}

}  // namespace zorvik::remotefs
