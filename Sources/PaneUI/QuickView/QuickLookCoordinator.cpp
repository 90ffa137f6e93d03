#include "PaneUI/QuickView/QuickLookCoordinator.h"

#include "Commands/CommandID.h"
#include "Commands/Keymap/KeyChord.h"
#include "Commands/Keymap/Keymap.h"
#include "Commands/Pane/PaneStore.h"
#include "Commands/RemoteView/RemoteViewCache.h"
#include "Commands/RemoteView/RemoteViewText.h"
#include "Commands/TransientStatus.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "PaneUI/QuickView/QuickLookPanel.h"

#include <QCoreApplication>
#include <QThread>

#include <cassert>

namespace zorvik::paneui {

using commands::KeyKind;
using commands::TransientStatus;
using filekitcore::AnyError;
using filekitcore::FSPath;

namespace quick_look_coordinator {

[[maybe_unused]] bool onMainThread() {
    return QCoreApplication::instance() == nullptr || QThread::currentThread() == QCoreApplication::instance()->thread();
}

// A local path as the panel's item.
std::string localItem(const FSPath& path) { return path.posix(); }

}  // namespace quick_look_coordinator


QuickLookCoordinator::QuickLookCoordinator(std::shared_ptr<commands::WorkspaceStore> workspace, PanelAccess panel)
    : workspace_(std::move(workspace)), panel_(std::move(panel)), self_(std::make_shared<QuickLookCoordinator*>(this)) {
    panelIsVisible = [this] {
        QuickLookPanel* shown = panel_ ? panel_(false) : nullptr;
        return shown != nullptr && shown->isVisible();
    };
}

QuickLookCoordinator::~QuickLookCoordinator() {
    self_.reset();
    stopRemoteLoad();
}

commands::PaneStore& QuickLookCoordinator::paneBelow() const {
    if (commands::PaneStore* source = workspace_->quickViewSource()) return *source;
    return workspace_->source();
}

std::optional<std::string> QuickLookCoordinator::previewItem(int index) const {
    if (index < 0 || index >= numberOfPreviewItems()) return std::nullopt;
    return previewItems_[static_cast<std::size_t>(index)];
}

// --- The item list ------------------------------------------------------------------------------

void QuickLookCoordinator::refreshItems() {
    assert(quick_look_coordinator::onMainThread());
    const auto& state = paneBelow().pane();
    std::vector<std::string> items;
    if (state.listing.isFailed()) {
        previewItems_ = std::move(items);
        return;
    }
    if (shownPaths_) {
        for (const FSPath& path : *shownPaths_) {
            if (path.isLocal()) items.push_back(quick_look_coordinator::localItem(path));
        }
        previewItems_ = std::move(items);
        return;
    }
    const auto selection = state.effectiveSelection();
    if (state.location.path.isLocal()) {
        for (const auto& entry : selection) {
            const FSPath path = state.path(entry);
            if (path.isLocal()) items.push_back(quick_look_coordinator::localItem(path));
        }
    } else {
        const std::size_t count = std::min(selection.size(), maxRemoteItems);
        for (std::size_t i = 0; i < count; ++i) {
            if (auto known = copy(state.path(selection[i]))) items.push_back(*known);
        }
    }
    previewItems_ = std::move(items);
}

std::optional<std::string> QuickLookCoordinator::copy(const FSPath& path) const {
    if (auto it = browsedCopies_.find(path); it != browsedCopies_.end()) return it->second;
    if (auto it = workspace_->quickLookCopies.find(path); it != workspace_->quickLookCopies.end()) return it->second;
    return std::nullopt;
}

// --- Opening, closing, updating -----------------------------------------------------------------

void QuickLookCoordinator::toggle(const std::optional<std::vector<FSPath>>& paths) {
    assert(quick_look_coordinator::onMainThread());
    shownPaths_ = workspace_->quickLookTargetIsExplicit ? paths : std::nullopt;
    if (!panelIsVisible()) {
        browsedCopies_.clear();
        refreshItems();
        if (QuickLookPanel* panel = panel_ ? panel_(true) : nullptr) {
            panel->present();
            panel->reloadData();
        }
        return;
    }
    if (!paneBelow().pane().location.path.isServer()) return close();
    const auto before = previewItems_;
    refreshItems();
    if (before == previewItems_) return close();
    reloadPanel();
}

void QuickLookCoordinator::close() {
    shownPaths_.reset();
    stopRemoteLoad();
    if (QuickLookPanel* panel = panel_ ? panel_(false) : nullptr) panel->orderOut();
}

void QuickLookCoordinator::beginPanelControl() {
    assert(quick_look_coordinator::onMainThread());
    refreshItems();
}

void QuickLookCoordinator::endPanelControl() {
    assert(quick_look_coordinator::onMainThread());
    shownPaths_.reset();
}

void QuickLookCoordinator::reloadPanel() {
    if (QuickLookPanel* panel = panel_ ? panel_(false) : nullptr) panel->reloadData();
}

// --- Keys -----------------------------------------------------------------------------------------

bool QuickLookCoordinator::handleKeyChord(const commands::KeyChord& chord) {
    assert(quick_look_coordinator::onMainThread());
    if (workspace_->keymap().command(chord) == commands::CommandID::quickLook) {
        close();
        return true;
    }
    const KeyKind kind = chord.key().kind();
    if ((kind != KeyKind::down && kind != KeyKind::up) || !chord.modifiers().empty()) return false;
    shownPaths_.reset();
    paneBelow().moveCursor(kind == KeyKind::down ? 1 : -1);
    refreshItems();
    loadBrowsedCopy();
    reloadPanel();
    return true;
}

// --- Fetching the server file under the cursor --------------------------------------------------

void QuickLookCoordinator::stopRemoteLoad() {
    if (remoteLoad_) {
        remoteLoad_->context.requestStop();
        remoteLoad_->rest.cancel();
        remoteLoad_.reset();
    }
    remoteLoadEndpoint_.reset();
}

QuickLookCoordinator::RemoteCopier QuickLookCoordinator::cacheCopier() const {
    auto cache = workspace_->remoteViewCache();
    if (!cache) return {};
    return [cache](const FSPath& path) -> std::expected<std::string, AnyError> {
        auto made = cache->copy(path, commands::RemoteCopyKind::whole(), false);
        if (!made) return std::unexpected(made.error());
        return made->url;
    };
}

void QuickLookCoordinator::loadBrowsedCopy() {
    stopRemoteLoad();
    commands::PaneStore& store = paneBelow();
    const auto& state = store.pane();
    if (state.listing.isFailed() || !state.location.path.isServer()) return;
    const auto selection = state.effectiveSelection();
    if (selection.size() != 1 || selection.front().kind != filekitcore::FileKind::file) return;
    const FSPath path = state.path(selection.front());
    if (copy(path)) return;
    if (selection.front().logicalSize >= maxBrowsedBytes) {
        workspace_->post(TransientStatus{commands::RemoteViewText::tooLargeForQuickLook(), false,
                                         TransientStatus::defaultDuration});
        return;
    }
    RemoteCopier copier = remoteCopier ? remoteCopier : cacheCopier();
    if (!copier) {
        workspace_->post(
            TransientStatus{commands::RemoteViewText::unavailable(), false, TransientStatus::defaultDuration});
        return;
    }
    remoteLoadEndpoint_ = path.endpoint();
    RemoteLoad load;
    const filekitcore::TaskContext context = load.context;
    const std::weak_ptr<QuickLookCoordinator*> weak = self_;
    filekitcore::MainQueue* main = &workspace_->mainQueue();
    filekitcore::WorkerPool* workers = &workspace_->workers();
    const std::string name = selection.front().name;
    load.rest = filekitcore::MainQueueDelay::schedule(*clock, browseRest, *main, [=] {
        if (context.stopRequested() || weak.expired()) return;
        auto result = std::make_shared<std::expected<std::string, AnyError>>(std::unexpected(AnyError()));
        workers->submit(context, [=] {
            *result = copier(path);
            main->post([=] {
                auto self = weak.lock();
                if (!self || context.stopRequested()) return;
                QuickLookCoordinator& coordinator = **self;
                if (*result) {
                    coordinator.remoteLoad_.reset();
                    coordinator.remoteLoadEndpoint_.reset();
                    coordinator.browsedCopies_.insert_or_assign(path, **result);
                    coordinator.refreshItems();
                    coordinator.reloadPanel();
                    return;
                }
                coordinator.remoteLoad_.reset();
                coordinator.remoteLoadEndpoint_.reset();
                if (result->error().isCancellation()) return;
                coordinator.workspace_->post(TransientStatus{commands::RemoteViewText::message(result->error(), name),
                                                             true, TransientStatus::defaultDuration});
            });
        });
    });
    remoteLoad_ = std::move(load);
}

void QuickLookCoordinator::cancelRemoteLoad(const std::optional<filekitcore::FSEndpoint>& endpoint) {
    assert(quick_look_coordinator::onMainThread());
    if (!remoteLoad_ || !remoteLoadEndpoint_) return;
    if (endpoint && *endpoint != *remoteLoadEndpoint_) return;
    stopRemoteLoad();
}

}  // namespace zorvik::paneui
