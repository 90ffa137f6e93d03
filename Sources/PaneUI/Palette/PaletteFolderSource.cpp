#include "PaneUI/Palette/PaletteFolderSource.h"

#include "Commands/Pane/PaneStore.h"
#include "Commands/TransientStatus.h"
#include "Commands/Visits/VisitStore.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "Platform/Environment.h"
#include "PaneUI/Window/DualPaneViewController.h"

#include <cerrno>
#include <cstdlib>

namespace zorvik::paneui {

using filekitcore::FSPath;

PaletteFolderSource::PaletteFolderSource(std::shared_ptr<commands::VisitStore> visits, Host host, Options options)
    : visits_(std::move(visits)),
      host_(std::move(host)),
      mountTable_(options.mountTable ? std::move(options.mountTable) : std::make_shared<SystemMountTable>()),
      home_(options.home ? std::move(*options.home) : processHome()),
      volumeRoots_(options.volumeRoots ? std::move(*options.volumeRoots) : MountTable::volumeRoots()) {}

std::string PaletteFolderSource::processHome() {
    if (auto home = platform::realUserHome()) return *home;
    const char* home = std::getenv("HOME");
    return home ? home : "";
}

std::string PaletteFolderSource::abbreviated(const std::string& path, const std::string& home) {
    if (home.size() < 2) return path;
    if (path == home) return "~";
    if (path.size() > home.size() && path.compare(0, home.size(), home) == 0 && path[home.size()] == '/')
        return "~" + path.substr(home.size());
    return path;
}

std::vector<PaletteItem> PaletteFolderSource::folderItems() const {
    std::vector<PaletteItem> items;
    if (!visits_ || !visits_->isEnabled()) return items;
    const auto mounts = mountTable_->mounts();
    for (const auto& visit : visits_->ranked(maxItems)) {
        const std::string& path = visit.path;
        const FSPath folder = FSPath::local(path);
        const auto refusal = MountTable::refusal(folder, mounts, volumeRoots_);
        PaletteItem item;
        item.kind = PaletteItemKind::folder;
        item.id = path;
        item.title = folder.lastComponent().value_or(path);
        item.detail = abbreviated(path, home_);
        item.isEnabled = !refusal;
        if (refusal) item.reason = text(*refusal);
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<PaletteItem> PaletteFolderSource::provisionalItems() { return folderItems(); }

void PaletteFolderSource::items(std::function<void(std::vector<PaletteItem>)> deliver) { deliver(folderItems()); }

void PaletteFolderSource::activate(const std::string& id, PaletteActivation mode) {
    DualPaneViewController* host = host_ ? host_() : nullptr;
    if (!host) return;
    const FSPath folder = FSPath::local(id);
    // The volume may have gone since the list was made.
    if (auto refusal = MountTable::refusal(folder, mountTable_->mounts(), volumeRoots_)) {
        host->workspace().post({text(*refusal), false, commands::TransientStatus::defaultDuration});
        return;
    }
    commands::PaneStore* pane = host->jumpToPaletteFolder(folder, mode);
    if (!pane) return;
    std::weak_ptr<commands::PaneStore> weakPane = pane->weak_from_this();
    std::weak_ptr<commands::VisitStore> weakVisits = visits_;
    pane->awaitListingSettled([weakPane, weakVisits, folder, id] {
        auto settled = weakPane.lock();
        auto visits = weakVisits.lock();
        if (!settled || !visits) return;
        const auto& state = settled->pane();
        if (!(state.location.path == folder) || !state.listing.isFailed()) return;
        const auto error = state.listing.errnoValue;
        if (error == ENOENT || error == ENOTDIR) visits->remove(id);
    });
}

}  // namespace zorvik::paneui
