#include "Commands/CommandSets/ViewCommands.h"

#include "Commands/CommandSets/CommandSetSupport.h"
#include "Commands/Workspace/WorkspaceStore.h"

namespace zorvik::commands::ViewCommands {

namespace {

bool noQuickView(const CommandContext& c) { return !c.quickViewOnActiveSide; }

// Sorts the active pane by `key` in the direction it already has.
Command sortCommand(SortKey key, const char* title, const char* menuTitle, const CommandID& id) {
    const bool byPath = key == SortKey::path;
    return CommandSets::make(
        id, title, menuTitle, nullptr,
        [byPath](const CommandContext& c) { return noQuickView(c) && (!byPath || c.source.location.isVirtual()); },
        CommandSets::atOnce([key](WorkspaceStore& store) {
            auto& pane = CommandSets::activePane(store);
            pane.setSort(SortSpec{key, pane.pane().sort.ascending});
        }));
}

void toggleQuickView(const CommandContext& context, WorkspaceStore& store, CommandCompletion done) {
    if (context.compare && context.source.location.comparison) {
        return store.perform(CommandID::quickLook, std::nullopt, std::move(done));
    }
    store.toggleQuickViewLoadingArchiveEntry([weak = store.weak_from_this(), done = std::move(done)](bool handled) {
        auto alive = weak.lock();
        if (alive && !handled) alive->toggleQuickView();
        done({});
    });
}

std::vector<Command> makeAll() {
    using CommandSets::atOnce;
    using CommandSets::make;
    std::vector<Command> set;
    set.push_back(make(CommandID::toggleQuickView, "Vorschau-Bereich", nullptr, "ctrl+q",
                       [](const CommandContext& c) { return !c.explicitTarget || c.explicitTarget->size() == 1; },
                       toggleQuickView));
    set.push_back(make(CommandID::toggleEditorFullWidth, "Editor auf volle Breite", nullptr, "cmd+shift+e",
                       [](const CommandContext& c) { return c.editorIsOpen; },
                       atOnce([](WorkspaceStore& s) { s.toggleEditorFullWidth(); })));
    set.push_back(make(CommandID::focusListFromEditor, "Fokus in die Liste", nullptr, "cmd+opt+l",
                       [](const CommandContext& c) { return c.editorOnActiveSide; }, atOnce([](WorkspaceStore& s) {
                           if (auto side = s.editorSide()) s.setActiveSide(otherSide(*side));
                       })));
    set.push_back(make(CommandID::saveEditor, "Sichern", nullptr, "cmd+s",
                       [](const CommandContext& c) { return c.editorHasDocument; },
                       [](const CommandContext&, WorkspaceStore& s, CommandCompletion done) {
                           auto editor = s.editor();
                           if (!editor) return done({});
                           editor->save([done = std::move(done)] { done({}); });
                       }));
    set.push_back(sortCommand(SortKey::name, "Sortieren nach Name", "Name", CommandID::sortByName));
    set.push_back(sortCommand(SortKey::kind, "Sortieren nach Typ", "Typ", CommandID::sortByKind));
    set.push_back(sortCommand(SortKey::ext, "Sortieren nach Erweiterung", "Erweiterung", CommandID::sortByExtension));
    set.push_back(sortCommand(SortKey::size, "Sortieren nach Größe", "Größe", CommandID::sortBySize));
    set.push_back(sortCommand(SortKey::date, "Sortieren nach Änderungsdatum", "Geändert", CommandID::sortByDate));
    set.push_back(sortCommand(SortKey::path, "Sortieren nach Pfad", "Pfad", CommandID::sortByPath));
    set.push_back(make(CommandID::toggleSortDescending, "Absteigend sortieren", "Absteigend", nullptr, noQuickView,
                       atOnce([](WorkspaceStore& store) {
                           auto& pane = CommandSets::activePane(store);
                           const SortSpec current = pane.pane().sort;
                           pane.setSort(SortSpec{current.key, !current.ascending});
                       })));
    set.push_back(make(CommandID::toggleExtensionColumn, "Spalte Erweiterung", nullptr, nullptr, CommandSets::always,
                       atOnce([](WorkspaceStore& s) { s.toggleExtensionColumn(); })));
    return set;
}

}  // namespace

const std::vector<Command>& all() {
    static const std::vector<Command> commands = makeAll();
    return commands;
}

}  // namespace zorvik::commands::ViewCommands
