#pragma once
// Stateless routines that read folders and describe entries from their stat records.
//
// Every routine works relative to a descriptor of the folder it was given and never follows a
// final symbolic link unless it says so. Names are kept byte for byte.

#include "FileKitCore/Listing.h"
#include "FileKitCore/Paths/FileItem.h"
#include "LocalFS/DirectoryReaderError.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>

struct stat;
struct statx;

namespace zorvik::filekitcore {
class FSPath;
struct SkippedEntry;
}  // namespace zorvik::filekitcore

namespace zorvik::localfs {

template <class T>
using ReaderResult = std::expected<T, DirectoryReaderError>;

struct DirectoryReader {
    // The mask every entry is examined with: the basic fields and the birth time.
    static unsigned int statxMask();

    // The item of an entry from its statx record. `born` is present when the file system
    // reported a birth time; `flags` carries the immutable and append-only attributes.
    static filekitcore::FileItem item(std::string name, const struct statx& record);
    // The same from a plain stat record (no birth time, no flags).
    static filekitcore::FileItem item(std::string name, const struct stat& record);

    // Opens a folder with O_RDONLY | O_DIRECTORY | O_CLOEXEC, retrying on EINTR. The descriptor,
    // or the errno.
    static std::expected<int, int> openFolder(const std::string& posix);
    // statx of `name` in `dirfd` with the given AT_ flags, retrying on EINTR; 0 or the errno.
    static int statxAt(int dirfd, const char* name, int flags, struct statx& record);
    // What the symbolic link `name` in `dirfd` leads to (the link followed to its end).
    static filekitcore::LinkTarget linkTargetAt(int dirfd, const char* name);
    // Fills in `item.linkTarget` when the item is a symbolic link; other items are left alone.
    static void resolveLink(int dirfd, const char* name, filekitcore::FileItem& item);

    // The entry itself (a final symbolic link is described, not followed).
    static ReaderResult<filekitcore::FileItem> statSingle(const std::string& name, const filekitcore::FSPath& parent,
                                                          const filekitcore::FSPath& fullPath);
    // The folder itself, reported under `name`.
    static ReaderResult<filekitcore::FileItem> statRoot(const filekitcore::FSPath& folder, const std::string& name);
    // The kind of what the entry leads to (a final symbolic link followed).
    static ReaderResult<filekitcore::FileKind> resolvedKind(const std::string& name, const filekitcore::FSPath& parent,
                                                            const filekitcore::FSPath& fullPath);
    // The canonical absolute path (realpath).
    static ReaderResult<filekitcore::FSPath> resolvedPath(const filekitcore::FSPath& path);

    // Reads the folder to its end, handing every entry to `into` in the file system's order ("."
    // and ".." passed over). An entry that vanished before its stat is passed over silently; one
    // whose stat failed otherwise goes to `onSkip` (when given). A false answer of either handler
    // ends the read normally.
    using SkipHandler = std::function<bool(filekitcore::SkippedEntry)>;
    using ItemHandler = std::function<bool(filekitcore::FileItem&&)>;
    static ReaderResult<void> read(const filekitcore::FSPath& folder, const SkipHandler& onSkip,
                                   const ItemHandler& into);
    // The same, examining the entries of each run of names read (up to parallelRun) on up to
    // `parallelism` threads at once, for volumes where each examination waits for a server;
    // the order of the entries and what the handlers see do not change. 1: one after another.
    // An entry whose kind the folder's record tells and that `examines` (when set) answers false
    // for is handed on unexamined, with its name and kind alone.
    static constexpr std::size_t parallelRun = 256;
    static constexpr std::size_t maxParallelism = 8;
    static ReaderResult<void> read(const filekitcore::FSPath& folder, const SkipHandler& onSkip,
                                   const ItemHandler& into, std::size_t parallelism,
                                   const filekitcore::ListingOptions::EntryFilter& examines = {});
    // Reads the open folder `dirfd` from its start to its end as read() does one entry after
    // another. The descriptor stays open. The errno of a read that failed part-way.
    static std::expected<void, int> readOpen(int dirfd, const SkipHandler& onSkip, const ItemHandler& into,
                                             const filekitcore::ListingOptions::EntryFilter& examines = {});
};

}  // namespace zorvik::localfs
