#include "Commands/CommandSets/NavigationCommands.h"

#include "Commands/Archives/RemoteRestriction.h"
#include "Commands/CommandSets/CommandSetSupport.h"
#include "Commands/CommandSets/EnterCommands.h"
#include "Commands/Compare/CompareCommands.h"
#include "Commands/Jobs/RunnerWorkspace.h"
#include "Commands/RemoteView/ArchiveViewFetch.h"
#include "Commands/RemoteView/RemoteViewFetch.h"
#include "Commands/Workspace/WorkspaceStore.h"

#include <algorithm>

namespace zorvik::commands::NavigationCommands {

namespace {

using filekitcore::FileItem;
using filekitcore::FileKind;
using filekitcore::FSPath;

// The one item of edit and editExternally: the only explicit item, else the cursor item.
std::optional<FileItem> singleItem(const CommandContext& c) {
    if (c.explicitTarget) {
        if (c.explicitTarget->size() == 1) return c.explicitTarget->front();
        return std::nullopt;
    }
    return c.source.cursorItem();
}

void closeTab(const CommandContext&, WorkspaceStore& store, CommandCompletion done) {
    if (store.editorSide() && *store.editorSide() == store.activeSide()) {
        return store.closeEditorConfirming(EditorExitWay::closeTab, [done = std::move(done)](bool) { done({}); });
    }
    std::weak_ptr<WorkspaceStore> weak = store.weak_from_this();
    store.closeTabConfirming(CommandSets::activePane(store), std::nullopt,
                             [weak, done = std::move(done)](std::optional<TabCloseOutcome> outcome) {
                                 auto s = weak.lock();
                                 if (s && outcome == TabCloseOutcome::refusedLocked) {
                                     s->post(CommandSets::status("Tab ist gesperrt", true));
                                 }
                                 done({});
                             });
}

void quickLook(const CommandContext& context, WorkspaceStore& store, CommandCompletion done) {
    auto paths = quickLookPaths(context);
    store.quickLookTargetIsExplicit = context.explicitTarget.has_value();
    auto opener = store.services().opener;
    if (paths.empty() || !opener) return done({});
    if (std::ranges::all_of(paths, [](const FSPath& p) { return p.isLocal(); })) {
        return opener->quickLook(paths, [done = std::move(done)] { done({}); });
    }
    // Server files and archive entries are shown from view copies, at most the first twenty; the
    // copies are kept by the item's path for the panel to list.
    if (paths.size() > RemoteViewFetch::quickLookLimit) paths.resize(RemoteViewFetch::quickLookLimit);
    const RunnerEnvironment env{store.weak_from_this(), &store.mainQueue(), &store.workers()};
    std::weak_ptr<WorkspaceStore> weak = store.weak_from_this();
    auto show = [opener, done, weak](const std::vector<std::pair<FSPath, std::string>>& copies) {
        std::vector<FSPath> local;
        auto s = weak.lock();
        for (const auto& [path, copy] : copies) {
            if (s) s->quickLookCopies.insert_or_assign(path, copy);
            local.push_back(FSPath::local(copy));
        }
        opener->quickLook(local, [done] { done({}); });
    };
    if (std::ranges::all_of(paths, [](const FSPath& p) { return p.isServer(); })) {
        return RemoteViewFetch::fetchWholeCopies(env, std::move(paths),
                                                 [show, done](std::optional<RemoteViewFetch::Copies> copies) {
                                                     if (!copies) return done({});
                                                     show(*copies);
                                                 });
    }
    if (std::ranges::all_of(paths, [](const FSPath& p) { return p.isArchive(); })) {
        return ArchiveViewFetch::fetchCopies(env, std::move(paths), false, ArchivePasswordPurpose::extract,
                                             [show, done](std::optional<ArchiveViewFetch::Copies> copies) {
                                                 if (!copies) return done({});
                                                 show(*copies);
                                             });
    }
    done({});
}

void edit(const CommandContext& context, WorkspaceStore& store, CommandCompletion done) {
    auto closeEditor = [&] {
        store.closeEditor(EditorExitWay::closeEditor);
        done({});
    };
    if (context.editorOnActiveSide) return closeEditor();
    auto item = singleItem(context);
    if (!item) return done({});
    if (!context.explicitTarget && store.editorShows(context.source.path(*item))) return closeEditor();
    PaneStore& pane = CommandSets::activePane(store);
    pane.setCursor(CursorRow::item(pane.pane().key(*item)));
    store.openEditor();
    done({});
}

void editExternally(const CommandContext& context, WorkspaceStore& store, CommandCompletion done) {
    auto item = singleItem(context);
    if (!item) return done({});
    const FSPath path = context.source.path(*item);
    if (!RemoteActionGate::permit({path}, RemoteRestriction::editExternally, store)) return done({});
    if (!store.services().opener) return done({});
    store.services().opener->edit(path, [done = std::move(done)] { done({}); });
}

std::vector<Command> makeAll() {
    using CommandSets::always;
    using CommandSets::atOnce;
    using CommandSets::make;
    auto pane = [](std::function<void(PaneStore&)> body) {
        return atOnce([body = std::move(body)](WorkspaceStore& s) { body(CommandSets::activePane(s)); });
    };
    auto noQuickView = [](const CommandContext& c) { return !c.quickViewOnActiveSide; };
    std::vector<Command> set;
    set.push_back(make(CommandID::cursorUp, "Zeile hoch", nullptr, "up", always, pane([](PaneStore& p) { p.moveCursor(-1); })));
    set.push_back(make(CommandID::cursorDown, "Zeile runter", nullptr, "down", always, pane([](PaneStore& p) { p.moveCursor(1); })));
    set.push_back(make(CommandID::cursorHome, "Erste Zeile", nullptr, "home", always, pane([](PaneStore& p) { p.moveCursorToStart(); })));
    set.push_back(make(CommandID::cursorEnd, "Letzte Zeile", nullptr, "end", always, pane([](PaneStore& p) { p.moveCursorToEnd(); })));
    set.push_back(make(CommandID::pageUp, "Seite hoch", nullptr, "pageUp", always, atOnce([](WorkspaceStore& s) {
                           CommandSets::activePane(s).moveCursor(-s.pageSize());
                       })));
    set.push_back(make(CommandID::pageDown, "Seite runter", nullptr, "pageDown", always, atOnce([](WorkspaceStore& s) {
                           CommandSets::activePane(s).moveCursor(s.pageSize());
                       })));
    set.push_back(make(
        CommandID::enter, "Öffnen", nullptr, "return",
        [](const CommandContext& c) {
            return !c.source.listing.isFailed() && !c.quickViewOnActiveSide &&
                   (!c.explicitTarget || c.explicitTarget->size() == 1);
        },
        [](const CommandContext& c, WorkspaceStore& s, CommandCompletion done) {
            std::optional<FileItem> target;
            if (c.explicitTarget && !c.explicitTarget->empty()) target = c.explicitTarget->front();
            EnterCommands::enter(s, target, [done = std::move(done)] { done({}); });
        }));
    set.push_back(make(CommandID::parent, "Elternordner", nullptr, "delete", noQuickView, pane([](PaneStore& p) { p.goToParent(); })));
    set.push_back(make(CommandID::back, "Zurück", nullptr, nullptr,
                       [](const CommandContext& c) { return !c.source.history.back.empty(); },
                       pane([](PaneStore& p) { p.goBack(); })));
    set.push_back(make(CommandID::forward, "Vorwärts", nullptr, nullptr,
                       [](const CommandContext& c) { return !c.source.history.forward.empty(); },
                       pane([](PaneStore& p) { p.goForward(); })));
    set.push_back(make(CommandID::reload, "Neu einlesen", nullptr, nullptr,
                       [](const CommandContext& c) { return !c.source.location.isVirtual() && !c.quickViewOnActiveSide; },
                       pane([](PaneStore& p) { p.refresh(); })));
    set.push_back(make(CommandID::switchPane, "Seite wechseln", nullptr, "tab", always,
                       atOnce([](WorkspaceStore& s) { s.setActiveSide(otherSide(s.activeSide())); })));
    set.push_back(make(CommandID::newTab, "Neuer Tab", nullptr, "cmd+t", always, pane([](PaneStore& p) { p.openTab(std::nullopt); })));
    set.push_back(make(CommandID::closeTab, "Tab schließen", nullptr, "cmd+w", always, closeTab));
    set.push_back(make(CommandID::toggleTabLock, "Tab sperren", nullptr, nullptr, always,
                       pane([](PaneStore& p) { p.toggleActiveTabLock(); })));
    set.push_back(make(CommandID::nextTab, "Nächster Tab", nullptr, "ctrl+tab", always, pane([](PaneStore& p) { p.nextTab(); })));
    set.push_back(make(CommandID::toggleHiddenEntries, "Versteckte Dateien anzeigen", nullptr, "cmd+shift+.", always,
                       atOnce([](WorkspaceStore& s) { s.setShowsHiddenEntries(!s.showsHiddenEntries()); })));
    set.push_back(make(CommandID::quickLook, "Schnellansicht", nullptr, "shift+F3",
                       [](const CommandContext& c) { return hasQuickLookPaths(c); }, quickLook));
    set.push_back(make(
        CommandID::edit, "Bearbeiten", nullptr, "F4",
        [](const CommandContext& c) {
            if (c.editorOnActiveSide) return true;
            auto item = singleItem(c);
            return !c.source.listing.isFailed() && item &&
                   (item->kind == FileKind::file || item->kind == FileKind::symlink) && !c.quickViewOnActiveSide;
        },
        edit));
    set.push_back(make(
        CommandID::editExternally, "Extern bearbeiten", nullptr, "opt+F4",
        [](const CommandContext& c) {
            auto item = singleItem(c);
            return !c.source.listing.isFailed() && item && item->kind == FileKind::file && !c.quickViewOnActiveSide &&
                   c.source.location.path.isLocal();
        },
        editExternally));
    return set;
}

}  // namespace

bool hasQuickLookPaths(const CommandContext& context) {
    if (auto files = CompareCommands::cursorFiles(context)) return !files->empty();
    return context.quickViewOnActiveSide ? context.hasTargetPaths() : !context.effectiveSelection.empty();
}

std::vector<FSPath> quickLookPaths(const CommandContext& context) {
    // On a compare list, the file under the compare cursor.
    if (auto files = CompareCommands::cursorFiles(context)) return *files;
    return context.quickViewOnActiveSide ? context.targetPaths() : context.sourcePaths();
}

const std::vector<Command>& all() {
    static const std::vector<Command> commands = makeAll();
    return commands;
}

}  // namespace zorvik::commands::NavigationCommands
