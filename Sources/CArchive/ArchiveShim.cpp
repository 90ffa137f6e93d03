#include "CArchive/ArchiveShim.h"

#include <archive.h>
#include <archive_entry.h>

#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

namespace {

constexpr size_t minimumBlockSize = 4096;

// libarchive hands out no path for a ZIP entry with a non-ASCII UTF-8 name under plain "C";
// C.UTF-8 keeps every name byte-exact and independent of the process locale.
locale_t nameLocale() {
    static locale_t locale = [] { return newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(nullptr)); }();
    return locale;
}

// Runs a libarchive call with the calling thread under the name locale.
template <class Call>
auto withNameLocale(Call&& call) {
    locale_t locale = nameLocale();
    if (locale == static_cast<locale_t>(nullptr)) return call();
    locale_t previous = uselocale(locale);
    auto result = call();
    uselocale(previous);
    return result;
}

struct WriteBox {
    int descriptor;
};

void setBytes(archive_entry* entry, const void* bytes, size_t length,
              void (*setter)(archive_entry*, const char*)) {
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy == nullptr) return;  // the entry keeps its previous name
    if (length > 0) std::memcpy(copy, bytes, length);
    copy[length] = '\0';
    setter(entry, copy);
    std::free(copy);
}

}  // namespace

extern "C" {

zorvik_read_stream* zorvik_read_stream_new(struct archive* a, int fd, size_t block_size, int64_t* counter) {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        archive_set_error(a, errno, "Cannot stat archive file");
        return nullptr;
    }
    auto* stream = static_cast<zorvik_read_stream*>(std::calloc(1, sizeof(zorvik_read_stream)));
    size_t size = block_size > minimumBlockSize ? block_size : minimumBlockSize;
    void* block = stream != nullptr ? std::malloc(size) : nullptr;
    if (stream == nullptr || block == nullptr) {
        std::free(stream);
        archive_set_error(a, ENOMEM, "No memory");
        return nullptr;
    }
    stream->descriptor = fd;
    stream->seekable = S_ISREG(st.st_mode) ? 1 : 0;
    stream->position = 0;
    stream->size = static_cast<int64_t>(st.st_size);
    stream->block_size = size;
    stream->block = block;
    stream->counter = counter;
    return stream;
}

ssize_t zorvik_read_cb(struct archive* a, void* client, const void** buffer) {
    auto* stream = static_cast<zorvik_read_stream*>(client);
    ssize_t count;
    do {
        // A pipe cannot be read positionally (ESPIPE): streams are read forwards with read().
        count = stream->seekable
                    ? pread(stream->descriptor, stream->block, stream->block_size, static_cast<off_t>(stream->position))
                    : read(stream->descriptor, stream->block, stream->block_size);
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
        archive_set_error(a, errno, "Read error on archive file");
        return -1;
    }
    stream->position += count;
    if (stream->counter != nullptr && count != 0) *stream->counter += count;
    *buffer = stream->block;
    return count;
}

int64_t zorvik_seek_cb(struct archive* a, void* client, int64_t offset, int whence) {
    auto* stream = static_cast<zorvik_read_stream*>(client);
    int64_t base;
    switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = stream->position; break;
    case SEEK_END: base = stream->size; break;
    default:
        archive_set_error(a, EINVAL, "Invalid seek request");
        return ARCHIVE_FATAL;
    }
    int64_t target;
    if (__builtin_add_overflow(base, offset, &target)) {
        archive_set_error(a, EINVAL, "Seek beyond the representable range");
        return ARCHIVE_FATAL;
    }
    if (target < 0) {
        archive_set_error(a, EINVAL, "Seek before start of archive file");
        return ARCHIVE_FATAL;
    }
    stream->position = target;
    return target;
}

int64_t zorvik_skip_cb(struct archive*, void* client, int64_t request) {
    auto* stream = static_cast<zorvik_read_stream*>(client);
    if (request <= 0) return 0;
    int64_t left = stream->size - stream->position;
    if (left < 0) left = 0;
    int64_t skipped = request < left ? request : left;
    stream->position += skipped;
    return skipped;
}

int zorvik_close_cb(struct archive*, void* client) {
    auto* stream = static_cast<zorvik_read_stream*>(client);
    if (stream != nullptr) {
        std::free(stream->block);
        std::free(stream);
    }
    return ARCHIVE_OK;
}

int zorvik_archive_read_open_fd(struct archive* a, int fd, size_t block_size) {
    return zorvik_archive_read_open_fd_counting(a, fd, block_size, nullptr);
}

int zorvik_archive_read_open_fd_counting(struct archive* a, int fd, size_t block_size, int64_t* counter) {
    zorvik_read_stream* stream = zorvik_read_stream_new(a, fd, block_size, counter);
    if (stream == nullptr) return ARCHIVE_FATAL;
    archive_read_set_read_callback(a, zorvik_read_cb);
    archive_read_set_close_callback(a, zorvik_close_cb);
    if (stream->seekable) {
        archive_read_set_seek_callback(a, zorvik_seek_cb);
        archive_read_set_skip_callback(a, zorvik_skip_cb);
    }
    archive_read_set_callback_data(a, stream);
    return archive_read_open1(a);
}

int zorvik_archive_read_next_header(struct archive* a, struct archive_entry** entry) {
    return withNameLocale([&] { return archive_read_next_header(a, entry); });
}

const char* zorvik_archive_entry_pathname(struct archive_entry* entry) {
    return withNameLocale([&] { return archive_entry_pathname(entry); });
}

const char* zorvik_archive_entry_symlink(struct archive_entry* entry) {
    return withNameLocale([&] { return archive_entry_symlink(entry); });
}

const char* zorvik_archive_entry_hardlink(struct archive_entry* entry) {
    return withNameLocale([&] { return archive_entry_hardlink(entry); });
}

ssize_t zorvik_write_cb(struct archive* a, void* client, const void* buffer, size_t length) {
    if (length == 0) return 0;
    const int fd = static_cast<WriteBox*>(client)->descriptor;
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    size_t done = 0;
    while (done < length) {
        ssize_t n = write(fd, bytes + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that takes no byte of a non-empty block would otherwise be retried forever.
            archive_set_error(a, n < 0 ? errno : EIO, "Write error on archive file");
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(length);
}

int zorvik_write_close_cb(struct archive*, void* client) {
    std::free(client);
    return ARCHIVE_OK;
}

int zorvik_archive_write_open_fd(struct archive* a, int fd) {
    auto* box = static_cast<WriteBox*>(std::malloc(sizeof(WriteBox)));
    if (box == nullptr) {
        archive_set_error(a, ENOMEM, "No memory");
        return ARCHIVE_FATAL;
    }
    box->descriptor = fd;
    // The archive ends at its last record: no zeros padding the last block to the block size.
    if (archive_write_set_bytes_in_last_block(a, 1) != ARCHIVE_OK) {
        std::free(box);
        return ARCHIVE_FATAL;
    }
    return archive_write_open2(a, box, nullptr, zorvik_write_cb, zorvik_write_close_cb, nullptr);
}

int zorvik_archive_write_header(struct archive* a, struct archive_entry* entry) {
    return withNameLocale([&] { return archive_write_header(a, entry); });
}

int zorvik_archive_write_set_format_option(struct archive* a, const char* module, const char* option,
                                           const char* value) {
    return withNameLocale([&] { return archive_write_set_format_option(a, module, option, value); });
}

void zorvik_archive_entry_set_pathname_bytes(struct archive_entry* entry, const void* bytes, size_t length) {
    setBytes(entry, bytes, length, archive_entry_copy_pathname);
}

void zorvik_archive_entry_set_symlink_bytes(struct archive_entry* entry, const void* bytes, size_t length) {
    setBytes(entry, bytes, length, archive_entry_copy_symlink);
}

void zorvik_archive_entry_set_hardlink_bytes(struct archive_entry* entry, const void* bytes, size_t length) {
    setBytes(entry, bytes, length, archive_entry_copy_hardlink);
}

}  // extern "C"
