#include "Platform/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace zorvik::platform {

std::expected<std::optional<std::string>, WholeFileError> readWholeRegularFile(const std::filesystem::path& file) {
    return readWholeRegularFile(file, WholeFileLimits{});
}

std::expected<std::optional<std::string>, WholeFileError> readWholeRegularFile(const std::filesystem::path& file,
                                                                               const WholeFileLimits& limits) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (limits.followLinks ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        if (errno == ENOENT) return std::optional<std::string>();
        return std::unexpected(WholeFileError{WholeFileError::Kind::system, errno, false});
    }
    auto fail = [fd](WholeFileError error) {
        ::close(fd);
        return std::unexpected(error);
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(WholeFileError{WholeFileError::Kind::system, errno, false});
    if (!S_ISREG(st.st_mode)) return fail(WholeFileError{WholeFileError::Kind::notRegularFile, 0, S_ISDIR(st.st_mode)});
    const WholeFileError tooLarge{WholeFileError::Kind::tooLarge, EFBIG, false};
    if (limits.maxBytes && static_cast<std::uint64_t>(st.st_size) > *limits.maxBytes) return fail(tooLarge);

    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    std::string buffer(std::max<std::size_t>(limits.chunkBytes, 1), '\0');
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(WholeFileError{WholeFileError::Kind::system, errno, false});
        }
        bytes.append(buffer.data(), static_cast<std::size_t>(n));
        if (limits.maxBytes && bytes.size() > *limits.maxBytes) return fail(tooLarge);  // grew while being read
    }
    ::close(fd);
    return std::optional<std::string>(std::move(bytes));
}

}  // namespace zorvik::platform
