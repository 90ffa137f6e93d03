#include "PaneUI/FileTable/FileSymbolImages.h"

#include "PaneUI/FileTable/IconCache.h"
#include "PaneUI/Themes/SymbolImages.h"
#include "PaneUI/Themes/ZorvikTheme.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPainter>

#include <map>
#include <utility>

namespace zorvik::paneui::FileSymbolImages {

using commands::FileSymbol;

std::optional<std::string_view> symbolName(FileSymbol symbol) {
    switch (symbol) {
        case FileSymbol::system: return std::nullopt;
        case FileSymbol::document: return "doc.fill";
        case FileSymbol::plainText: return "doc.plaintext.fill";
        case FileSymbol::richText: return "doc.text.fill";
        case FileSymbol::pdf: return "doc.richtext.fill";
        case FileSymbol::image: return "photo.fill";
        case FileSymbol::movie: return "film.fill";
        case FileSymbol::audio: return "music.note";
        case FileSymbol::spreadsheet: return "tablecells.fill";
        case FileSymbol::presentation: return "rectangle.on.rectangle.angled";
        case FileSymbol::code: return "chevron.left.forwardslash.chevron.right";
        case FileSymbol::archive: return "doc.zipper";
        case FileSymbol::diskImage: return "externaldrive.fill";
        case FileSymbol::executable: return "terminal.fill";
        case FileSymbol::special: return "questionmark.text.page.fill";
    }
    return std::nullopt;
}

std::optional<QPixmap> image(FileSymbol symbol) {
    // Keyed by the tint too: the tint follows the appearance, a drawn image does not.
    static std::map<std::pair<FileSymbol, QRgb>, QPixmap> images;
    const auto name = symbolName(symbol);
    if (!name) return std::nullopt;
    const auto tint = ZorvikTheme::fileSymbolColor(symbol);
    if (!tint) return std::nullopt;
    const std::pair key{symbol, tint->rgba()};
    if (auto it = images.find(key); it != images.end()) return it->second;
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    const qreal ratio = app ? app->devicePixelRatio() : 1.0;
    // Drawn at 16 inside the table's 20-point icon square, like the desktop's own icons.
    QPixmap symbolImage = SymbolImages::tinted(*name, QSize(16, 16), *tint, ratio);
    if (symbolImage.isNull()) return std::nullopt;
    QPixmap framed(static_cast<int>(IconCache::iconSide * ratio), static_cast<int>(IconCache::iconSide * ratio));
    framed.setDevicePixelRatio(ratio);
    framed.fill(Qt::transparent);
    {
        QPainter painter(&framed);
        painter.drawPixmap(QPointF(2, 2), symbolImage);
    }
    images.emplace(key, framed);
    return framed;
}

namespace {

qreal pixelRatio() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    return app ? app->devicePixelRatio() : 1.0;
}

// The desktop theme's icon of that name, else our own drawing (the emblems and the broken link
// are coloured pictures, not tinted symbols).
QIcon themedOrOwn(const char* themeName, const char* own) {
    if (themeName && QIcon::hasThemeIcon(QString::fromLatin1(themeName))) return QIcon::fromTheme(QString::fromLatin1(themeName));
    return QIcon(QStringLiteral(":/zorvik/symbols/") + QString::fromLatin1(own) + QStringLiteral(".svg"));
}

// `base` in the table's icon square with `emblem` over its lower right corner.
QPixmap withEmblem(const QPixmap& base, const QIcon& mark) {
    const qreal ratio = pixelRatio();
    const int side = IconCache::iconSide;
    QPixmap framed(static_cast<int>(side * ratio), static_cast<int>(side * ratio));
    framed.setDevicePixelRatio(ratio);
    framed.fill(Qt::transparent);
    QPainter painter(&framed);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!base.isNull()) painter.drawPixmap(QRectF(0, 0, side, side), base, QRectF(base.rect()));
    if (!mark.isNull()) {
        constexpr int emblemSide = 11;
        const QPixmap image = mark.pixmap(QSize(emblemSide, emblemSide), ratio);
        painter.drawPixmap(QRectF(side - emblemSide, side - emblemSide, emblemSide, emblemSide), image,
                           QRectF(image.rect()));
    }
    return framed;
}

}  // namespace

QPixmap linked(const QPixmap& target) {
    // Keyed by the target's image: the icons of a folder's links mostly share a few images.
    static std::map<qint64, QPixmap> images;
    if (auto it = images.find(target.cacheKey()); it != images.end()) return it->second;
    if (images.size() >= 512) images.clear();
    QPixmap image = withEmblem(target, themedOrOwn("emblem-symbolic-link", "LinkEmblem"));
    images.emplace(target.cacheKey(), image);
    return image;
}

QPixmap brokenLink() {
    static std::map<qreal, QPixmap> images;
    const qreal ratio = pixelRatio();
    if (auto it = images.find(ratio); it != images.end()) return it->second;
    // The theme's picture of a link, with our red cross: the theme's grey one reads like the link emblem.
    const QIcon base = themedOrOwn("inode-symlink", "LinkBroken");
    const QPixmap image = withEmblem(base.pixmap(QSize(IconCache::iconSide, IconCache::iconSide), ratio),
                                     themedOrOwn(nullptr, "LinkBrokenEmblem"));
    images.emplace(ratio, image);
    return image;
}

}  // namespace zorvik::paneui::FileSymbolImages
