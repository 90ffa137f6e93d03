#include "ArchiveFS/Writing/ArchiveWriter.h"

#include "ArchiveFS/Library/ArchiveStamp.h"
#include "CArchive/ArchiveShim.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zorvik::archivefs {

namespace {

constexpr std::size_t copyBufferSize = 65536;

mode_t fileType(ArchiveEntryKind kind) {
    switch (kind) {
    case ArchiveEntryKind::file:
    case ArchiveEntryKind::hardlink: return AE_IFREG;
    case ArchiveEntryKind::directory: return AE_IFDIR;
    case ArchiveEntryKind::symlink: return AE_IFLNK;
    case ArchiveEntryKind::device: return AE_IFCHR;
    case ArchiveEntryKind::fifo: return AE_IFIFO;
    case ArchiveEntryKind::socket: return AE_IFSOCK;
    }
    return AE_IFREG;
}

struct EntryHandle {
    archive_entry* entry = archive_entry_new();
    ~EntryHandle() {
        if (entry != nullptr) archive_entry_free(entry);
    }
};

// Path, type, permissions and time shared by every kind of entry.
void describe(archive_entry* entry, std::string_view pathBytes, mode_t type, std::uint16_t mode,
              std::chrono::system_clock::time_point mtime) {
    zorvik_archive_entry_set_pathname_bytes(entry, pathBytes.data(), pathBytes.size());
    archive_entry_set_filetype(entry, type);
    archive_entry_set_perm(entry, mode & 07777);
    if (auto stamp = ArchiveTime::timestamp(mtime)) archive_entry_set_mtime(entry, stamp->seconds, stamp->nanoseconds);
}

std::unexpected<ArchiveError> failure(ArchiveError e) { return std::unexpected(std::move(e)); }

}  // namespace

ArchiveWriter::~ArchiveWriter() {
    if (handle_ != nullptr) archive_write_free(handle_);
}

ArchiveError ArchiveWriter::libraryFailure() const {
    const char* text = archive_error_string(handle_);
    return ArchiveError::io(text != nullptr ? text : "", archive_errno(handle_));
}

std::expected<std::unique_ptr<ArchiveWriter>, ArchiveError> ArchiveWriter::open(
    int fd, const ZipWriteOptions& options, const std::optional<ZipProtection>& protection) {
    struct archive* handle = archive_write_new();
    if (handle == nullptr) return failure(ArchiveError::failed("archive_write_new"));
    std::unique_ptr<ArchiveWriter> writer(new ArchiveWriter(handle));

    switch (options.format) {
    case ArchiveWriteFormat::tar:
    case ArchiveWriteFormat::pax: {
        const int status = options.format == ArchiveWriteFormat::tar ? archive_write_set_format_gnutar(handle)
                                                                    : archive_write_set_format_pax(handle);
        // Neither tar format can be encrypted.
        if (status != ARCHIVE_OK || protection) return failure(ArchiveError::failed("Schreibformat nicht verfuegbar"));
        break;
    }
    case ArchiveWriteFormat::zip:
        if (archive_write_set_format_zip(handle) != ARCHIVE_OK)
            return failure(ArchiveError::failed("Schreibformat nicht verfuegbar"));
        if (options.compress) archive_write_zip_set_compression_deflate(handle);
        else archive_write_zip_set_compression_store(handle);
        if (options.utf8Names && zorvik_archive_write_set_format_option(handle, "zip", "hdrcharset", "UTF-8") != ARCHIVE_OK)
            return failure(ArchiveError::failed("hdrcharset"));
        if (protection) {
            const char* method = protection->encryption == ZipEncryption::aes256 ? "aes256" : "zipcrypt";
            const bool accepted =
                archive_write_set_format_option(handle, "zip", "encryption", method) == ARCHIVE_OK &&
                protection->passphrase != nullptr &&
                protection->passphrase->withTerminatedCopy(
                    [&](const char* text) { return archive_write_set_passphrase(handle, text); }) == ARCHIVE_OK;
            if (!accepted) return failure(ArchiveError::io("encryption", ENOTSUP));
        }
        break;
    }

    if (zorvik_archive_write_open_fd(handle, fd) != ARCHIVE_OK) return failure(writer->libraryFailure());
    return writer;
}

ArchiveWriter::Result ArchiveWriter::writeData(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const la_ssize_t n = archive_write_data(handle_, bytes.data(), bytes.size());
        if (n < 0) return failure(libraryFailure());
        // A writer that takes nothing would otherwise end the entry short without a word.
        if (n == 0) return failure(ArchiveError::io("archive_write_data", 0));
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

ArchiveWriter::Result ArchiveWriter::addRaw(const RawEntry& e) {
    if (handle_ == nullptr) return failure(ArchiveError::failed("closed"));
    EntryHandle h;
    if (h.entry == nullptr) return failure(ArchiveError::failed("archive_entry_new"));
    const std::int64_t size = e.declaredSize.value_or(e.contents ? static_cast<std::int64_t>(e.contents->size()) : 0);

    describe(h.entry, e.pathBytes, fileType(e.kind), e.mode, e.mtime);
    switch (e.kind) {
    case ArchiveEntryKind::file: break;
    case ArchiveEntryKind::symlink:
        if (e.linkTarget) zorvik_archive_entry_set_symlink_bytes(h.entry, e.linkTarget->data(), e.linkTarget->size());
        break;
    case ArchiveEntryKind::hardlink:
        if (e.linkTarget) zorvik_archive_entry_set_hardlink_bytes(h.entry, e.linkTarget->data(), e.linkTarget->size());
        break;
    case ArchiveEntryKind::device:
        archive_entry_set_rdevmajor(h.entry, 1);
        archive_entry_set_rdevminor(h.entry, 3);
        break;
    default: break;
    }
    archive_entry_set_size(h.entry, e.kind == ArchiveEntryKind::file ? size : 0);
    for (const auto& [name, value] : e.xattrs)
        archive_entry_xattr_add_entry(h.entry, name.c_str(), value.data(), value.size());
    for (const auto& [offset, length] : e.sparse) archive_entry_sparse_add_entry(h.entry, offset, length);

    if (zorvik_archive_write_header(handle_, h.entry) < ARCHIVE_WARN) return failure(libraryFailure());
    if (e.kind == ArchiveEntryKind::file && e.contents && !e.contents->empty()) {
        if (auto written = writeData(*e.contents); !written) return written;
    }
    if (archive_write_finish_entry(handle_) < ARCHIVE_WARN) return failure(libraryFailure());
    return {};
}

ArchiveWriter::Result ArchiveWriter::add(int source, std::string_view pathBytes, std::uint16_t mode,
                                         std::chrono::system_clock::time_point mtime, std::int64_t size) {
    if (handle_ == nullptr) return failure(ArchiveError::failed("closed"));
    struct stat st {};
    if (::fstat(source, &st) != 0) return failure(ArchiveError::io("Quelle nicht lesbar", 0));
    if (static_cast<std::int64_t>(st.st_size) != size)
        return failure(ArchiveError::lengthMismatch("Die Quelle hat sich geaendert (Groesse)"));

    {
        EntryHandle h;
        if (h.entry == nullptr) return failure(ArchiveError::failed("archive_entry_new"));
        describe(h.entry, pathBytes, AE_IFREG, mode, mtime);
        archive_entry_set_size(h.entry, size);
        if (zorvik_archive_write_header(handle_, h.entry) < ARCHIVE_WARN) return failure(libraryFailure());
    }

    std::vector<std::uint8_t> buffer(copyBufferSize);
    auto readAt = [&](std::int64_t offset, std::size_t count) -> ssize_t {
        ssize_t n;
        do {
            n = ::pread(source, buffer.data(), count, static_cast<off_t>(offset));
        } while (n < 0 && errno == EINTR);
        return n;
    };
    std::int64_t offset = 0;
    while (offset < size) {
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(size - offset, copyBufferSize));
        const ssize_t n = readAt(offset, want);
        if (n < 0) return failure(ArchiveError::io("Quelle nicht lesbar", 0));
        if (n == 0) return failure(ArchiveError::lengthMismatch("Die Quelle ist kuerzer geworden"));
        if (auto written = writeData(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)));
            !written)
            return written;
        offset += n;
    }
    const ssize_t extra = readAt(size, 1);
    if (extra < 0) return failure(ArchiveError::io("Quelle nicht lesbar", 0));
    if (extra > 0) return failure(ArchiveError::lengthMismatch("Die Quelle ist laenger geworden"));
    if (archive_write_finish_entry(handle_) < ARCHIVE_WARN) return failure(libraryFailure());
    return {};
}

ArchiveWriter::Result ArchiveWriter::beginStreamedFile(std::string_view pathBytes, std::uint16_t mode,
                                                       std::chrono::system_clock::time_point mtime,
                                                       std::optional<std::int64_t> size) {
    if (handle_ == nullptr) return failure(ArchiveError::failed("closed"));
    EntryHandle h;
    if (h.entry == nullptr) return failure(ArchiveError::failed("archive_entry_new"));
    describe(h.entry, pathBytes, AE_IFREG, mode, mtime);
    if (size) {
        archive_entry_set_size(h.entry, *size);
    } else {
        archive_entry_set_size(h.entry, 0);
        archive_entry_unset_size(h.entry);
    }
    streamedExpected_ = size;
    streamedWritten_ = 0;
    if (zorvik_archive_write_header(handle_, h.entry) < ARCHIVE_WARN) return failure(libraryFailure());
    return {};
}

ArchiveWriter::Result ArchiveWriter::writeStreamed(std::span<const std::uint8_t> bytes) {
    if (handle_ == nullptr) return failure(ArchiveError::failed("closed"));
    if (streamedExpected_ && streamedWritten_ + static_cast<std::int64_t>(bytes.size()) > *streamedExpected_)
        return failure(ArchiveError::lengthMismatch("Die Quelle ist laenger geworden"));
    if (auto written = writeData(bytes); !written) return written;
    streamedWritten_ += static_cast<std::int64_t>(bytes.size());
    return {};
}

ArchiveWriter::Result ArchiveWriter::finishStreamedFile() {
    if (handle_ == nullptr) return failure(ArchiveError::failed("closed"));
    if (streamedExpected_ && *streamedExpected_ != streamedWritten_)
        return failure(ArchiveError::lengthMismatch("Die Quelle ist kuerzer geworden"));
    if (archive_write_finish_entry(handle_) < ARCHIVE_WARN) return failure(libraryFailure());
    return {};
}

ArchiveWriter::Result ArchiveWriter::finish() {
    if (handle_ == nullptr || finished_) return {};
    finished_ = true;
    if (archive_write_close(handle_) < ARCHIVE_WARN) return failure(libraryFailure());
    return {};
}

}  // namespace zorvik::archivefs
