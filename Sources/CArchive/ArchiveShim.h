#pragma once
/* The thin layer between the archive reader and writer and libarchive:
 *  - a reader on a descriptor the caller holds, read positionally, with seeking and skipping
 *    served here and an optional counter of every byte read;
 *  - a writer on a descriptor the caller holds, writing every block completely and ending the
 *    archive at its last record (no padding of the last block);
 *  - the calls that read or write entry names run with the thread switched to the C.UTF-8
 *    locale, so names never depend on the process locale;
 *  - entry names set from bytes of explicit length.
 * Neither the descriptors nor the archive handles are ever closed or freed here.
 * Status results are libarchive's (0 ok, 1 end, -10 retry, -20 warning, -25 failed, -30 fatal). */

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

struct archive;
struct archive_entry;

int zorvik_archive_read_open_fd(struct archive* a, int fd, size_t block_size);
int zorvik_archive_read_open_fd_counting(struct archive* a, int fd, size_t block_size, int64_t* counter);
int zorvik_archive_read_next_header(struct archive* a, struct archive_entry** entry);

const char* zorvik_archive_entry_pathname(struct archive_entry* entry);
const char* zorvik_archive_entry_symlink(struct archive_entry* entry);
const char* zorvik_archive_entry_hardlink(struct archive_entry* entry);

int zorvik_archive_write_open_fd(struct archive* a, int fd);
int zorvik_archive_write_header(struct archive* a, struct archive_entry* entry);
/* A format option under the name locale: libarchive binds a name charset option ("hdrcharset")
 * to the locale in force when the option is set. */
int zorvik_archive_write_set_format_option(struct archive* a, const char* module, const char* option,
                                           const char* value);

void zorvik_archive_entry_set_pathname_bytes(struct archive_entry* entry, const void* bytes, size_t length);
void zorvik_archive_entry_set_symlink_bytes(struct archive_entry* entry, const void* bytes, size_t length);
void zorvik_archive_entry_set_hardlink_bytes(struct archive_entry* entry, const void* bytes, size_t length);

/* The read stream behind a reader opened on a descriptor, and its callbacks. Exposed so that
 * the stream's rules (block size, seeking, skipping) can be checked without libarchive's own
 * read-ahead in between. */
typedef struct zorvik_read_stream {
    int descriptor;      /* never closed here */
    int seekable;        /* the descriptor was a regular file at open time */
    int64_t position;    /* offset of the next read */
    int64_t size;        /* file size at open time */
    size_t block_size;
    void* block;
    int64_t* counter;    /* caller's cell, grown by every byte read; may be NULL */
} zorvik_read_stream;

/* A stream record for the descriptor, or NULL with the archive's error set. */
zorvik_read_stream* zorvik_read_stream_new(struct archive* a, int fd, size_t block_size, int64_t* counter);
ssize_t zorvik_read_cb(struct archive* a, void* client, const void** buffer);
int64_t zorvik_seek_cb(struct archive* a, void* client, int64_t offset, int whence);
int64_t zorvik_skip_cb(struct archive* a, void* client, int64_t request);
int zorvik_close_cb(struct archive* a, void* client);

ssize_t zorvik_write_cb(struct archive* a, void* client, const void* buffer, size_t length);
int zorvik_write_close_cb(struct archive* a, void* client);

#ifdef __cplusplus
}
#endif
