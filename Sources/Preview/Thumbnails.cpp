#include "Preview/Thumbnails.h"

#define GNOME_DESKTOP_USE_UNSTABLE_API
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <libgnome-desktop/gnome-desktop-thumbnail.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>
#include <utility>

namespace zorvik::preview {

namespace {

template <class T, void (*Free)(T*)>
struct GFree {
    void operator()(T* p) const {
        if (p) Free(p);
    }
};
void freeChars(char* p) { g_free(p); }
using GChars = std::unique_ptr<char, GFree<char, freeChars>>;
template <class T>
struct Unref {
    void operator()(T* p) const {
        if (p) g_object_unref(p);
    }
};
template <class T>
using GRef = std::unique_ptr<T, Unref<T>>;
struct ErrorFree {
    void operator()(GError* e) const {
        if (e) g_error_free(e);
    }
};
using GErrorPtr = std::unique_ptr<GError, ErrorFree>;

ThumbnailError error(ThumbnailError::Kind kind, std::string message, int errnoValue = 0) {
    return {kind, errnoValue, std::move(message)};
}

ThumbnailImage imageOf(GdkPixbuf* pixbuf) {
    ThumbnailImage image;
    if (!pixbuf || gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
        gdk_pixbuf_get_bits_per_sample(pixbuf) != 8)
        return image;
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    if (width <= 0 || height <= 0 || (channels != 3 && channels != 4)) return image;
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    image.width = width;
    image.height = height;
    image.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    std::uint8_t* out = image.rgba.data();
    for (int y = 0; y < height; ++y) {
        const guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            const guchar* p = row + x * channels;
            *out++ = p[0];
            *out++ = p[1];
            *out++ = p[2];
            *out++ = channels == 4 ? p[3] : 255;
        }
    }
    return image;
}

// The URI of a local path, keeping every byte of the name.
std::string uriOf(const std::string& path) {
    GChars uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    return uri ? std::string(uri.get()) : std::string();
}

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Cancels a GCancellable when the stop is requested, for as long as it lives.
struct CancelOnStop {
    GRef<GCancellable> cancellable{g_cancellable_new()};
    std::stop_callback<std::function<void()>> callback;
    explicit CancelOnStop(std::stop_token stop)
        : callback(std::move(stop), std::function<void()>([c = cancellable.get()] { g_cancellable_cancel(c); })) {}
};

}  // namespace

struct Thumbnails::Impl {
    std::vector<std::string> privateFolders;
    GRef<GnomeDesktopThumbnailFactory> factory;
};

Thumbnails::Thumbnails(std::vector<std::string> privateFolders) : impl_(std::make_unique<Impl>()) {
    for (auto& folder : privateFolders) {
        if (folder.empty()) continue;
        impl_->privateFolders.push_back(withoutTrailingSlashes(folder));
        // The folder as the file system names it, when it is reached through a link.
        if (char* real = ::realpath(folder.c_str(), nullptr)) {
            std::string resolved = withoutTrailingSlashes(real);
            std::free(real);
            if (resolved != impl_->privateFolders.back()) impl_->privateFolders.push_back(std::move(resolved));
        }
    }
    impl_->factory.reset(gnome_desktop_thumbnail_factory_new(GNOME_DESKTOP_THUMBNAIL_SIZE_XLARGE));
}

Thumbnails::~Thumbnails() = default;

bool Thumbnails::isPrivate(const std::string& path) const {
    const std::string_view p(path);
    for (const auto& folder : impl_->privateFolders) {
        if (folder == "/") return true;
        if (p.size() > folder.size() && p.starts_with(folder) && p[folder.size()] == '/') return true;
    }
    return false;
}

std::string Thumbnails::cachedPath(const std::string& path) {
    const std::string uri = uriOf(path);
    if (uri.empty()) return {};
    GChars file(gnome_desktop_thumbnail_path_for_uri(uri.c_str(), GNOME_DESKTOP_THUMBNAIL_SIZE_XLARGE));
    return file ? std::string(file.get()) : std::string();
}

std::expected<Thumbnail, ThumbnailError> Thumbnails::thumbnail(const std::string& path, std::stop_token stop) const {
    using Kind = ThumbnailError::Kind;
    if (stop.stop_requested()) return std::unexpected(error(Kind::cancelled, "cancelled"));
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(error(Kind::unreadable, std::strerror(errno), errno));
    if (!S_ISREG(st.st_mode)) return std::unexpected(error(Kind::unreadable, "not a regular file", EINVAL));
    const std::string uri = uriOf(path);
    if (uri.empty()) return std::unexpected(error(Kind::unreadable, "no URI for the path", EINVAL));
    const time_t mtime = st.st_mtim.tv_sec;
    GnomeDesktopThumbnailFactory* factory = impl_->factory.get();

    if (GChars cached{gnome_desktop_thumbnail_factory_lookup(factory, uri.c_str(), mtime)}) {
        GRef<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_file(cached.get(), nullptr));
        if (pixbuf) {
            Thumbnail result{imageOf(pixbuf.get()), Thumbnail::Source::cache};
            if (result.image.width > 0) return result;
        }
    }
    if (gnome_desktop_thumbnail_factory_has_valid_failed_thumbnail(factory, uri.c_str(), mtime))
        return std::unexpected(error(Kind::failedBefore, "the thumbnailer failed before for this version"));

    GRef<GFile> file(g_file_new_for_path(path.c_str()));
    GErrorPtr queryError;
    GError* raw = nullptr;
    GRef<GFileInfo> info(g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE,
                                           nullptr, &raw));
    queryError.reset(raw);
    const char* contentType = info ? g_file_info_get_content_type(info.get()) : nullptr;
    if (!contentType) return std::unexpected(error(Kind::unreadable, queryError ? queryError->message : "no content type", ENOENT));
    GChars mime(g_content_type_get_mime_type(contentType));
    if (!mime) return std::unexpected(error(Kind::noThumbnailer, "no MIME type"));
    if (!gnome_desktop_thumbnail_factory_can_thumbnail(factory, uri.c_str(), mime.get(), mtime))
        return std::unexpected(error(Kind::noThumbnailer, std::string("no thumbnailer for ") + mime.get()));

    CancelOnStop cancel(stop);
    raw = nullptr;
    GRef<GdkPixbuf> pixbuf(
        gnome_desktop_thumbnail_factory_generate_thumbnail(factory, uri.c_str(), mime.get(), cancel.cancellable.get(), &raw));
    GErrorPtr generateError(raw);
    if (stop.stop_requested()) return std::unexpected(error(Kind::cancelled, "cancelled"));
    // A file that changed or went away meanwhile gets no record for the version seen before.
    struct stat after {};
    const bool unchanged = ::stat(path.c_str(), &after) == 0 && after.st_mtim.tv_sec == mtime && after.st_ino == st.st_ino;
    const bool shared = !isPrivate(path) && unchanged;
    if (!pixbuf) {
        if (shared) gnome_desktop_thumbnail_factory_create_failed_thumbnail(factory, uri.c_str(), mtime, nullptr, nullptr);
        return std::unexpected(error(Kind::failed, generateError ? generateError->message : "the thumbnailer failed"));
    }
    if (shared) gnome_desktop_thumbnail_factory_save_thumbnail(factory, pixbuf.get(), uri.c_str(), mtime, nullptr, nullptr);
    Thumbnail result{imageOf(pixbuf.get()), Thumbnail::Source::thumbnailer};
    if (result.image.width <= 0) return std::unexpected(error(Kind::failed, "the thumbnail is no RGB picture"));
    return result;
}

}  // namespace zorvik::preview
