#pragma once
// The desktop's thumbnails of a local file, as the freedesktop thumbnail cache shares them between
// programs ($XDG_CACHE_HOME/thumbnails, 512-pixel "x-large" pictures): a valid cached thumbnail
// first; a file whose failure is already on record is not tried again; else the thumbnailer the
// desktop has installed for the file's type runs in the desktop's sandbox, and its picture is
// saved to the cache (a failure is recorded instead). Files below the private folders given (the
// view-copy cache, the temporary folder) are thumbnailed but never saved to the shared cache.
// Blocking: call it on a worker. Thread-safe.

#include <cstdint>
#include <expected>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace zorvik::preview {

// Rows of width × 4 bytes, red, green, blue, alpha (not premultiplied), top row first.
struct ThumbnailImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

struct Thumbnail {
    enum class Source : std::uint8_t { cache, thumbnailer };
    ThumbnailImage image;
    Source source = Source::cache;
};

struct ThumbnailError {
    enum class Kind : std::uint8_t {
        // Not a readable regular file; `errnoValue` says why.
        unreadable,
        // No thumbnailer is installed for the file's type.
        noThumbnailer,
        // The thumbnailer failed earlier for this version of the file (on record in the cache).
        failedBefore,
        // The thumbnailer (or its sandbox) failed now; the failure is recorded.
        failed,
        // The stop was requested.
        cancelled,
    };
    Kind kind = Kind::failed;
    int errnoValue = 0;
    std::string message;
    bool operator==(const ThumbnailError&) const = default;
};

class Thumbnails {
public:
    // Files below any of `privateFolders` never reach the shared cache.
    explicit Thumbnails(std::vector<std::string> privateFolders = {});
    ~Thumbnails();
    Thumbnails(const Thumbnails&) = delete;
    Thumbnails& operator=(const Thumbnails&) = delete;

    // The thumbnail of the local file at `path` (bytes of the name kept). A stop requested while the
    // thumbnailer runs discards its picture: nothing is saved or recorded for it.
    std::expected<Thumbnail, ThumbnailError> thumbnail(const std::string& path, std::stop_token stop = {}) const;

    // Whether `path` lies below one of the private folders.
    bool isPrivate(const std::string& path) const;
    // The shared cache's file for the x-large thumbnail of `path` (whether or not it exists).
    static std::string cachedPath(const std::string& path);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zorvik::preview
