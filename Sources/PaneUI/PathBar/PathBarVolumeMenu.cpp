// The volume and server menu of the path bar: built from the volume list and the server entries,
// its selected item following the pane's path, and kept still while it is open.

#include "PaneUI/PathBar/PathBarView.h"

#include "Commands/NameCollation.h"
#include "PaneUI/PathBar/PathBarControls.h"
#include "PaneUI/Themes/PaneUIText.h"
#include "PaneUI/Themes/Tooltips.h"
#include "PaneUI/Widgets/LiteralTitle.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QTimer>

#include <algorithm>

namespace zorvik::paneui {

using filekitcore::FSPath;
using Action = PathBarView::VolumeMenuAction;

namespace {

QPointer<QMenu>& trackingSlot() {
    static QPointer<QMenu> menu;
    return menu;
}

QPointer<PathBarView>& pendingSlot() {
    static QPointer<PathBarView> bar;
    return bar;
}

const auto text = paneUIResolved;

QString menuTitle(const std::string& title) { return literalTitle(QString::fromStdString(title)); }

std::string serverTitle(const ServerEntry& entry) {
    return entry.isLost() ? text({"%@ (Verbindung verloren)", {entry.title}}) : entry.title;
}

const char* symbolOf(VolumeEntry::Kind kind) {
    switch (kind) {
        case VolumeEntry::Kind::internalDrive: return "internaldrive.fill";
        case VolumeEntry::Kind::externalDrive: return "externaldrive.fill";
        case VolumeEntry::Kind::network: break;
    }
    return "network";
}

}  // namespace

QMenu* PathBarView::trackingMenu() { return trackingSlot().data(); }
PathBarView* PathBarView::pendingVolumeMenu() { return pendingSlot().data(); }

void PathBarView::update(const std::vector<VolumeEntry>& volumes) {
    if (trackingMenu() && trackingMenu() == volumePopUp_->volumeMenu()) {
        pendingVolumes_ = volumes;
        return;
    }
    applyVolumes(volumes);
}

void PathBarView::applyVolumes(std::vector<VolumeEntry> volumes) {
    pendingVolumes_.reset();
    volumes_ = std::move(volumes);
    menuActions_.clear();
    selectedIndex_.reset();
    QMenu* menu = volumePopUp_->volumeMenu();
    // The old items go later: one of them may be the item whose choice led here.
    for (QAction* old : menu->actions()) {
        menu->removeAction(old);
        old->deleteLater();
    }

    for (const VolumeEntry& entry : volumes_) {
        std::string title = entry.displayName(volumes_);
        if (entry.isEjectable) title += " \u23CF";
        addMenuItem(menuTitle(title), {Action::Navigate{entry}}, false);
        if (entry.isEjectable) addMenuItem(menuTitle(text("Auswerfen")), {Action::Eject{entry}}, true);
    }
    if (offersServers) appendServerItems();
    selectVolume(currentPath_);
    rebuildStationsIfTheRootMoved();
}

void PathBarView::appendServerItems() {
    addMenuItem({}, {Action::Inert{}}, false);
    addMenuItem(menuTitle(text("Server")), {Action::Inert{}}, false);

    struct Sorted {
        std::string key;
        const ServerEntry* entry;
    };
    std::vector<Sorted> connections;
    std::vector<Sorted> profiles;
    for (const ServerEntry& entry : servers) {
        (entry.connectionID() ? connections : profiles).push_back({commands::NameCollation::sortKey(entry.title), &entry});
    }
    const auto byTitle = [](const Sorted& a, const Sorted& b) { return a.key < b.key; };
    std::stable_sort(connections.begin(), connections.end(), byTitle);
    std::stable_sort(profiles.begin(), profiles.end(), byTitle);

    for (const Sorted& sorted : connections) {
        const ServerEntry& entry = *sorted.entry;
        const std::string title = entry.isLost() ? serverTitle(entry) : entry.title + " \u23CF";
        addMenuItem(menuTitle(title), {Action::Server{entry}}, false);
        addMenuItem(menuTitle(text("Trennen")), {Action::Disconnect{*entry.connectionID()}}, true);
    }
    for (const Sorted& sorted : profiles) {
        addMenuItem(menuTitle(sorted.entry->title), {Action::Server{*sorted.entry}}, false);
    }

    addMenuItem({}, {Action::Inert{}}, false);
    addMenuItem(menuTitle(text("Mit Server verbinden…")), {Action::OpenConnectionWindow{}}, false);
    volumePopUp_->volumeMenu()->actions().back()->setObjectName(QStringLiteral("zorv.volumes.connectWindow"));
}

void PathBarView::addMenuItem(const QString& title, VolumeMenuAction action, bool indented) {
    QMenu* menu = volumePopUp_->volumeMenu();
    const bool inert = std::holds_alternative<Action::Inert>(action.value);
    QAction* item = nullptr;
    if (inert && title.isEmpty()) {
        item = menu->addSeparator();
    } else {
        item = menu->addAction(indented ? QStringLiteral("    ") + title : title);
        if (inert) {
            // The section header: set apart by its weight, and it does nothing.
            QFont bold = item->font();
            bold.setBold(true);
            item->setFont(bold);
        }
        QPointer<PathBarView> self(this);
        QObject::connect(item, &QAction::triggered, this, [self, action] {
            if (self) self->chosen(action);
        });
    }
    item->setData(static_cast<qulonglong>(menuActions_.size()));
    menuActions_.push_back(std::move(action));
}

std::optional<std::size_t> PathBarView::indexOf(const VolumeMenuAction& action) const {
    const auto found = std::find(menuActions_.begin(), menuActions_.end(), action);
    if (found == menuActions_.end()) return std::nullopt;
    return static_cast<std::size_t>(found - menuActions_.begin());
}

void PathBarView::selectItem(std::optional<std::size_t> index) {
    selectedIndex_ = index;
    const auto items = volumePopUp_->volumeMenu()->actions();
    // Only the selected item carries a check mark.
    for (qsizetype i = 0; i < items.size(); ++i) {
        const bool selected = index && static_cast<qsizetype>(*index) == i;
        items[i]->setCheckable(selected);
        items[i]->setChecked(selected);
    }
}

std::optional<VolumeEntry> PathBarView::volumeMatch(const FSPath& path) const {
    const VolumeEntry* best = nullptr;
    for (const VolumeEntry& entry : volumes_) {
        if (!path.isDescendant(entry.path, true)) continue;
        if (!best || entry.path.components().size() > best->path.components().size()) best = &entry;
    }
    if (!best) return std::nullopt;
    return *best;
}

void PathBarView::selectVolume(const FSPath& path) {
    if (const auto* id = path.endpoint().sftpID()) {
        selectServer(*id);
        return;
    }
    if (path.isArchive()) {
        selectItem(std::nullopt);
        refreshChip();
        return;
    }
    const auto match = volumeMatch(path);
    const auto origin = match ? match->originText() : std::nullopt;
    Tooltips::attach(QString::fromStdString(origin.value_or("")), volumePopUp_);
    selectItem(match ? indexOf({Action::Navigate{*match}}) : std::nullopt);
    refreshChip();
}

void PathBarView::selectServer(const filekitcore::SFTPConnectionID& id) {
    const auto found =
        std::find_if(servers.begin(), servers.end(), [&](const ServerEntry& entry) { return entry.connectionID() == id; });
    std::optional<std::size_t> index;
    if (found != servers.end()) index = indexOf({Action::Server{*found}});
    if (index) {
        selectItem(index);
        Tooltips::attach(paneUIString({"Verbunden über ssh: %@", {found->detail.value_or(found->title)}}), volumePopUp_);
    } else {
        selectItem(std::nullopt);
        Tooltips::attach(QString(), volumePopUp_);
    }
    refreshChip();
}

void PathBarView::refreshChip() {
    std::string symbol;
    std::string title = "–";
    if (selectedIndex_ && *selectedIndex_ < menuActions_.size()) {
        const auto& action = menuActions_[*selectedIndex_].value;
        if (const auto* navigate = std::get_if<Action::Navigate>(&action)) {
            title = navigate->volume.displayName(volumes_);
            symbol = symbolOf(navigate->volume.kind);
        } else if (const auto* server = std::get_if<Action::Server>(&action)) {
            title = serverTitle(server->entry);
            symbol = "server.rack";
        }
    }
    volumePopUp_->setChip(std::move(symbol), QString::fromStdString(title));
}

void PathBarView::volumeChosen(std::size_t index) {
    if (index >= menuActions_.size()) {
        refreshChip();
        return;
    }
    chosen(VolumeMenuAction(menuActions_[index]));
}

void PathBarView::chosen(const VolumeMenuAction& action) {
    const auto listed = [this](const VolumeEntry& volume) {
        return std::find(volumes_.begin(), volumes_.end(), volume) != volumes_.end();
    };
    if (const auto* navigate = std::get_if<Action::Navigate>(&action.value)) {
        if (listed(navigate->volume)) {
            selectItem(indexOf(action));
            if (onSelectVolume) onSelectVolume(navigate->volume);
        }
    } else if (const auto* eject = std::get_if<Action::Eject>(&action.value)) {
        if (listed(eject->volume)) {
            selectVolume(currentPath_);
            if (!selectedIndex_) selectItem(indexOf({Action::Navigate{eject->volume}}));
            if (onEjectVolume) onEjectVolume(eject->volume);
        }
    } else if (const auto* server = std::get_if<Action::Server>(&action.value)) {
        selectVolume(currentPath_);
        const bool stillListed = std::find(servers.begin(), servers.end(), server->entry) != servers.end();
        if (stillListed && onSelectServer) onSelectServer(server->entry);
    } else if (const auto* disconnect = std::get_if<Action::Disconnect>(&action.value)) {
        selectVolume(currentPath_);
        if (onDisconnectServer) onDisconnectServer(disconnect->id);
    } else if (std::holds_alternative<Action::OpenConnectionWindow>(action.value)) {
        selectVolume(currentPath_);
        if (onOpenConnectionWindow) onOpenConnectionWindow();
    } else {
        selectVolume(currentPath_);
    }
    refreshChip();
}

// ---- Open menus

void PathBarView::menuWillOpen() { trackingSlot() = volumePopUp_->volumeMenu(); }

void PathBarView::menuDidClose() {
    if (trackingSlot() == volumePopUp_->volumeMenu()) trackingSlot() = nullptr;
    if (!pendingVolumes_) return;
    QTimer::singleShot(0, this, [this] {
        if (pendingVolumes_) applyVolumes(*pendingVolumes_);
    });
}

void PathBarView::showVolumeMenu() {
    if (pendingVolumeMenu()) {
        pendingSlot() = this;
        return;
    }
    QMenu* open = trackingMenu();
    if (!open) {
        volumePopUp_->openMenu();
        return;
    }
    trackingSlot() = nullptr;
    pendingSlot() = this;
    open->hide();
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        QPointer<PathBarView> bar = pendingSlot();
        pendingSlot() = nullptr;
        if (bar) bar->volumePopUp_->openMenu();
    });
}

}  // namespace zorvik::paneui
