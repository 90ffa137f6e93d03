#include "PaneUI/Themes/SymbolImages.h"

#include "PaneUI/Themes/ThemeIconNames.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QSize>
#include <QStandardPaths>

#include <array>
#include <vector>

namespace zorvik::paneui::SymbolImages {

namespace {

struct Symbol {
    std::string_view name;
    std::array<const char*, 3> themeNames;  // unused places are null
};

// Symbolic icon names first: they are monochrome and take the tint.
const std::vector<Symbol>& table() {
    static const std::vector<Symbol> symbols{{
        {"archivebox.fill", {"package-x-generic-symbolic", "package-x-generic"}},
        {"arrow.up.left.and.arrow.down.right", {"view-fullscreen-symbolic", "view-fullscreen"}},
        {"arrow.clockwise.circle.fill", {"view-refresh-symbolic", "view-refresh"}},
        {"checkmark", {"object-select-symbolic", "emblem-ok-symbolic"}},
        {"checkmark.circle", {"emblem-ok-symbolic", "emblem-default-symbolic"}},
        {"minus.circle", {"list-remove-symbolic", "list-remove"}},
        {"pencil.circle", {"document-edit-symbolic"}},
        {"chevron.down", {"pan-down-symbolic", "go-down-symbolic", "go-down"}},
        {"exclamationmark.triangle", {"dialog-warning-symbolic", "dialog-warning"}},
        {"exclamationmark.triangle.fill", {"dialog-warning-symbolic", "dialog-warning"}},
        {"externaldrive.fill", {"media-removable-symbolic", "drive-removable-media-symbolic", "drive-removable-media"}},
        {"folder.fill", {"folder-symbolic", "folder"}},
        {"info.circle.fill", {"help-about-symbolic", "dialog-information-symbolic", "dialog-information"}},
        {"info.circle", {"dialog-information-symbolic", "dialog-information"}},
        {"internaldrive.fill", {"drive-harddisk-symbolic", "drive-harddisk"}},
        {"lock.fill", {"changes-prevent-symbolic", "system-lock-screen-symbolic"}},
        {"network", {"folder-remote-symbolic", "network-workgroup-symbolic", "network-workgroup"}},
        {"network.slash", {"network-offline-symbolic", "network-error-symbolic"}},
        {"exclamationmark.shield", {"security-low-symbolic", "dialog-warning-symbolic"}},
        {"questionmark.folder", {}},
        {"plus", {"list-add-symbolic", "list-add"}},
        {"server.rack", {"network-server-symbolic", "network-server"}},
        {"xmark", {"window-close-symbolic", "window-close"}},
        {"xmark.circle.fill", {"process-stop-symbolic", "edit-clear-symbolic", "process-stop"}},
        // Symbol classes of entries.
        {"doc.fill", {"x-office-document-symbolic", "text-x-generic-symbolic"}},
        {"doc.plaintext.fill", {"text-x-generic-symbolic"}},
        {"doc.text.fill", {"x-office-document-symbolic", "text-x-generic-symbolic"}},
        {"doc.richtext.fill", {"x-office-document-symbolic", "text-x-generic-symbolic"}},
        {"photo.fill", {"image-x-generic-symbolic"}},
        {"film.fill", {"video-x-generic-symbolic"}},
        {"music.note", {"audio-x-generic-symbolic"}},
        {"tablecells.fill", {"x-office-spreadsheet-symbolic"}},
        {"rectangle.on.rectangle.angled", {"x-office-presentation-symbolic"}},
        {"chevron.left.forwardslash.chevron.right", {"text-x-script-symbolic"}},
        {"doc.zipper", {"package-x-generic-symbolic"}},
        {"terminal.fill", {"utilities-terminal-symbolic"}},
        {"questionmark.text.page.fill", {"dialog-question-symbolic"}},
        {"chevron.up", {"pan-up-symbolic", "go-up-symbolic", "go-up"}},
        // Commands.
        {"chevron.left", {"go-previous-symbolic", "go-previous"}},
        {"chevron.right", {"go-next-symbolic", "go-next"}},
        {"arrow.clockwise", {"view-refresh-symbolic", "view-refresh"}},
        {"eye", {"view-reveal-symbolic"}},
        {"pencil", {"document-edit-symbolic"}},
        {"square.on.square", {"edit-copy-symbolic", "edit-copy"}},
        {"rectangle.portrait.and.arrow.right", {"go-jump-symbolic"}},
        {"pencil.line", {"document-edit-symbolic"}},
        {"folder.badge.plus", {"folder-new-symbolic", "folder-new"}},
        {"doc.badge.plus", {"document-new-symbolic", "document-new"}},
        {"trash", {"user-trash-symbolic", "user-trash"}},
        {"xmark.bin", {"edit-delete-symbolic", "edit-delete"}},
        {"magnifyingglass", {"edit-find-symbolic", "system-search-symbolic"}},
        {"rectangle.split.2x1", {"view-dual-symbolic"}},
        {"questionmark.circle", {"help-browser-symbolic", "help-faq-symbolic"}},
        {"sidebar.right", {"sidebar-show-right-symbolic", "view-right-pane-symbolic"}},
        {"line.3.horizontal.decrease", {"view-filter-symbolic"}},
        {"arrow.up.arrow.down", {"view-sort-ascending-symbolic"}},
        {"arrow.down", {"go-down-symbolic", "go-down"}},
        {"arrow.up", {"go-up-symbolic", "go-up"}},
        {"list.bullet.rectangle", {"view-list-symbolic"}},
        {"apple.terminal", {"utilities-terminal-symbolic", "utilities-terminal"}},
        // The terminal drawer's tabs and the cover of an ended session.
        {"apple.terminal.fill", {"utilities-terminal-symbolic", "utilities-terminal"}},
        {"power", {"system-shutdown-symbolic", "system-shutdown"}},
        // The job queue.
        {"tray", {"mail-inbox-symbolic", "mail-inbox"}},
        // The toolbar's own items.
        {"slider.horizontal.3", {}},
        {"gearshape", {"emblem-system-symbolic", "preferences-system-symbolic"}},
        // The command palette's kinds of items (and "keyboard.fill" below).
        {"folder", {"folder-symbolic", "folder"}},
        {"externaldrive.connected.to.line.below", {"network-server-symbolic", "network-wired-symbolic"}},
        {"chevron.right.2", {}},
        // The preview's state card (and "folder" above).
        {"archivebox", {"package-x-generic-symbolic", "package-x-generic"}},
        {"arrow.triangle.2.circlepath", {"media-playlist-repeat-symbolic", "emblem-synchronizing-symbolic"}},
        {"hourglass", {"content-loading-symbolic"}},
        // The tiles of the settings sidebar (and "folder.fill", "apple.terminal.fill" and
        // "arrow.triangle.2.circlepath" above).
        {"gearshape.fill", {"emblem-system-symbolic", "preferences-system-symbolic"}},
        {"paintpalette.fill", {"applications-graphics-symbolic", "preferences-desktop-appearance-symbolic"}},
        {"keyboard.fill", {"input-keyboard-symbolic", "preferences-desktop-keyboard-symbolic"}},
        {"eye.fill", {"view-reveal-symbolic"}},
        // Our own drawings only.
        {"square.dashed", {}},
        {"circle.dashed", {}},
        {"TabWriteProtected", {}},
        {"bolt.slash", {}},
    }};
    return symbols;
}

const Symbol* find(std::string_view name) {
    for (const Symbol& symbol : table()) {
        if (symbol.name == name) return &symbol;
    }
    return nullptr;
}

QString ownArt(std::string_view name) {
    return QStringLiteral(":/zorvik/symbols/") + QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) +
           QStringLiteral(".svg");
}

}  // namespace

const std::vector<std::string_view>& names() {
    static const std::vector<std::string_view> all = [] {
        std::vector<std::string_view> list;
        for (const Symbol& symbol : table()) list.push_back(symbol.name);
        return list;
    }();
    return all;
}

QStringList themeNames(std::string_view name) {
    QStringList list;
    if (const Symbol* symbol = find(name)) {
        for (const char* themeName : symbol->themeNames) {
            if (themeName) list << QString::fromLatin1(themeName);
        }
    }
    return list;
}

QIcon icon(std::string_view name) {
    if (!find(name)) return {};
    for (const QString& themeName : themeNames(name)) {
        if (ThemeIconNames::mayHave(themeName) && QIcon::hasThemeIcon(themeName)) return QIcon::fromTheme(themeName);
    }
    QString art = ownArt(name);
    if (QFile::exists(art)) return QIcon(art);
    return {};
}

QPixmap tinted(std::string_view name, const QSize& size, const QColor& tint, qreal devicePixelRatio) {
    QIcon image = icon(name);
    if (image.isNull()) return {};
    QPixmap pixmap = image.pixmap(size, devicePixelRatio);
    if (pixmap.isNull()) return pixmap;
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), tint);
    return pixmap;
}

void installIconThemeFallback() {
    // Platforms without a desktop theme also search no icon folders: add the freedesktop ones.
    QStringList paths = QIcon::themeSearchPaths();
    QStringList folders{QDir::homePath() + QStringLiteral("/.icons")};
    for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        folders << data + QStringLiteral("/icons");
    folders << QStringLiteral("/usr/share/icons");
    for (const QString& folder : folders) {
        if (!paths.contains(folder) && QDir(folder).exists()) paths << folder;
    }
    QIcon::setThemeSearchPaths(paths);

    QString current = QIcon::themeName();
    if (current.isEmpty() || current == QLatin1String("hicolor")) QIcon::setThemeName(QStringLiteral("Adwaita"));
    if (QIcon::fallbackThemeName().isEmpty()) QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
}

}  // namespace zorvik::paneui::SymbolImages
