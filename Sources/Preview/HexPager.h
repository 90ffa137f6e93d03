#pragma once
// A local file's bytes as rows of 16 for the hex preview: read on demand in pages of
// PreviewLimits::hexPageBytes, never more than `maxBytes` of the file. The pager keeps the two
// pages used last, so that a screen straddling a page boundary reads each page once. rows() is
// synchronous: call it on a worker (or where blocking is harmless); the cache is guarded by a lock,
// so one pager may serve several threads.

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::preview {

struct HexRow {
    std::int64_t offset = 0;
    std::vector<std::uint8_t> bytes;  // at most 16
    std::string ascii;                // one character per byte: 0x20…0x7E as themselves, else "."
    bool operator==(const HexRow&) const = default;

    // "%08X" of the offset.
    std::string offsetText() const;
    // "%02X" per byte, one space between bytes and two after the eighth.
    std::string bytesText() const;
};

// Why a file's bytes could not be read: the system's errno and the path.
struct HexPagerError {
    int code = 0;
    std::string path;
    std::string describe() const;
    bool operator==(const HexPagerError&) const = default;
};

class HexPager {
public:
    static constexpr std::int64_t bytesPerRow = 16;

    // Reads the file's attributes (nothing of its contents). `reportedSize` is the size the
    // listing or the server reported; above the size on disk it marks the bytes as truncated.
    static std::expected<std::shared_ptr<HexPager>, HexPagerError> open(std::string path, std::int64_t maxBytes,
                                                                        std::optional<std::int64_t> reportedSize);

    const std::string& path() const { return path_; }
    std::int64_t byteCount() const { return byteCount_; }
    bool truncated() const { return truncated_; }
    std::int64_t rowCount() const { return (byteCount_ + bytesPerRow - 1) / bytesPerRow; }
    std::int64_t pageCount() const;

    // The rows [first, first + count) clamped to 0..rowCount(); a failing page read fails the
    // whole call. Past the file's current end (it shrank) rows have fewer or no bytes.
    std::expected<std::vector<HexRow>, HexPagerError> rows(std::int64_t first, std::int64_t count) const;

    // The page holding row `row`.
    static std::int64_t pageOfRow(std::int64_t row);
    // Reads page `index` into the cache unless it is there; false with the error when it fails.
    std::expected<void, HexPagerError> loadPage(std::int64_t index) const;
    // Row `row` from a cached page, never reading; none when its page is not cached.
    std::optional<HexRow> cachedRow(std::int64_t row) const;
    // Whether page `index` is cached now.
    bool hasPage(std::int64_t index) const;
    // Page reads that reached the file so far.
    std::int64_t pageReads() const;
    // Bytes held by the cache now.
    std::int64_t cachedBytes() const;

    HexPager(std::string path, std::int64_t byteCount, bool truncated);

private:
    struct Page {
        std::int64_t index = -1;
        std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    };
    std::expected<std::shared_ptr<const std::vector<std::uint8_t>>, HexPagerError> page(std::int64_t index) const;
    static HexRow rowFrom(const std::vector<std::uint8_t>& page, std::int64_t pageIndex, std::int64_t row);

    std::string path_;
    std::int64_t byteCount_ = 0;
    bool truncated_ = false;
    mutable std::mutex mutex_;
    // The most recently used page first.
    mutable Page cache_[2];
    mutable std::int64_t reads_ = 0;
};

}  // namespace zorvik::preview
