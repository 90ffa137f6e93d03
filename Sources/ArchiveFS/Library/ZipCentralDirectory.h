#pragma once
// The ZIP central directory of an archive file, read by hand: the facts libarchive does not
// hand out (raw name bytes, flags, host system, Unicode path, extended time, AES details).
// Hostile bytes yield no directory, or fewer records, never a wrong read.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::archivefs {

class ZipCentralDirectory {
public:
    static constexpr std::int64_t maxDirectoryBytes = 536'870'912;  // 512 MiB
    static constexpr std::size_t matchWindow = 64;

    struct Range {
        std::size_t offset = 0;
        std::size_t length = 0;
        bool operator==(const Range&) const = default;
    };

    struct Record {
        Range nameRange;
        std::uint16_t flags = 0;     // bit 0 encrypted, bit 6 strong encryption, bit 11 UTF-8 names
        std::uint16_t method = 0;    // 99: AES
        std::uint8_t hostOS = 0;     // high byte of version made by
        std::int64_t compressedSize = 0;
        Range extraRange;
        bool uncompressedIs32BitMax = false;  // shifts the ZIP64 field
    };

    // Read with positioned reads; the descriptor's offset does not move. At most maxEntries + 1
    // records are kept, so a caller can tell that the limit was passed. None when the structure
    // cannot be found.
    static std::optional<ZipCentralDirectory> load(int fileDescriptor, std::int64_t maxEntries);

    const std::vector<Record>& records() const { return records_; }
    const std::string& bytes() const { return bytes_; }

    // The accessors take an index returned by match().
    std::string_view name(std::size_t index) const;
    std::optional<std::string> unicodePath(std::size_t index) const;
    bool hasExtendedTime(std::size_t index) const;
    bool hasUnsupportedEncryption(std::size_t index) const;

    // The record of the entry whose path libarchive reported, in a window of 64 records from `from`.
    std::optional<std::size_t> match(std::string_view path, std::size_t from) const;

    static bool sameBytes(std::string_view candidate, std::string_view path);
    static std::uint32_t crc32(std::string_view bytes);

private:
    struct Field {
        std::size_t dataOffset;  // into bytes_
        std::size_t size;
    };
    static std::optional<Field> findExtraIn(std::string_view bytes, Range range, std::uint16_t id);
    // The first extra field with the id, or none (also when a broken field ends the walk first).
    std::optional<Field> findExtra(std::size_t index, std::uint16_t id) const;
    std::optional<std::int64_t> zip64CompressedSize(const Record& record) const;

    std::string bytes_;
    std::vector<Record> records_;
};

}  // namespace zorvik::archivefs
