// The saved workspace: turning both panes into a snapshot at quit and putting a snapshot back
// into freshly built panes at start.

#include "ArchiveFS/Registry/ArchiveItemNotes.h"
#include "ArchiveFS/Registry/ArchiveRegistry.h"
#include "Commands/ArchiveBook.h"
#include "Commands/Archives/RegistryArchives.h"
#include "Commands/Workspace/WorkspaceStore.h"

#include <algorithm>

namespace zorvik::commands {

namespace {

// Sorting by kind is kept beside the saved key; sorting by path is not kept.
SortSpec savedSort(const SortSpec& sort) {
    SortSpec out = sort;
    if (out.key == SortKey::kind || out.key == SortKey::path) out.key = SortKey::name;
    return out;
}

bool isEncrypted(const PaneStore& pane, const filekitcore::ArchiveID& id) {
    if (!pane.archives()) return false;
    auto* registry = dynamic_cast<RegistryArchives*>(pane.archives()->registry().get());
    if (registry == nullptr) return false;
    return registry->underlying().notes().hasEncryptedEntries(id) || registry->underlying().knownToBeEncrypted(id);
}

}  // namespace

WorkspaceStore::PersistedLocation WorkspaceStore::persisted(const PaneState& state, const PaneStore& pane) {
    FSPath start = state.results ? state.results->returnTo.location.path : state.location.path;
    if (!start.isArchive()) return {start, std::nullopt};
    auto chain = pane.archiveOriginChain(start);
    if (chain.empty()) return {start, std::nullopt};
    const FSPath& file = chain.back();
    const bool nested = chain.size() > 1;
    auto folder = file.parent();
    if (!folder) return {file, std::nullopt};
    const auto* id = start.endpoint().archiveID();
    if (nested || !file.isLocal() || id == nullptr || isEncrypted(pane, *id)) return {*folder, std::nullopt};
    return {*folder, ArchiveLocationSnapshot{file.posix(), start.components()}};
}

WorkspaceStore::PaneCapture WorkspaceStore::snapshot(
    const PaneStore& pane, const FSPath& home, const std::optional<Uuid>& substituteActive,
    const std::function<std::optional<SavedServerTab>(const Uuid&, const FSPath&)>& describer) {
    struct Candidate {
        const TabState* tab;
        PersistedLocation location;
        std::optional<SavedServerTab> server;
    };
    const PaneStack& stack = pane.stack();
    std::vector<Candidate> candidates;
    for (const auto& tab : stack.tabs) {
        if (tab.pane.location.comparison) continue;
        Candidate c{&tab, persisted(tab.pane, pane), std::nullopt};
        if (describer) {
            auto described = describer(tab.id, c.location.path);
            if (described && described->isRestorable()) c.server = std::move(described);
        }
        candidates.push_back(std::move(c));
    }

    PaneCapture capture;
    PaneSnapshot& out = capture.pane;
    const TabState& active = stack.active();
    out.sort = savedSort(active.pane.sort);
    if (active.pane.sort.key == SortKey::kind) out.extendedSortKey = SortKey::kind;

    std::vector<const Candidate*> locals;
    std::vector<ServerTabSnapshot> servers;
    std::optional<std::size_t> referencePosition;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const auto& c = candidates[i];
        if (c.tab->id == active.id) referencePosition = i;
        if (c.server) {
            if (c.tab->id == active.id) out.activeServerTab = static_cast<std::int64_t>(servers.size());
            servers.push_back({static_cast<std::int64_t>(locals.size()), *c.server});
        } else if (c.location.path.isLocal()) {
            locals.push_back(&c);
        }
    }
    if (!referencePosition && substituteActive) {
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (candidates[i].tab->id == *substituteActive) referencePosition = i;
        }
    }
    const std::size_t reference = referencePosition.value_or(candidates.size());
    if (!servers.empty()) out.serverTabs = servers;

    if (locals.empty()) {
        out.tabs = {home.posix()};
        out.activeTab = 0;
        if (!servers.empty()) out.onlyServerTabs = true;
        capture.dropped = static_cast<std::int64_t>(candidates.size() - servers.size());
        return capture;
    }

    out.activeTab = static_cast<std::int64_t>(locals.size() - 1);
    for (std::size_t i = 0; i < locals.size(); ++i) {
        if (static_cast<std::size_t>(locals[i] - candidates.data()) >= reference) {
            out.activeTab = static_cast<std::int64_t>(i);
            break;
        }
    }
    std::vector<std::int64_t> writeProtected;
    std::vector<ArchiveTabSnapshot> archives;
    for (std::size_t i = 0; i < locals.size(); ++i) {
        const auto& c = *locals[i];
        out.tabs.push_back(c.location.path.posix());
        if (c.tab->userWriteProtected) writeProtected.push_back(static_cast<std::int64_t>(i));
        if (c.location.archive) archives.push_back({static_cast<std::int64_t>(i), *c.location.archive});
    }
    if (!writeProtected.empty()) out.writeProtectedTabs = std::move(writeProtected);
    if (!archives.empty()) out.archiveTabs = std::move(archives);
    capture.dropped = static_cast<std::int64_t>(candidates.size() - locals.size() - servers.size());
    return capture;
}

WorkspaceSnapshot WorkspaceStore::snapshot(const FSPath& home) const {
    auto previous = [&](PaneSide side) -> std::optional<Uuid> {
        return compareSession ? compareSession->previous(side) : std::nullopt;
    };
    auto left = snapshot(*left_, home, previous(PaneSide::left), serverTabDescriber);
    auto right = snapshot(*right_, home, previous(PaneSide::right), serverTabDescriber);
    PaneSide active = activeSide_;
    if (quickViewSide_ == active || editorSide_ == active) active = otherSide(active);
    std::optional<std::vector<std::string>> terminals;
    if (localTerminalFolders) terminals = WorkspaceSnapshot::terminalFolders(localTerminalFolders());
    const std::int64_t dropped = left.dropped + right.dropped;
    return WorkspaceSnapshot(std::move(left.pane), std::move(right.pane), active, quickViewSide_, editorSide_,
                             dropped >= 1 ? std::optional(dropped) : std::nullopt, std::move(terminals));
}

std::vector<std::pair<filekitcore::Uuid, SavedServerTab>> WorkspaceStore::restore(const PaneSnapshot& snapshot,
                                                                                  PaneStore& pane) {
    SortSpec sort{snapshot.extendedSortKey.value_or(snapshot.sort.key), snapshot.sort.ascending};
    if (sort.key == SortKey::path) sort.key = SortKey::name;
    pane.setSort(sort);
    for (std::size_t i = 1; i < snapshot.tabs.size(); ++i) pane.openTab(FSPath::local(snapshot.tabs[i]));
    const std::size_t count = pane.stack().tabs.size();
    if (snapshot.writeProtectedTabs) {
        for (auto index : *snapshot.writeProtectedTabs) {
            if (index < 0 || static_cast<std::size_t>(index) >= count) continue;
            pane.mutateStack([&](PaneStack& s) { s.tabs[static_cast<std::size_t>(index)].userWriteProtected = true; });
        }
    }
    if (snapshot.archiveTabs) {
        for (const auto& archive : *snapshot.archiveTabs) {
            if (archive.tab < 0 || static_cast<std::size_t>(archive.tab) >= count) continue;
            pane.reopenArchiveAfterRestart(pane.stack().tabs[static_cast<std::size_t>(archive.tab)].id, archive.archive);
        }
    }
    if (snapshot.activeTab >= 0) pane.selectTab(static_cast<std::size_t>(snapshot.activeTab));
    return restoreServerTabs(snapshot, pane);
}

std::vector<std::pair<filekitcore::Uuid, SavedServerTab>> WorkspaceStore::restoreServerTabs(
    const PaneSnapshot& snapshot, PaneStore& pane) {
    std::vector<std::pair<Uuid, SavedServerTab>> out;
    if (!snapshot.serverTabs || snapshot.serverTabs->empty()) return out;
    const FSPath firstPath = pane.stack().tabs.front().pane.location.path;
    Uuid select = pane.stack().active().id;
    const auto& servers = *snapshot.serverTabs;
    for (std::size_t i = 0; i < servers.size(); ++i) {
        Uuid id;
        if (i == 0 && snapshot.onlyServerTabs.value_or(false)) {
            id = pane.stack().tabs.front().id;
        } else {
            pane.openTab(firstPath);
            id = pane.stack().active().id;
            const std::size_t last = pane.stack().tabs.size() - 1;
            const auto wanted = static_cast<std::size_t>(std::max<std::int64_t>(servers[i].before, 0)) + i;
            if (wanted < last) {
                pane.mutateStack([&](PaneStack& s) {
                    auto tab = std::move(s.tabs.back());
                    s.tabs.pop_back();
                    s.tabs.insert(s.tabs.begin() + static_cast<std::ptrdiff_t>(wanted), std::move(tab));
                    s.activeTab = wanted;
                });
            }
        }
        out.emplace_back(id, servers[i].server);
        if (snapshot.activeServerTab && static_cast<std::int64_t>(i) == *snapshot.activeServerTab) select = id;
    }
    const auto& tabs = pane.stack().tabs;
    auto it = std::find_if(tabs.begin(), tabs.end(), [&](const TabState& t) { return t.id == select; });
    if (it != tabs.end()) pane.selectTab(static_cast<std::size_t>(it - tabs.begin()));
    return out;
}

void WorkspaceStore::restore(const WorkspaceSnapshot& snapshot) {
    restoredServerTabs.clear();
    for (auto& [tab, server] : restore(snapshot.left, *left_)) restoredServerTabs.push_back({PaneSide::left, tab, server});
    for (auto& [tab, server] : restore(snapshot.right, *right_)) {
        restoredServerTabs.push_back({PaneSide::right, tab, server});
    }
    restoredLocalTerminalTabs = snapshot.localTerminalTabs.value_or(std::vector<std::string>{});
    setActiveSide(snapshot.activeSide);
    if (editor_ && editor_->isDirty()) {
        setQuickViewSide(std::nullopt);
    } else {
        const PaneSide active = activeSide_;
        setQuickViewSide(snapshot.quickViewSide == active ? std::nullopt : snapshot.quickViewSide);
        std::shared_ptr<WorkspaceEditor> editor;
        const auto side = snapshot.editorSide;
        if (side && !snapshot.quickViewSide && *side != active) editor = makeEditorStore();
        setEditorSide(editor ? side : std::nullopt);
        setEditor(std::move(editor));
        setEditorIsFullWidth(false);
        editorDidEnd();
    }
    if (auto notice = snapshot.droppedRemoteTabsNotice()) post(*notice);
}

}  // namespace zorvik::commands
