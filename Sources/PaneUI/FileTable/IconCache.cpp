#include "PaneUI/FileTable/IconCache.h"

#include "PaneUI/Themes/ThemeIconNames.h"

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QMetaObject>
#include <QString>

#include <gio/gio.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace zorvik::paneui {

namespace {

qreal pixelRatio() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    return app ? app->devicePixelRatio() : 1.0;
}

// The picture file at the icons' size in device pixels, read with its own format: a read that
// had to guess would first ask every image plug-in, loading them all. Null when it cannot be read.
QPixmap readPicture(const QString& file, qreal ratio) {
    const int pixels = static_cast<int>(std::lround(IconCache::iconSide * ratio));
    const QString suffix = file.sliced(file.lastIndexOf(QLatin1Char('.')) + 1);
    QImageReader reader(file, suffix.toLatin1());
    reader.setAutoDetectImageFormat(false);
    if (suffix == QLatin1String("svg")) reader.setScaledSize(QSize(pixels, pixels));
    QImage image = reader.read();
    if (image.isNull()) return {};
    // Larger pictures are made smaller, smaller ones kept as they are, as the icon loader does.
    if (image.width() > pixels || image.height() > pixels)
        image = image.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap pixmap = QPixmap::fromImage(std::move(image));
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

QPixmap themePixmap(const std::vector<std::string>& names) {
    const qreal ratio = pixelRatio();
    for (const std::string& name : names) {
        const QString themeName = QString::fromStdString(name);
        // Where the theme's indexes tell the file, it is read directly; else the icon loader looks.
        if (const auto file = ThemeIconNames::file(themeName, IconCache::iconSide, static_cast<int>(std::ceil(ratio)))) {
            if (file->isEmpty()) continue;
            if (QPixmap pixmap = readPicture(*file, ratio); !pixmap.isNull()) return pixmap;
        }
        if (!ThemeIconNames::mayHave(themeName) || !QIcon::hasThemeIcon(themeName)) continue;
        QPixmap pixmap = QIcon::fromTheme(themeName).pixmap(QSize(IconCache::iconSide, IconCache::iconSide), ratio);
        if (!pixmap.isNull()) return pixmap;
    }
    return {};
}

// A transparent square, for a desktop that has no icons at all.
QPixmap emptyIcon() {
    const qreal ratio = pixelRatio();
    QPixmap pixmap(static_cast<int>(IconCache::iconSide * ratio), static_cast<int>(IconCache::iconSide * ratio));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

std::vector<std::string> contentTypeIconNames(const std::string& name) {
    std::vector<std::string> names;
    gboolean uncertain = FALSE;
    gchar* type = g_content_type_guess(name.c_str(), nullptr, 0, &uncertain);
    if (type) {
        if (GIcon* icon = g_content_type_get_icon(type); icon) {
            if (G_IS_THEMED_ICON(icon)) {
                if (const gchar* const* list = g_themed_icon_get_names(G_THEMED_ICON(icon)); list) {
                    for (; *list; ++list) names.emplace_back(*list);
                }
            }
            g_object_unref(icon);
        }
        g_free(type);
    }
    names.emplace_back("application-octet-stream");
    names.emplace_back("text-x-generic");
    return names;
}

std::string lowerExtension(const filekitcore::FSPath& path) {
    auto last = path.lastComponent();
    if (!last) return {};
    const auto dot = last->rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    std::string ext = last->substr(dot + 1);
    std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

}  // namespace

IconCache::IconCache(LoadPolicy policy, std::int64_t capacity, Loader loader)
    : loader_(std::move(loader)),
      policy_(policy),
      capacity_(capacity < 2 ? 1 : static_cast<std::size_t>(capacity)),
      self_(std::make_shared<IconCache*>(this)) {}

IconCache::~IconCache() { *self_ = nullptr; }

std::vector<std::string> IconCache::iconNames(const FSPath& path, bool isDirectory) {
    if (isDirectory) {
        std::vector<std::string> names;
        if (path.isLocal()) {
            const std::string text = path.posix();
            if (const char* home = g_get_home_dir(); home && text == home) names.emplace_back("user-home");
            static constexpr std::array<std::pair<GUserDirectory, const char*>, 8> special{{
                {G_USER_DIRECTORY_DESKTOP, "user-desktop"},
                {G_USER_DIRECTORY_DOCUMENTS, "folder-documents"},
                {G_USER_DIRECTORY_DOWNLOAD, "folder-download"},
                {G_USER_DIRECTORY_MUSIC, "folder-music"},
                {G_USER_DIRECTORY_PICTURES, "folder-pictures"},
                {G_USER_DIRECTORY_PUBLIC_SHARE, "folder-publicshare"},
                {G_USER_DIRECTORY_TEMPLATES, "folder-templates"},
                {G_USER_DIRECTORY_VIDEOS, "folder-videos"},
            }};
            for (const auto& [directory, name] : special) {
                const char* folder = g_get_user_special_dir(directory);
                if (folder && text == folder) names.emplace_back(name);
            }
        }
        names.emplace_back("folder");
        return names;
    }
    return contentTypeIconNames(path.lastComponent().value_or(std::string()));
}

IconCache::Loader IconCache::defaultLoader() {
    return [](const FSPath& path, bool isDirectory) -> std::optional<QPixmap> {
        if (!path.isLocal()) return std::nullopt;
        QPixmap pixmap = themePixmap(iconNames(path, isDirectory));
        if (pixmap.isNull()) return std::nullopt;
        return pixmap;
    };
}

QPixmap IconCache::directoryPlaceholder() {
    static const QPixmap image = [] {
        QPixmap pixmap = themePixmap({"folder"});
        return pixmap.isNull() ? emptyIcon() : pixmap;
    }();
    return image;
}

QPixmap IconCache::filePlaceholder() {
    static const QPixmap image = [] {
        QPixmap pixmap = themePixmap({"application-octet-stream", "text-x-generic"});
        return pixmap.isNull() ? emptyIcon() : pixmap;
    }();
    return image;
}

QPixmap IconCache::icon(const FSPath& path, bool isDirectory, std::function<void()> onLoad) {
    if (!path.isLocal()) return isDirectory ? directoryPlaceholder() : typeIcon(path);
    if (auto it = images_.find(path); it != images_.end()) {
        ++hitCount_;
        return it->second;
    }
    ++missCount_;
    QPixmap placeholder = isDirectory ? directoryPlaceholder() : filePlaceholder();
    if (policy_ == LoadPolicy::immediate) {
        auto image = loader_ ? loader_(path, isDirectory) : std::nullopt;
        if (!image) return placeholder;
        remember(*image, path);
        return *image;
    }
    if (loading_.contains(path)) return placeholder;
    loading_.insert(path);
    std::weak_ptr<IconCache*> weak = self_;
    auto* app = QCoreApplication::instance();
    QMetaObject::invokeMethod(
        app,
        [weak, path, isDirectory, onLoad = std::move(onLoad)] {
            auto self = weak.lock();
            if (!self || !*self) return;
            IconCache& cache = **self;
            auto image = cache.loader_ ? cache.loader_(path, isDirectory) : std::nullopt;
            if (!*self) return;  // the loader's own events may have ended the cache
            const bool overtaken = cache.invalidatedDuringLoad_.contains(path);
            cache.loading_.erase(path);
            cache.invalidatedDuringLoad_.erase(path);
            if (image && !overtaken) {
                cache.remember(*image, path);
                if (onLoad) onLoad();
            }
        },
        Qt::QueuedConnection);
    return placeholder;
}

std::optional<QPixmap> IconCache::cached(const FSPath& path) const {
    auto it = images_.find(path);
    if (it == images_.end()) return std::nullopt;
    return it->second;
}

QPixmap IconCache::typeIcon(const FSPath& path) {
    const std::string key = lowerExtension(path);
    if (auto it = typeIcons_.find(key); it != typeIcons_.end()) return it->second;
    QPixmap image = themePixmap(contentTypeIconNames(key.empty() ? std::string("file") : "file." + key));
    if (image.isNull()) image = filePlaceholder();
    if (typeIcons_.size() >= typeIconCapacity) {
        const std::size_t batch = typeIconCapacity / 4;
        for (std::size_t i = 0; i < batch && !typeOrder_.empty(); ++i) {
            typeIcons_.erase(typeOrder_.front());
            typeOrder_.pop_front();
        }
    }
    typeIcons_.emplace(key, image);
    typeOrder_.push_back(key);
    return image;
}

void IconCache::remember(const QPixmap& image, const FSPath& path) {
    const std::size_t before = order_.size();
    if (images_.insert_or_assign(path, image).second) {
        order_.push_back(path);
    } else {
        std::erase(order_, path);
        order_.push_back(path);
    }
    if (before < capacity_) return;
    const std::size_t batch = capacity_ < 4 ? 1 : capacity_ / 4;
    for (std::size_t i = 0; i < batch && !order_.empty(); ++i) {
        images_.erase(order_.front());
        order_.pop_front();
    }
}

void IconCache::forget(const FSPath& path) {
    if (images_.erase(path) == 0) return;
    std::erase(order_, path);
}

void IconCache::invalidate(const FSPath& path) {
    forget(path);
    if (loading_.contains(path)) invalidatedDuringLoad_.insert(path);
}

void IconCache::invalidateUnder(const FSPath& folder) {
    std::vector<FSPath> children;
    for (const auto& [path, image] : images_) {
        if (path.parent() == folder) children.push_back(path);
    }
    for (const FSPath& path : children) images_.erase(path);
    if (!children.empty()) {
        std::erase_if(order_, [&](const FSPath& path) { return !images_.contains(path); });
    }
    for (const FSPath& path : loading_) {
        if (path.parent() == folder) invalidatedDuringLoad_.insert(path);
    }
}

void IconCache::removeAll() {
    images_.clear();
    order_.clear();
    for (const FSPath& path : loading_) invalidatedDuringLoad_.insert(path);
}

}  // namespace zorvik::paneui
