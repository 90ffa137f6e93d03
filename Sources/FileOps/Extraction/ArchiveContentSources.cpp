#include "FileOps/Extraction/ArchiveContentSources.h"

#include "ArchiveFS/Library/ArchivePassReader.h"
#include "FileKitCore/Operations/Writing.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zorvik::fileops {

using filekitcore::AnyError;

std::expected<std::size_t, AnyError> PassReaderSource::read(std::span<std::uint8_t> buffer) {
    auto n = reader_.read(buffer);
    if (!n) return std::unexpected(AnyError(n.error()));
    return *n;
}

std::expected<void, AnyError> PassReaderSource::verifyUnchanged() {
    auto ok = reader_.verifyUnchanged();
    if (!ok) return std::unexpected(AnyError(ok.error()));
    return {};
}

StashedContent::~StashedContent() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

std::expected<int, AnyError> StashedContent::open(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::unexpected(filekitcore::WriteError::posix(errno, filekitcore::FSPath::local(file.string())));
    return fd;
}

std::expected<std::size_t, AnyError> StashedContent::read(std::span<std::uint8_t> buffer) {
    while (true) {
        const ssize_t n = ::read(descriptor_, buffer.data(), buffer.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EINTR) continue;
        return std::unexpected(filekitcore::ReadError::posix(errno, filekitcore::FSPath()));
    }
}

}  // namespace zorvik::fileops
