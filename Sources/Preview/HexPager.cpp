#include "Preview/HexPager.h"

#include "Preview/PreviewLimits.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace zorvik::preview {

namespace {

constexpr std::int64_t pageBytes = PreviewLimits::hexPageBytes;

constexpr char hexDigits[] = "0123456789ABCDEF";

char asciiOf(std::uint8_t b) { return b >= 0x20 && b <= 0x7E ? static_cast<char>(b) : '.'; }

}  // namespace

std::string HexRow::offsetText() const { return fmt::format("{:08X}", offset); }

std::string HexRow::bytesText() const {
    std::string out;
    out.reserve(bytes.size() * 3 + 1);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) out += i == 8 ? "  " : " ";
        out += hexDigits[bytes[i] >> 4];
        out += hexDigits[bytes[i] & 0x0F];
    }
    return out;
}

std::string HexPagerError::describe() const { return fmt::format("{} ({})", std::strerror(code), code); }

HexPager::HexPager(std::string path, std::int64_t byteCount, bool truncated)
    : path_(std::move(path)), byteCount_(byteCount), truncated_(truncated) {}

std::expected<std::shared_ptr<HexPager>, HexPagerError> HexPager::open(std::string path, std::int64_t maxBytes,
                                                                       std::optional<std::int64_t> reportedSize) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(HexPagerError{errno, std::move(path)});
    const std::int64_t size = S_ISREG(st.st_mode) ? static_cast<std::int64_t>(st.st_size) : 0;
    const std::int64_t count = std::max<std::int64_t>(0, std::min(maxBytes, size));
    const bool truncated = count < size || (reportedSize && count < std::max(size, *reportedSize));
    return std::make_shared<HexPager>(std::move(path), count, truncated);
}

std::int64_t HexPager::pageCount() const { return (byteCount_ + pageBytes - 1) / pageBytes; }

std::int64_t HexPager::pageOfRow(std::int64_t row) { return row * bytesPerRow / pageBytes; }

std::expected<std::shared_ptr<const std::vector<std::uint8_t>>, HexPagerError> HexPager::page(std::int64_t index) const {
    {
        std::lock_guard lock(mutex_);
        for (int i = 0; i < 2; ++i) {
            if (cache_[i].index == index && cache_[i].bytes) {
                if (i == 1) std::swap(cache_[0], cache_[1]);
                return cache_[0].bytes;
            }
        }
    }
    const std::int64_t start = index * pageBytes;
    const std::int64_t length = std::clamp<std::int64_t>(byteCount_ - start, 0, pageBytes);
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(length));
    // Non-blocking open: a FIFO or device put in the file's place must not hang the reader.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::unexpected(HexPagerError{errno, path_});
    std::size_t got = 0;
    while (got < bytes->size()) {
        const ssize_t n = ::pread(fd, bytes->data() + got, bytes->size() - got, static_cast<off_t>(start) + static_cast<off_t>(got));
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return std::unexpected(HexPagerError{err, path_});
        }
        if (n == 0) break;  // the file is shorter now
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes->resize(got);
    std::lock_guard lock(mutex_);
    ++reads_;
    cache_[1] = std::move(cache_[0]);
    cache_[0] = Page{index, std::move(bytes)};
    return cache_[0].bytes;
}

std::expected<void, HexPagerError> HexPager::loadPage(std::int64_t index) const {
    auto got = page(index);
    if (!got) return std::unexpected(std::move(got.error()));
    return {};
}

bool HexPager::hasPage(std::int64_t index) const {
    std::lock_guard lock(mutex_);
    return (cache_[0].index == index && cache_[0].bytes) || (cache_[1].index == index && cache_[1].bytes);
}

HexRow HexPager::rowFrom(const std::vector<std::uint8_t>& page, std::int64_t pageIndex, std::int64_t row) {
    HexRow out;
    out.offset = row * bytesPerRow;
    const auto position = static_cast<std::size_t>(out.offset - pageIndex * pageBytes);
    if (position < page.size()) {
        const std::size_t n = std::min<std::size_t>(bytesPerRow, page.size() - position);
        out.bytes.assign(page.begin() + static_cast<std::ptrdiff_t>(position),
                         page.begin() + static_cast<std::ptrdiff_t>(position + n));
        out.ascii.resize(n);
        for (std::size_t i = 0; i < n; ++i) out.ascii[i] = asciiOf(out.bytes[i]);
    }
    return out;
}

std::optional<HexRow> HexPager::cachedRow(std::int64_t row) const {
    if (row < 0 || row >= rowCount()) return std::nullopt;
    const std::int64_t index = pageOfRow(row);
    std::lock_guard lock(mutex_);
    for (const Page& p : cache_)
        if (p.index == index && p.bytes) return rowFrom(*p.bytes, index, row);
    return std::nullopt;
}

std::int64_t HexPager::pageReads() const {
    std::lock_guard lock(mutex_);
    return reads_;
}

std::int64_t HexPager::cachedBytes() const {
    std::lock_guard lock(mutex_);
    std::int64_t total = 0;
    for (const Page& p : cache_)
        if (p.bytes) total += static_cast<std::int64_t>(p.bytes->capacity());
    return total;
}

std::expected<std::vector<HexRow>, HexPagerError> HexPager::rows(std::int64_t first, std::int64_t count) const {
    const std::int64_t from = std::clamp<std::int64_t>(first, 0, rowCount());
    const std::int64_t to = std::clamp<std::int64_t>(count > 0 ? first + count : first, from, rowCount());
    std::vector<HexRow> out;
    if (from >= to) return out;
    out.reserve(static_cast<std::size_t>(to - from));
    std::int64_t held = -1;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    for (std::int64_t r = from; r < to; ++r) {
        const std::int64_t offset = r * bytesPerRow;
        const std::int64_t index = offset / pageBytes;
        if (index != held) {
            auto got = page(index);
            if (!got) return std::unexpected(std::move(got.error()));
            bytes = std::move(*got);
            held = index;
        }
        HexRow row = rowFrom(*bytes, index, r);
        out.push_back(std::move(row));
    }
    return out;
}

}  // namespace zorvik::preview
