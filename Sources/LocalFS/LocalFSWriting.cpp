// Writing a new temporary file from a stream of blocks.

#include "FileKitCore/TransferPump.h"
#include "LocalFS/LocalFS.h"
#include "LocalFS/WriteSupport.h"
#include "Platform/Log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zorvik::localfs {

using namespace filekitcore;

namespace {

// Writes the whole block, continuing short writes and retrying interrupted ones.
FSResult<void> writeAll(const Block& block, int fd, const FSPath& reportedAs) {
    std::size_t done = 0;
    while (done < block.size()) {
        ssize_t n = ::write(fd, block.data() + done, block.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n == 0) {
            return std::unexpected(WriteError::posix(EIO, reportedAs));
        } else if (errno != EINTR) {
            return std::unexpected(WriteError::posix(errno, reportedAs));
        }
    }
    return {};
}

}  // namespace

FSResult<void> LocalFS::writeContents(BlockStream source, const FSPath& toTemp, std::int64_t expectedBytes,
                                      const TransferAttributes& attributes, const ProgressCallback& progress) {
    auto location = locate(toTemp);
    if (!location) return std::unexpected(WriteError::posix(EINVAL, toTemp));
    UniqueFD file;
    {
        auto folder = openFolder(location->parentPOSIX);
        if (!folder) return std::unexpected(WriteError::posix(folder.error(), toTemp));
        int fd = ::openat(folder->get(), location->name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0600);
        if (fd < 0) return std::unexpected(WriteError::posix(errno, toTemp));
        file.reset(fd);
    }

    auto pumped = TransferPump::run(std::move(source), toTemp, expectedBytes, *clock, progress,
                                    [&](const Block& block) { return writeAll(block, file.get(), toTemp); });
    if (!pumped) return std::unexpected(pumped.error());  // the partial file stays the caller's

    if (::fchmod(file.get(), attributes.permissions & 0777) != 0) {
        log().notice("Rechte nicht gesetzt: {} errno={}", platform::Private(toTemp.posix()), errno);
    }
    const struct timespec times[2] = {{attributes.modified.seconds, attributes.modified.nanoseconds},
                                      {attributes.modified.seconds, attributes.modified.nanoseconds}};
    if (::futimens(file.get(), times) != 0) {
        log().notice("Zeit nicht gesetzt: {} errno={}", platform::Private(toTemp.posix()), errno);
    }
    if (int err = closeReporting(file)) return std::unexpected(WriteError::posix(err, toTemp));
    return {};
}

}  // namespace zorvik::localfs
