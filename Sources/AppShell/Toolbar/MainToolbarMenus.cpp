// The toolbar's menus: the view menu, the connect menu, the overflow menu and the strip's
// context menu.

#include "AppShell/Menu/MainMenu.h"
#include "AppShell/Toolbar/MainToolbarController.h"
#include "AppShell/Toolbar/SymbolStripCell.h"
#include "AppShell/Windows/MainWindow.h"
#include "Commands/Localization.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "PaneUI/Themes/SymbolImages.h"
#include "PaneUI/Themes/ZorvikTheme.h"
#include "PaneUI/Window/DualPaneViewController.h"

#include <QMenu>

namespace zorvik::appshell {

namespace {

using commands::SortKey;
namespace Catalog = ToolbarCatalog;

QString localizedText(const char* text) { return QString::fromStdString(commands::localized(commands::LocalizationValue(text))); }

QString sortTitle(SortKey key) {
    switch (key) {
        case SortKey::name: return localizedText("Name");
        case SortKey::kind: return localizedText("Typ");
        case SortKey::ext: return localizedText("Erweiterung");
        case SortKey::size: return localizedText("Größe");
        case SortKey::date: return localizedText("Geändert");
        case SortKey::path: return localizedText("Pfad");
    }
    return {};
}

// Menu texts take "&" as a mnemonic mark: a name shows as it is.
QString plainMenuText(const std::string& text) {
    return QString::fromStdString(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QIcon menuSymbol(const std::string& name) {
    const int size = 18;
    QPixmap image = paneui::SymbolImages::tinted(name, QSize(size, size), paneui::ZorvikTheme::text());
    if (image.isNull()) image = paneui::SymbolImages::tinted("tray", QSize(size, size), paneui::ZorvikTheme::text());
    return image.isNull() ? QIcon() : QIcon(image);
}

}  // namespace

void MainToolbarController::fillViewMenu(QMenu& menu) {
    const commands::PaneState& state = workspace_->source().pane();
    const commands::SortSpec sort = state.sort;
    const bool isVirtual = state.location.isVirtual();
    menu.clear();

    QPointer<MainToolbarController> self(this);
    auto entryItem = [&](QMenu& into, const MoreEntry& entry, const QString& title, bool checked) {
        QAction* item = into.addAction(title);
        item->setCheckable(true);
        item->setChecked(checked);
        QObject::connect(item, &QAction::triggered, this, [self, entry] {
            if (self) self->chooseMoreEntry(entry);
        });
        return item;
    };

    auto* sortMenu = new QMenu(localizedText("Sortieren nach"), &menu);
    for (SortKey key : commands::allSortKeys) {
        if (key == SortKey::path && !isVirtual) continue;
        entryItem(*sortMenu, MoreEntry{MoreEntry::SortKey{key}}, sortTitle(key), key == sort.key);
    }
    menu.addMenu(sortMenu);
    menu.addSeparator();
    entryItem(menu, MoreEntry{MoreEntry::Ascending{true}}, localizedText("Aufsteigend"), sort.ascending);
    entryItem(menu, MoreEntry{MoreEntry::Ascending{false}}, localizedText("Absteigend"), !sort.ascending);
    menu.addSeparator();
    auto* host = host_ ? host_() : nullptr;
    entryItem(menu, MoreEntry{MoreEntry::FunctionBar{}}, localizedText("F-Tasten-Leiste"), host && !host->isFunctionBarHidden());
    entryItem(menu, MoreEntry{MoreEntry::HiddenEntries{}}, localizedText("Versteckte Dateien"), workspace_->showsHiddenEntries());
    entryItem(menu, MoreEntry{MoreEntry::ExtensionColumn{}}, localizedText("Spalte Erweiterung"), workspace_->showsExtensionColumn());
}

void MainToolbarController::chooseMoreEntry(const MoreEntry& entry) {
    commands::PaneStore& pane = workspace_->source();
    const commands::SortSpec sort = pane.pane().sort;
    if (const auto* key = std::get_if<MoreEntry::SortKey>(&entry.value)) {
        pane.setSort({key->key, sort.ascending});
    } else if (const auto* direction = std::get_if<MoreEntry::Ascending>(&entry.value)) {
        pane.setSort({sort.key, direction->ascending});
    } else if (std::holds_alternative<MoreEntry::FunctionBar>(entry.value)) {
        if (auto* host = host_ ? host_() : nullptr) host->toggleFunctionBar();
    } else if (std::holds_alternative<MoreEntry::HiddenEntries>(entry.value)) {
        workspace_->toggleHiddenEntries();
    } else {
        workspace_->toggleExtensionColumn();
    }
}

void MainToolbarController::fillConnectMenu(QMenu& menu) {
    menu.clear();
    QPointer<MainToolbarController> self(this);
    const auto servers = serverPlaces_ ? serverPlaces_->serverPlaceServers() : std::vector<ServerPlaceServer>{};
    auto choiceItem = [&](const QString& title, const ServerPlaceChoice& choice, const std::string& identifier) {
        QAction* item = menu.addAction(title);
        item->setObjectName(QString::fromStdString(identifier));
        QObject::connect(item, &QAction::triggered, this, [self, choice] {
            if (self) self->chooseServerPlace(choice);
        });
        return item;
    };
    for (const auto& server : servers) {
        choiceItem(plainMenuText(server.name), ServerPlaceChoice{ServerPlaceChoice::Server{server.ref}},
                   "zorv.toolbar.connect.server." + server.ref.id.upperText());
        for (const auto& place : server.places) {
            // Places stand indented under their server.
            choiceItem(QStringLiteral("    ") + plainMenuText(place.name),
                       ServerPlaceChoice{ServerPlaceChoice::Place{server.ref, place.id}},
                       "zorv.toolbar.connect.place." + place.id.upperText());
        }
    }
    if (!menu.actions().isEmpty()) menu.addSeparator();
    QAction* window = menu.addAction(localizedText("Mit Server verbinden…"));
    window->setObjectName(QStringLiteral("zorv.toolbar.connect.window"));
    QObject::connect(window, &QAction::triggered, this, [self] {
        if (self) self->openConnectionWindowFromMenu();
    });
}

void MainToolbarController::chooseServerPlace(const ServerPlaceChoice& choice) {
    if (!serverPlaces_) return;
    serverPlaces_->openServerPlace(choice, optionKeyDown && optionKeyDown());
}

void MainToolbarController::openConnectionWindowFromMenu() {
    if (serverPlaces_) serverPlaces_->openConnectionWindow(paneui::ConnectionWindowFocus::list);
}

void MainToolbarController::showViewMenu() { presentMenu(*moreMenu_, *cells_.at(Item::view)); }

void MainToolbarController::showConnectMenu() { presentMenu(*connectMenu_, *cells_.at(Item::connect)); }

void MainToolbarController::showConnectMenuFromCommand() {
    SymbolStripCell* cell = cells_.at(Item::connect);
    if (isStripShown() && isVisibleInWindow(cell)) {
        presentMenu(*connectMenu_, *cell);
        return;
    }
    if (QWidget* host = hostView()) {
        presentMenu(*connectMenu_, *host);
        return;
    }
    presentMenu(*connectMenu_, *cell);
}

QAction* MainToolbarController::overflowRow(QMenu& menu, Item item) {
    const QString title = QString::fromStdString(Catalog::catalogLabel(item));
    QAction* row = nullptr;
    if (item == Item::view || item == Item::connect) {
        auto* submenu = new QMenu(title, &menu);
        if (item == Item::view) fillViewMenu(*submenu);
        else fillConnectMenu(*submenu);
        row = menu.addMenu(submenu);
    } else {
        row = menu.addAction(title);
        QPointer<MainToolbarController> self(this);
        std::function<void()> action = item == Item::jobs ? std::function<void()>([self] {
            if (self) self->toggleJobsFromOverflow();
        })
                                                          : cellAction(item);
        QObject::connect(row, &QAction::triggered, this, [action] {
            if (action) action();
        });
    }
    row->setObjectName(QStringLiteral("zorv.toolbar.overflow.") + QString::fromUtf8(Catalog::rawName(item).data()));
    row->setEnabled(cells_.at(item)->isEnabled());
    const auto symbol = symbolNames_.find(item);
    row->setIcon(menuSymbol(symbol == symbolNames_.end() ? std::string("tray") : symbol->second));
    return row;
}

void MainToolbarController::showOverflowMenu() {
    delete overflowMenu_.data();
    auto* menu = new QMenu(strip_);
    menu->setObjectName(QStringLiteral("zorv.toolbar.overflowMenu"));
    for (Item item : strip_->overflowedItems()) overflowRow(*menu, item);
    overflowMenu_ = menu;
    presentMenu(*menu, strip_->overflowButton());
}

QMenu* MainToolbarController::makeContextMenu(MainWindow& window, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("zorv.toolbar.contextMenu"));
    QPointer<MainWindow> target(&window);
    const struct {
        const MainMenu::StandardItem& standard;
        const char* kind;
        const char* suffix;
    } entries[] = {{MainMenu::toggleToolbar(), "toggleToolbar", "hide"},
                   {MainMenu::customizeToolbar(), "customizeToolbar", "customize"}};
    for (const auto& entry : entries) {
        QAction* item = menu->addAction(QString::fromStdString(commands::localized(entry.standard.title)));
        item->setObjectName(QStringLiteral("zorv.toolbar.context.") + QLatin1String(entry.suffix));
        item->setProperty(MainMenu::fixedItemProperty, QLatin1String(entry.kind));
        const bool toggles = entry.standard.action == MainMenu::StandardAction::toggleToolbar;
        QObject::connect(item, &QAction::triggered, menu, [target, toggles] {
            if (!target) return;
            if (toggles) target->toggleToolbarShown();
            else target->runToolbarCustomizationPalette();
        });
    }
    // The window titles and enables the entries as it does its own menu's.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu, target] {
        for (QAction* item : menu->actions()) item->setEnabled(target && target->validateMenuItem(*item));
    });
    return menu;
}

}  // namespace zorvik::appshell
