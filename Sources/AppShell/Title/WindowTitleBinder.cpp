#include "AppShell/Title/WindowTitleBinder.h"

#include "Commands/Localization.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace zorvik::appshell {

using commands::FSLocation;
using commands::LocalizationValue;
using commands::PaneStore;
using commands::WorkspaceStore;

std::string WindowTitleBinder::lastName(const FSPath& path) { return path.lastComponent().value_or("/"); }

std::string WindowTitleBinder::title(const FSPath& path, const std::optional<FSPath>& archiveOrigin) {
    if (path.isArchive() && archiveOrigin) {
        const std::string archive = lastName(*archiveOrigin);
        if (path.components().empty()) return archive;
        return path.components().back() + " — " + archive;
    }
    return lastName(path);
}

std::string WindowTitleBinder::titleLocation(const FSPath& path, const std::optional<FSPath>& archiveOrigin,
                                             const std::optional<RemoteLabel>& label) {
    if (path.isServer() && label) return label->accountText() + ":" + path.posix();
    if (path.isArchive() && archiveOrigin) {
        std::string text = archiveOrigin->posix();
        if (!path.components().empty()) text += fmt::format(" › {}", fmt::join(path.components(), "/"));
        return text;
    }
    return path.posix();
}

std::string WindowTitleBinder::titleLocation(const FSPath& path, const std::optional<RemoteLabel>& label) {
    return titleLocation(path, std::nullopt, label);
}

std::string WindowTitleBinder::resultsTitle(const Origin& origin) {
    switch (origin.kind) {
    case Origin::Kind::search: return commands::localized(LocalizationValue("Suchergebnis"));
    case Origin::Kind::compare: return commands::localized(LocalizationValue("Vergleich"));
    case Origin::Kind::terminal: return commands::localized(LocalizationValue("Terminal"));
    }
    return {};
}

std::string WindowTitleBinder::resultsTitleLocation(const FSPath& root, const std::optional<RemoteLabel>& label,
                                                    const Origin& origin) {
    const std::string location = titleLocation(root, label);
    switch (origin.kind) {
    case Origin::Kind::search: return commands::localized(LocalizationValue("Suchergebnis: %@", {location}));
    case Origin::Kind::compare: return commands::localized(LocalizationValue("Vergleich: %@", {location}));
    case Origin::Kind::terminal: return commands::localized(LocalizationValue("Terminal: %@", {location}));
    }
    return location;
}

std::shared_ptr<WindowTitleBinder> WindowTitleBinder::make(std::shared_ptr<WorkspaceStore> workspace,
                                                           WindowTitleTarget target, VolumeNameLookup volumeName,
                                                           RemoteLabelLookup remoteLabel,
                                                           filekitcore::WorkerPool* lookups) {
    std::shared_ptr<WindowTitleBinder> binder(new WindowTitleBinder(
        std::move(workspace), std::move(target), std::move(volumeName), std::move(remoteLabel), lookups));
    binder->apply();
    binder->observe();
    return binder;
}

WindowTitleBinder::WindowTitleBinder(std::shared_ptr<WorkspaceStore> workspace, WindowTitleTarget target,
                                     VolumeNameLookup volumeName, RemoteLabelLookup remoteLabel,
                                     filekitcore::WorkerPool* lookups)
    : workspace_(std::move(workspace)),
      target_(std::move(target)),
      volumeName_(std::move(volumeName)),
      remoteLabel_(std::move(remoteLabel)),
      lookups_(lookups ? lookups : &workspace_->workers()) {}

WindowTitleBinder::~WindowTitleBinder() = default;

void WindowTitleBinder::observe() {
    sideWatch_ = workspace_->observe([this](WorkspaceStore::Change change) {
        if (change == WorkspaceStore::Change::activeSide) scheduleApply();
    });
    leftWatch_ = workspace_->left().observe([this](PaneStore::Change change) {
        if (change == PaneStore::Change::stack) scheduleApply();
    });
    rightWatch_ = workspace_->right().observe([this](PaneStore::Change change) {
        if (change == PaneStore::Change::stack) scheduleApply();
    });
}

void WindowTitleBinder::scheduleApply() {
    // Several changes in one turn lead to one application in the next.
    if (applyPending_) return;
    applyPending_ = true;
    workspace_->mainQueue().post([weak = weak_from_this()] {
        auto binder = weak.lock();
        if (!binder) return;
        binder->applyPending_ = false;
        binder->apply();
    });
}

std::optional<WindowTitleBinder::RemoteLabel> WindowTitleBinder::labelFor(const FSPath& path) const {
    if (!path.isServer() || !remoteLabel_) return std::nullopt;
    return remoteLabel_(path.endpoint());
}

void WindowTitleBinder::apply() {
    PaneStore& pane = workspace_->source();
    const commands::PaneState& state = pane.pane();
    const FSLocation& location = state.location;
    if (lastLocation_ && *lastLocation_ == location) return;
    lastLocation_ = location;
    ++generation_;

    if (state.results) {
        const commands::SearchResultsSnapshot& results = *state.results;
        writeShortTitle(resultsTitle(results.origin()));
        writeLocation(resultsTitleLocation(results.root, labelFor(results.root), results.origin()));
        return;
    }
    const FSPath& path = location.path;
    const std::optional<FSPath> archive = pane.archiveOrigin(path);
    writeShortTitle(title(path, archive));
    writeLocation(titleLocation(path, archive, labelFor(path)));
    if (path.isLocal()) lookUpVolumeName(path, generation_);
}

void WindowTitleBinder::writeShortTitle(const std::string& title) {
    if (!target_.window) return;
    const QString text = QString::fromStdString(title);
    if (target_.window->windowIconText() != text) target_.window->setWindowIconText(text);
}

void WindowTitleBinder::writeLocation(const std::string& location) {
    if (!target_.setTitleLocation) return;
    // Observers of the location hear only real changes.
    if (target_.titleLocation && target_.titleLocation() == location) return;
    target_.setTitleLocation(location);
}

void WindowTitleBinder::lookUpVolumeName(const FSPath& path, std::int64_t generation) {
    if (!volumeName_) return;
    filekitcore::MainQueue& main = workspace_->mainQueue();
    lookups_->submit([weak = weak_from_this(), lookup = volumeName_, path, generation, &main] {
        std::optional<std::string> name = lookup(path);
        if (!name) return;
        main.post([weak, name = std::move(*name), path, generation] {
            if (auto binder = weak.lock()) binder->applyVolumeName(name, path, generation);
        });
    });
}

void WindowTitleBinder::applyVolumeName(const std::string& name, const FSPath& path, std::int64_t generation) {
    // Only the answer of the latest lookup lands, and only while its folder is still shown.
    if (generation != generation_ || !lastLocation_ || !(lastLocation_->path == path)) return;
    writeShortTitle(name);
}

}  // namespace zorvik::appshell
