#pragma once
// Writes a new archive (ZIP, GNU tar or pax) into a descriptor its caller owns, entry by entry.
// Copying from a descriptor and streaming compare the bytes delivered with the size declared in
// the header and fail when they differ; for entries from memory the caller vouches for the size.

#include "ArchiveFS/Library/ArchiveError.h"
#include "ArchiveFS/Library/ArchiveReader.h"
#include "ArchiveFS/Passphrases/ArchivePassphrase.h"
#include "ArchiveFS/Writing/ZipProtection.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct archive;

namespace zorvik::archivefs {

enum class ArchiveWriteFormat : std::uint8_t { zip, tar, pax };

struct ZipWriteOptions {
    ArchiveWriteFormat format = ArchiveWriteFormat::zip;
    bool compress = true;   // ZIP: deflate, else store
    bool utf8Names = true;  // ZIP: names marked as UTF-8
    bool operator==(const ZipWriteOptions&) const = default;
};

class ArchiveWriter {
public:
    using Result = std::expected<void, ArchiveError>;

    static std::expected<std::unique_ptr<ArchiveWriter>, ArchiveError> open(
        int fileDescriptor, const ZipWriteOptions& options, const std::optional<ZipProtection>& protection = {});
    ~ArchiveWriter();
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    struct RawEntry {
        std::string_view pathBytes = {};
        ArchiveEntryKind kind = ArchiveEntryKind::file;
        std::uint16_t mode = 0644;
        std::chrono::system_clock::time_point mtime = {};
        std::optional<std::int64_t> declaredSize = {};
        std::optional<std::string_view> linkTarget = {};
        std::optional<std::span<const std::uint8_t>> contents = {};
        std::vector<std::pair<std::string, std::vector<std::uint8_t>>> xattrs = {};
        std::vector<std::pair<std::int64_t, std::int64_t>> sparse = {};  // offset, length
    };
    Result addRaw(const RawEntry& entry);

    // A regular file copied from an open source with positioned reads.
    Result add(int sourceFileDescriptor, std::string_view pathBytes, std::uint16_t mode,
               std::chrono::system_clock::time_point mtime, std::int64_t size);

    Result beginStreamedFile(std::string_view pathBytes, std::uint16_t mode, std::chrono::system_clock::time_point mtime,
                             std::optional<std::int64_t> size);
    Result writeStreamed(std::span<const std::uint8_t> bytes);
    Result finishStreamedFile();

    // Closes the archive; a second call does nothing.
    Result finish();

private:
    explicit ArchiveWriter(struct archive* handle) : handle_(handle) {}
    ArchiveError libraryFailure() const;
    // Writes all bytes of the current entry's data.
    Result writeData(std::span<const std::uint8_t> bytes);

    struct archive* handle_;
    bool finished_ = false;
    std::optional<std::int64_t> streamedExpected_;
    std::int64_t streamedWritten_ = 0;
};

}  // namespace zorvik::archivefs
