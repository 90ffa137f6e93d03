#include "ArchiveFS/Library/ZipCentralDirectory.h"

#include "FileKitCore/Text/UnicodeText.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>

namespace zorvik::archivefs {

namespace {

constexpr std::uint32_t eocdSignature = 0x06054b50;
constexpr std::uint32_t locatorSignature = 0x07064b50;
constexpr std::uint32_t zip64RecordSignature = 0x06064b50;
constexpr std::uint32_t fileHeaderSignature = 0x02014b50;
constexpr std::size_t eocdSize = 22;
constexpr std::size_t maxTail = eocdSize + 65'535;
constexpr std::size_t fileHeaderSize = 46;

std::uint16_t u16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      static_cast<unsigned char>(b[at + 1]) << 8);
}

std::uint32_t u32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(u16(b, at)) | static_cast<std::uint32_t>(u16(b, at + 2)) << 16;
}

std::uint64_t u64(std::string_view b, std::size_t at) {
    return static_cast<std::uint64_t>(u32(b, at)) | static_cast<std::uint64_t>(u32(b, at + 4)) << 32;
}

// Exactly count bytes at offset, or none.
std::optional<std::string> readExactly(int fd, std::int64_t offset, std::size_t count) {
    std::string out(count, '\0');
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::pread(fd, out.data() + done, count - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        done += static_cast<std::size_t>(n);
    }
    return out;
}

std::optional<std::size_t> findEOCD(std::string_view tail) {
    if (tail.size() < eocdSize) return std::nullopt;
    for (std::size_t pos = tail.size() - eocdSize + 1; pos-- > 0;) {
        if (u32(tail, pos) != eocdSignature) continue;
        if (pos + eocdSize + u16(tail, pos + 20) <= tail.size()) return pos;
    }
    return std::nullopt;
}

std::string replacingBackslashes(std::string_view bytes) {
    std::string out(bytes);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

}  // namespace

std::uint32_t ZipCentralDirectory::crc32(std::string_view bytes) {
    uLong crc = ::crc32(0L, Z_NULL, 0);
    // zlib takes 32-bit lengths: feed it in pieces.
    while (!bytes.empty()) {
        const std::size_t piece = std::min<std::size_t>(bytes.size(), 1u << 30);
        crc = ::crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(piece));
        bytes.remove_prefix(piece);
    }
    return static_cast<std::uint32_t>(crc);
}

std::optional<ZipCentralDirectory> ZipCentralDirectory::load(int fd, std::int64_t maxEntries) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < static_cast<off_t>(eocdSize)) return std::nullopt;
    const std::int64_t fileSize = st.st_size;

    const std::size_t tailLength = static_cast<std::size_t>(std::min<std::int64_t>(fileSize, maxTail));
    auto tail = readExactly(fd, fileSize - static_cast<std::int64_t>(tailLength), tailLength);
    if (!tail) return std::nullopt;
    auto eocd = findEOCD(*tail);
    if (!eocd) return std::nullopt;
    const std::int64_t eocdFileOffset = fileSize - static_cast<std::int64_t>(tailLength) + static_cast<std::int64_t>(*eocd);

    std::int64_t totalEntries = u16(*tail, *eocd + 10);
    std::int64_t directorySize = u32(*tail, *eocd + 12);
    std::int64_t directoryOffset = u32(*tail, *eocd + 16);
    if (directoryOffset == 0xFFFFFFFF || directorySize == 0xFFFFFFFF || totalEntries == 0xFFFF) {
        if (eocdFileOffset < 20) return std::nullopt;
        auto locator = readExactly(fd, eocdFileOffset - 20, 20);
        if (!locator || u32(*locator, 0) != locatorSignature) return std::nullopt;
        const std::uint64_t recordOffset = u64(*locator, 8);
        if (recordOffset > static_cast<std::uint64_t>(INT64_MAX) || fileSize < 56 ||
            static_cast<std::int64_t>(recordOffset) > fileSize - 56)
            return std::nullopt;
        auto record = readExactly(fd, static_cast<std::int64_t>(recordOffset), 56);
        if (!record || u32(*record, 0) != zip64RecordSignature) return std::nullopt;
        const std::uint64_t entries = u64(*record, 32), size = u64(*record, 40), offset = u64(*record, 48);
        if (entries > static_cast<std::uint64_t>(INT64_MAX) || size > static_cast<std::uint64_t>(INT64_MAX) ||
            offset > static_cast<std::uint64_t>(INT64_MAX))
            return std::nullopt;
        totalEntries = static_cast<std::int64_t>(entries);
        directorySize = static_cast<std::int64_t>(size);
        directoryOffset = static_cast<std::int64_t>(offset);
    }
    if (directorySize <= 0 || directorySize > maxDirectoryBytes) return std::nullopt;
    if (directoryOffset < 0 || directoryOffset > fileSize - directorySize) return std::nullopt;
    auto bytes = readExactly(fd, directoryOffset, static_cast<std::size_t>(directorySize));
    if (!bytes) return std::nullopt;

    ZipCentralDirectory directory;
    directory.bytes_ = std::move(*bytes);
    const std::string_view b = directory.bytes_;
    const std::int64_t cap = std::max<std::int64_t>(maxEntries, 0);
    directory.records_.reserve(static_cast<std::size_t>(std::min<std::int64_t>(std::max<std::int64_t>(totalEntries, 0), cap + 1)));

    std::size_t pos = 0;
    while (static_cast<std::int64_t>(directory.records_.size()) <= cap) {
        if (b.size() - pos < fileHeaderSize) break;
        if (u32(b, pos) != fileHeaderSignature) break;
        const std::size_t n = u16(b, pos + 28), m = u16(b, pos + 30), k = u16(b, pos + 32);
        if (b.size() - pos < fileHeaderSize + n + m + k) break;
        Record r;
        r.hostOS = static_cast<std::uint8_t>(u16(b, pos + 4) >> 8);
        r.flags = u16(b, pos + 8);
        r.method = u16(b, pos + 10);
        const std::uint32_t compressed = u32(b, pos + 20);
        r.uncompressedIs32BitMax = u32(b, pos + 24) == 0xFFFFFFFF;
        r.nameRange = {pos + fileHeaderSize, n};
        r.extraRange = {pos + fileHeaderSize + n, m};
        r.compressedSize = compressed;
        if (compressed == 0xFFFFFFFF) {
            if (auto size = directory.zip64CompressedSize(r)) r.compressedSize = *size;
        }
        directory.records_.push_back(r);
        pos += fileHeaderSize + n + m + k;
    }
    return directory;
}

std::optional<ZipCentralDirectory::Field> ZipCentralDirectory::findExtraIn(std::string_view b, Range range,
                                                                         std::uint16_t id) {
    std::size_t pos = range.offset;
    const std::size_t end = range.offset + range.length;
    while (end - pos >= 4) {
        const std::uint16_t fieldID = u16(b, pos);
        const std::size_t size = u16(b, pos + 2);
        if (end - pos - 4 < size) return std::nullopt;  // a broken field hides everything after it
        if (fieldID == id) return Field{pos + 4, size};
        pos += 4 + size;
    }
    return std::nullopt;
}

std::optional<ZipCentralDirectory::Field> ZipCentralDirectory::findExtra(std::size_t index, std::uint16_t id) const {
    return findExtraIn(bytes_, records_[index].extraRange, id);
}

std::optional<std::int64_t> ZipCentralDirectory::zip64CompressedSize(const Record& record) const {
    auto field = findExtraIn(bytes_, record.extraRange, 0x0001);
    if (!field) return std::nullopt;
    // The uncompressed size comes first when the header's is 0xFFFFFFFF as well.
    const std::size_t at = record.uncompressedIs32BitMax ? 8 : 0;
    if (field->size < at + 8) return std::nullopt;
    return static_cast<std::int64_t>(u64(bytes_, field->dataOffset + at));
}

std::string_view ZipCentralDirectory::name(std::size_t index) const {
    const Range r = records_[index].nameRange;
    return std::string_view(bytes_).substr(r.offset, r.length);
}

std::optional<std::string> ZipCentralDirectory::unicodePath(std::size_t index) const {
    auto field = findExtra(index, 0x7075);
    if (!field || field->size < 5) return std::nullopt;
    const std::string_view b = bytes_;
    if (static_cast<unsigned char>(b[field->dataOffset]) != 1) return std::nullopt;
    if (u32(b, field->dataOffset + 1) != crc32(name(index))) return std::nullopt;
    std::string path(b.substr(field->dataOffset + 5, field->size - 5));
    if (!filekitcore::unicode::isValidUTF8(path)) return std::nullopt;
    return path;
}

bool ZipCentralDirectory::hasExtendedTime(std::size_t index) const { return findExtra(index, 0x5455).has_value(); }

bool ZipCentralDirectory::hasUnsupportedEncryption(std::size_t index) const {
    const Record& r = records_[index];
    if ((r.flags & 0x0001) == 0) return false;
    if ((r.flags & 0x0040) != 0) return true;
    if (r.method != 99) return false;
    auto field = findExtra(index, 0x9901);
    if (!field || field->size != 7) return true;
    const std::string_view b = bytes_;
    const std::uint16_t version = u16(b, field->dataOffset);
    const bool vendorAE = b[field->dataOffset + 2] == 'A' && b[field->dataOffset + 3] == 'E';
    const auto strength = static_cast<unsigned char>(b[field->dataOffset + 4]);
    return !((version == 1 || version == 2) && vendorAE && strength >= 1 && strength <= 3);
}

bool ZipCentralDirectory::sameBytes(std::string_view candidate, std::string_view path) {
    if (candidate == path) return true;
    const std::string slashed = replacingBackslashes(candidate);
    if (slashed == path) return true;
    if (filekitcore::unicode::isASCII(candidate)) return false;
    if (!filekitcore::unicode::isValidUTF8(slashed) || !filekitcore::unicode::isValidUTF8(path)) return false;
    // Canonical equivalence: a precomposed name matches the same name decomposed.
    return filekitcore::unicode::canonicallyEqual(slashed, path);
}

std::optional<std::size_t> ZipCentralDirectory::match(std::string_view path, std::size_t from) const {
    const std::size_t end = std::min(records_.size(), from > records_.size() ? from : from + matchWindow);
    for (std::size_t i = from; i < end; ++i) {
        if (sameBytes(name(i), path)) return i;
        if (auto unicode = unicodePath(i); unicode && sameBytes(*unicode, path)) return i;
    }
    return std::nullopt;
}

}  // namespace zorvik::archivefs
