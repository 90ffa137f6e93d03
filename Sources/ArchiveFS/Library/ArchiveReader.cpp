#include "ArchiveFS/Library/ArchiveReader.h"

#include "ArchiveFS/Library/ArchiveStamp.h"
#include "ArchiveFS/Library/ZipCentralDirectory.h"
#include "CArchive/ArchiveShim.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

namespace zorvik::archivefs {

namespace {

constexpr int formatFamilyMask = 0xFF0000;

std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::optional<std::string> bytesOf(const char* text) {
    if (text == nullptr) return std::nullopt;
    return std::string(text);
}

ArchiveEntryKind kindOf(mode_t type, bool hasHardlink) {
    if (hasHardlink) return ArchiveEntryKind::hardlink;
    switch (type) {
    case AE_IFLNK: return ArchiveEntryKind::symlink;
    case AE_IFDIR: return ArchiveEntryKind::directory;
    case AE_IFCHR:
    case AE_IFBLK: return ArchiveEntryKind::device;
    case AE_IFIFO: return ArchiveEntryKind::fifo;
    case AE_IFSOCK: return ArchiveEntryKind::socket;
    default: return ArchiveEntryKind::file;
    }
}

}  // namespace

ArchiveError ArchiveReader::classify(const char* text, Fallback fallback) {
    const std::string message = text != nullptr ? text : "";
    const std::string lower = lowercase(message);
    if (lower.find("passphrase") != std::string::npos) {
        return lower.find("incorrect") != std::string::npos ? ArchiveError::passphraseIncorrect()
                                                            : ArchiveError::passphraseRequired();
    }
    if (lower.find("content is encrypted") != std::string::npos || lower.find("header is encrypted") != std::string::npos)
        return ArchiveError::encryptionNotSupported();
    return fallback == Fallback::notAnArchive ? ArchiveError::notAnArchive(message) : ArchiveError::corrupt(message);
}

ArchiveError ArchiveReader::error(struct archive* handle, Fallback fallback) {
    return classify(archive_error_string(handle), fallback);
}

ArchiveReader::ArchiveReader(struct archive* handle, std::optional<ArchiveFormat> format, int fd, ArchiveLimits limits,
                             std::unique_ptr<std::int64_t> counter)
    : handle_(handle),
      requestedFormat_(format),
      fileDescriptor_(fd),
      limits_(limits),
      readCounter_(std::move(counter)) {}

ArchiveReader::~ArchiveReader() {
    if (handle_ != nullptr) archive_read_free(handle_);
}

std::expected<std::unique_ptr<ArchiveReader>, ArchiveError> ArchiveReader::open(
    int fd, std::optional<ArchiveFormat> format, const std::vector<ArchivePassphraseRef>& passphrases,
    std::optional<ArchiveLimits> limits) {
    return openWith(fd, format, passphrases, limits, false);
}

std::expected<std::unique_ptr<ArchiveReader>, ArchiveError> ArchiveReader::openForDetection(int fd) {
    return openWith(fd, ArchiveFormat::zip, {}, std::nullopt, true);
}

std::expected<std::unique_ptr<ArchiveReader>, ArchiveError> ArchiveReader::openWith(
    int fd, std::optional<ArchiveFormat> format, const std::vector<ArchivePassphraseRef>& passphrases,
    std::optional<ArchiveLimits> limits, bool streamedZip) {
    auto counter = std::make_unique<std::int64_t>(0);
    struct archive* handle = archive_read_new();
    if (handle == nullptr) return std::unexpected(ArchiveError::failed("archive_read_new"));
    // From here the reader owns the handle and frees it on every failure.
    std::unique_ptr<ArchiveReader> reader(
        new ArchiveReader(handle, format, fd, limits.value_or(ArchiveLimits::current()), std::move(counter)));

    std::vector<ArchiveSupportItem> items{ArchiveSupportItem::filter(ArchiveFilter::gzip),
                                          ArchiveSupportItem::filter(ArchiveFilter::bzip2),
                                          ArchiveSupportItem::filter(ArchiveFilter::xz)};
    if (format) {
        items.push_back(ArchiveSupportItem::format(*format));
    } else {
        for (ArchiveFormat f : {ArchiveFormat::zip, ArchiveFormat::sevenZip, ArchiveFormat::tar})
            items.push_back(ArchiveSupportItem::format(f));
    }
    for (const auto& item : items) {
        const bool zip = item == ArchiveSupportItem::format(ArchiveFormat::zip);
        const int registered = streamedZip && zip ? archive_read_support_format_zip_streamable(handle)
                                                  : ArchiveFormatSupport::registerItem(item, handle);
        if (registered != ARCHIVE_OK)
            return std::unexpected(ArchiveError::failed("Format oder Filter fehlt: " + item.text()));
    }

    std::vector<const char*> options;
    if (!format) options = {zipOption, tarOption};
    else if (*format == ArchiveFormat::zip) options = {zipOption};
    else if (*format == ArchiveFormat::tar) options = {tarOption};
    for (const char* option : options) {
        if (archive_read_set_options(handle, option) != ARCHIVE_OK)
            return std::unexpected(ArchiveError::failed(std::string("Option abgelehnt: ") + option));
    }

    for (const auto& passphrase : passphrases) {
        // libarchive keeps its own copy; ours is wiped at once.
        passphrase->withTerminatedCopy([&](const char* text) { return archive_read_add_passphrase(handle, text); });
    }

    if (zorvik_archive_read_open_fd_counting(handle, fd, blockSize, reader->readCounter_.get()) != ARCHIVE_OK)
        return std::unexpected(error(handle, Fallback::notAnArchive));
    return reader;
}

std::expected<std::optional<ArchiveRawEntry>, ArchiveError> ArchiveReader::nextEntry() {
    struct archive_entry* entry = nullptr;
    const int status = zorvik_archive_read_next_header(handle_, &entry);
    if (status == ARCHIVE_EOF) return std::nullopt;
    if (status == ARCHIVE_FATAL || status == ARCHIVE_FAILED || status == ARCHIVE_RETRY)
        return std::unexpected(error(handle_, Fallback::notAnArchive));
    if (entry == nullptr) return std::unexpected(ArchiveError::failed("kein Eintrag"));
    currentEncrypted_ = archive_entry_is_encrypted(entry) != 0;
    currentEncryptionUnsupported_ = false;
    return makeEntry(entry);
}

ArchiveRawEntry ArchiveReader::makeEntry(struct archive_entry* entry) {
    ArchiveRawEntry raw;
    raw.pathBytes = bytesOf(zorvik_archive_entry_pathname(entry)).value_or(std::string());
    raw.hardlinkTarget = bytesOf(zorvik_archive_entry_hardlink(entry));
    auto symlink = bytesOf(zorvik_archive_entry_symlink(entry));
    raw.kind = kindOf(archive_entry_filetype(entry), raw.hardlinkTarget.has_value());
    if (raw.kind == ArchiveEntryKind::symlink) raw.symlinkTarget = std::move(symlink);

    if ((archive_format(handle_) & formatFamilyMask) == ARCHIVE_FORMAT_ZIP) {
        if (!centralLoaded_) {
            centralLoaded_ = true;
            if (auto directory = ZipCentralDirectory::load(fileDescriptor_, limits_.maxEntries))
                central_ = std::make_unique<ZipCentralDirectory>(std::move(*directory));
        }
        std::optional<std::size_t> found;
        if (central_) found = central_->match(raw.pathBytes, centralCursor_);
        if (found) {
            const auto& record = central_->records()[*found];
            raw.pathBytes = std::string(central_->name(*found));
            raw.zipUnicodePath = central_->unicodePath(*found);
            raw.zipHasTimeField = central_->hasExtendedTime(*found);
            centralCursor_ = *found + 1;
            currentEncryptionUnsupported_ = central_->hasUnsupportedEncryption(*found);
            raw.zipUTF8Flag = (record.flags & 0x0800) != 0;
            raw.zipFlagUnknown = false;
            raw.hostOS = record.hostOS;
            raw.compressedSize = record.compressedSize;
        } else {
            raw.zipFlagUnknown = true;
            unrecordedZipEntry_ = true;
        }
    }

    if (archive_entry_mtime_is_set(entry))
        raw.mtime = ArchiveTime::date(archive_entry_mtime(entry), archive_entry_mtime_nsec(entry));
    if (archive_entry_size_is_set(entry)) raw.declaredSize = archive_entry_size(entry);
    raw.mode = static_cast<std::uint16_t>(archive_entry_mode(entry) & 0xFFF);
    raw.isEncrypted = currentEncrypted_;
    return raw;
}

std::expected<std::size_t, ArchiveError> ArchiveReader::readBlock(std::span<std::uint8_t> buffer) {
    if (buffer.empty()) return 0;
    const la_ssize_t n = archive_read_data(handle_, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    ArchiveError e = error(handle_, Fallback::corrupt);
    if (currentEncryptionUnsupported_ &&
        (e.kind == ArchiveError::Kind::corrupt || e.kind == ArchiveError::Kind::passphraseRequired ||
         e.kind == ArchiveError::Kind::passphraseIncorrect))
        return std::unexpected(ArchiveError::encryptionNotSupported());
    return std::unexpected(std::move(e));
}

std::optional<ArchiveFormat> ArchiveReader::format() const {
    switch (archive_format(handle_) & formatFamilyMask) {
    case ARCHIVE_FORMAT_TAR: return ArchiveFormat::tar;
    case ARCHIVE_FORMAT_ZIP: return ArchiveFormat::zip;
    case ARCHIVE_FORMAT_RAW: return ArchiveFormat::raw;
    case ARCHIVE_FORMAT_7ZIP: return ArchiveFormat::sevenZip;
    default: return requestedFormat_;
    }
}

ArchiveFilter ArchiveReader::filter() const {
    const int count = archive_filter_count(handle_);
    for (int i = 0; i + 1 < count; ++i) {
        switch (archive_filter_code(handle_, i)) {
        case ARCHIVE_FILTER_XZ: return ArchiveFilter::xz;
        case ARCHIVE_FILTER_BZIP2: return ArchiveFilter::bzip2;
        case ARCHIVE_FILTER_GZIP: return ArchiveFilter::gzip;
        default: break;
        }
    }
    return ArchiveFilter::none;
}

bool ArchiveReader::isSolid() const {
    const int family = archive_format(handle_) & formatFamilyMask;
    if (family == ARCHIVE_FORMAT_7ZIP) return true;
    if (family == ARCHIVE_FORMAT_ZIP) return false;
    if (family == 0 && requestedFormat_ == ArchiveFormat::sevenZip) return true;
    return archive_filter_count(handle_) > 1;
}

std::int64_t ArchiveReader::bytesConsumed() const { return archive_filter_bytes(handle_, 0); }

std::optional<std::int64_t> ArchiveReader::totalBytes() const {
    struct stat st {};
    if (::fstat(fileDescriptor_, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::int64_t>(st.st_size);
}

}  // namespace zorvik::archivefs
