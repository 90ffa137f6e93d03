#pragma once
// Walks one source path into the flat list of everything at and below it, as a file system
// reports it: the root first, then depth-first pre-order with siblings in byte order of their
// names. Reads only. Never follows symbolic links, descends into every real folder, and reports
// what it could not read (unreadable entries, unsafe names, folders met twice) instead of failing.

#include "FileKitCore/AnyError.h"
#include "FileKitCore/Concurrency/Stream.h"
#include "FileKitCore/Listing.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Paths/FileItem.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::filekitcore {
class FileSystem;
}

namespace zorvik::fileops {

// One entry the walk found.
struct WalkedEntry {
    filekitcore::FileItem item;             // the root: from stat; all others: from the parent's listing
    filekitcore::FSPath path;               // the full path
    std::vector<std::string> relativePath;  // names below the root down to this entry; empty for the root
    std::int64_t depth = 0;                 // the number of names in relativePath

    bool operator==(const WalkedEntry&) const = default;
};

// A folder whose listing left entries out.
struct SkippedDirectory {
    filekitcore::FSPath directory;
    std::int64_t count = 0;                         // always greater than 0
    std::vector<filekitcore::SkippedEntry> names;  // at most 1,000 once the walker has added names

    bool listIsTruncated() const { return static_cast<std::int64_t>(names.size()) < count; }
    bool operator==(const SkippedDirectory&) const = default;
};

// A folder whose listing failed on an errno; the walk went on without what it holds.
struct UnreadableFolder {
    filekitcore::FSPath path;
    std::int32_t code = 0;
    bool operator==(const UnreadableFolder&) const = default;
};

struct WalkResult {
    std::vector<WalkedEntry> entries;        // root first, in walk order
    std::vector<SkippedDirectory> skipped;   // in listing order
    std::vector<filekitcore::FSPath> cycles; // folders met again under another path; not descended
    std::vector<UnreadableFolder> unreadable;  // only when the walk was asked to go on past them

    bool isGapless() const { return skipped.empty() && cycles.empty(); }
    bool operator==(const WalkResult&) const = default;
};

// Why a walk failed as a whole.
struct WalkError final : filekitcore::ErrorOf<WalkError> {
    enum class Kind : std::uint8_t {
        truncated,         // a folder's listing ended without its summary
        rootNotFound,      // the root could not be read
        malformedListing,  // a folder's listing delivered items after its summary
    };
    Kind kind;
    filekitcore::FSPath path;  // the folder, or the root for rootNotFound

    static WalkError truncated(filekitcore::FSPath directory) { return {Kind::truncated, std::move(directory)}; }
    static WalkError rootNotFound(filekitcore::FSPath root) { return {Kind::rootNotFound, std::move(root)}; }
    static WalkError malformedListing(filekitcore::FSPath directory) {
        return {Kind::malformedListing, std::move(directory)};
    }

    std::string describe() const override;
    bool operator==(const WalkError&) const = default;

private:
    WalkError(Kind k, filekitcore::FSPath p) : kind(k), path(std::move(p)) {}
};

namespace TreeWalker {

// Blocking; cancelled through the file system (the calling thread's TaskContext). Fails with
// WalkError, a CancellationError, or whatever a folder's listing stream fails with.
std::expected<WalkResult, filekitcore::AnyError> walk(const filekitcore::FSPath& root, filekitcore::FileSystem& fs);
// The same with the root's item already read (as stat reads it) by the caller.
std::expected<WalkResult, filekitcore::AnyError> walk(const filekitcore::FSPath& root, filekitcore::FileSystem& fs,
                                                      std::optional<filekitcore::FileItem> rootItem);

// Walks each root in turn as walk() does, and hands each root's result on before the next root is
// walked; stops at the first root that fails, with walk()'s error. With `pastUnreadableFolders`, a
// folder whose listing fails on an errno (other than a cancellation) is an entry without what it
// holds, named in the result's `unreadable`, and the walk goes on. The listings of the folders
// next in the walk's order (the roots known to be folders among them) are asked for a few ahead
// and taken in that order, so that the results are those of walking the roots one by one.
std::expected<void, filekitcore::AnyError> walkEach(const std::vector<filekitcore::FSPath>& roots,
                                                    filekitcore::FileSystem& fs,
                                                    std::vector<std::optional<filekitcore::FileItem>> rootItems,
                                                    const std::function<void(std::size_t, WalkResult)>& walked,
                                                    bool pastUnreadableFolders = false);

// One folder's complete listing: unsafe names set aside (EINVAL) into the summary, the rest in
// the order the file system listed them (the walk itself takes a folder's entries sorted by the
// bytes of their names).
struct FolderListing {
    std::vector<filekitcore::FileItem> items;
    filekitcore::ListingSummary summary;
};
std::expected<FolderListing, filekitcore::AnyError> listing(const filekitcore::FSPath& folder,
                                                            filekitcore::FileSystem& fs);
// The same from a listing of `folder` the caller has already started.
std::expected<FolderListing, filekitcore::AnyError> listing(const filekitcore::FSPath& folder,
                                                            filekitcore::Stream<filekitcore::ListingEvent> stream);
// The same, handing each item kept to `take` as soon as its batch arrives instead of collecting
// it: the listing's items are left empty. Fails as the listing does, after the items taken so far.
std::expected<FolderListing, filekitcore::AnyError> listing(const filekitcore::FSPath& folder,
                                                            filekitcore::Stream<filekitcore::ListingEvent> stream,
                                                            const std::function<void(filekitcore::FileItem&&)>& take);

}  // namespace TreeWalker

// Whether an error says that the work was cancelled.
bool isCancellation(const filekitcore::AnyError& error);

}  // namespace zorvik::fileops

template <>
struct std::hash<zorvik::fileops::WalkedEntry> {
    std::size_t operator()(const zorvik::fileops::WalkedEntry& e) const noexcept;
};
