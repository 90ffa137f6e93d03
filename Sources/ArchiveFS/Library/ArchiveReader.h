#pragma once
// The one place that reads an archive through libarchive: one pass from the first header to the
// last over a descriptor its caller opened and keeps open. Formats, filters and passphrases are
// set up at construction; headers become ArchiveRawEntry values; failures become ArchiveError.

#include "ArchiveFS/Library/ArchiveError.h"
#include "ArchiveFS/Library/ArchiveFormat.h"
#include "ArchiveFS/Library/ArchiveLimits.h"
#include "ArchiveFS/Passphrases/ArchivePassphrase.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct archive;
struct archive_entry;

namespace zorvik::archivefs {

class ZipCentralDirectory;

enum class ArchiveEntryKind : std::uint8_t { file, directory, symlink, hardlink, device, fifo, socket };

struct ArchiveRawEntry {
    std::string pathBytes;                     // the central record's name bytes for a matched ZIP entry
    bool zipUTF8Flag = false;                  // bit 11 of the central record's flags
    bool zipFlagUnknown = false;               // a ZIP entry without central record
    std::optional<std::string> zipUnicodePath; // valid Unicode path extra field
    std::optional<std::uint8_t> hostOS;
    ArchiveEntryKind kind = ArchiveEntryKind::file;
    std::optional<std::int64_t> declaredSize;
    std::optional<std::int64_t> compressedSize;
    std::optional<std::chrono::system_clock::time_point> mtime;
    std::uint16_t mode = 0;                    // the low 12 bits of the mode
    std::optional<std::string> symlinkTarget;  // only for `symlink`
    std::optional<std::string> hardlinkTarget;
    bool isEncrypted = false;
    std::optional<bool> zipHasTimeField;

    bool operator==(const ArchiveRawEntry&) const = default;
};

class ArchiveReader {
public:
    static constexpr std::size_t blockSize = 65536;
    static constexpr const char* zipOption = "zip:!mac-ext";
    static constexpr const char* tarOption = "tar:!mac-ext";

    // Stands before the first header. Without a format, zip, 7z and tar are detected; raw is
    // enabled only when asked for. The descriptor stays the caller's.
    static std::expected<std::unique_ptr<ArchiveReader>, ArchiveError> open(
        int fileDescriptor, std::optional<ArchiveFormat> format,
        const std::vector<ArchivePassphraseRef>& passphrases = {},
        std::optional<ArchiveLimits> limits = std::nullopt);

    // Reads ZIP archives only (behind any of the filters), from the first local header on,
    // without the library's own pass over the whole central directory first: for telling a ZIP
    // archive from its first header at the same cost for every size of archive.
    static std::expected<std::unique_ptr<ArchiveReader>, ArchiveError> openForDetection(int fileDescriptor);

    ~ArchiveReader();
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    // The next header, or none at the end. Unread data of the previous entry is skipped.
    std::expected<std::optional<ArchiveRawEntry>, ArchiveError> nextEntry();
    // The current entry's data into the front of the buffer; 0 at its end.
    std::expected<std::size_t, ArchiveError> readBlock(std::span<std::uint8_t> buffer);

    // Meaningful after the first header.
    std::optional<ArchiveFormat> format() const;
    ArchiveFilter filter() const;
    bool isSolid() const;
    bool isEncryptedEntry() const { return currentEncrypted_; }
    // A ZIP header met so far had no record of its own in the archive's central directory.
    bool metUnrecordedZipEntry() const { return unrecordedZipEntry_; }

    std::int64_t bytesConsumed() const;
    std::optional<std::int64_t> totalBytes() const;  // the file's current size, for a regular file
    std::int64_t fileBytesRead() const { return *readCounter_; }

    enum class Fallback { notAnArchive, corrupt };
    // libarchive's current error as an ArchiveError.
    static ArchiveError error(struct archive* handle, Fallback fallback);
    static ArchiveError classify(const char* text, Fallback fallback);

private:
    static std::expected<std::unique_ptr<ArchiveReader>, ArchiveError> openWith(
        int fileDescriptor, std::optional<ArchiveFormat> format,
        const std::vector<ArchivePassphraseRef>& passphrases, std::optional<ArchiveLimits> limits,
        bool streamedZip);
    ArchiveReader(struct archive* handle, std::optional<ArchiveFormat> format, int fd, ArchiveLimits limits,
                  std::unique_ptr<std::int64_t> counter);
    ArchiveRawEntry makeEntry(struct archive_entry* entry);

    struct archive* handle_;
    std::optional<ArchiveFormat> requestedFormat_;
    std::unique_ptr<ZipCentralDirectory> central_;
    bool centralLoaded_ = false;
    std::size_t centralCursor_ = 0;
    int fileDescriptor_;
    bool currentEncrypted_ = false;
    bool currentEncryptionUnsupported_ = false;
    bool unrecordedZipEntry_ = false;
    ArchiveLimits limits_;
    std::unique_ptr<std::int64_t> readCounter_;
};

}  // namespace zorvik::archivefs
