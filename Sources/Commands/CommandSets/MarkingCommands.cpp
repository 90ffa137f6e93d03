#include "Commands/CommandSets/MarkingCommands.h"

#include "Commands/CommandSets/CommandSetSupport.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Text/NamePattern.h"

namespace zorvik::commands::MarkingCommands {

namespace {

bool noQuickView(const CommandContext& c) { return !c.quickViewOnActiveSide; }
bool listedWithoutQuickView(const CommandContext& c) { return !c.quickViewOnActiveSide && !c.source.listing.isFailed(); }

// Toggles the cursor row through `toggle`; a refused row (one of the program's own entries) says why.
CommandSets::Action toggling(std::function<MarkToggleOutcome(PaneStore&)> toggle) {
    return CommandSets::atOnce([toggle = std::move(toggle)](WorkspaceStore& store) {
        if (toggle(CommandSets::activePane(store)) == MarkToggleOutcome::refusedInternal) {
            store.post(CommandSets::status("Zorvik-eigene Datei, nicht markierbar", true));
        }
    });
}

CommandSets::Action byPattern(bool adding) {
    return [adding](const CommandContext&, WorkspaceStore& store, CommandCompletion done) {
        std::weak_ptr<WorkspaceStore> weak = store.weak_from_this();
        store.services().presenter->askPattern(
            PatternRequest{adding}, [weak, adding, done = std::move(done)](std::optional<PatternAnswer> answer) {
                auto s = weak.lock();
                if (!s || !answer) return done({});
                filekitcore::NamePattern pattern(answer->pattern);
                if (pattern.isEmpty()) return done({});
                // The pane that is active now, after the sheet.
                CommandSets::activePane(*s).applyPatternMarks(pattern, answer->includeDirectories, adding);
                done({});
            });
    };
}

std::vector<Command> makeAll() {
    using CommandSets::make;
    return {
        make(CommandID::markToggleAdvance, "Markieren und weiter", nullptr, "space", noQuickView,
             toggling([](PaneStore& p) { return p.toggleMarkAndAdvance(); })),
        make(CommandID::markToggle, "Markieren", nullptr, "insert", noQuickView,
             toggling([](PaneStore& p) { return p.toggleMark(); })),
        make(CommandID::markToggleUp, "Markieren und Zeile hoch", nullptr, "shift+up", noQuickView,
             toggling([](PaneStore& p) {
                 auto outcome = p.toggleMark();
                 p.moveCursor(-1);
                 return outcome;
             })),
        make(CommandID::markToggleDown, "Markieren und Zeile runter", nullptr, "shift+down", noQuickView,
             toggling([](PaneStore& p) {
                 auto outcome = p.toggleMark();
                 p.moveCursor(1);
                 return outcome;
             })),
        make(CommandID::markAll, "Alles markieren", nullptr, "cmd+a", noQuickView,
             CommandSets::atOnce([](WorkspaceStore& s) { CommandSets::activePane(s).markAll(); })),
        make(CommandID::markNone, "Markierung aufheben", nullptr, "cmd+shift+a", noQuickView,
             CommandSets::atOnce([](WorkspaceStore& s) { CommandSets::activePane(s).unmarkAll(); })),
        make(CommandID::markInvert, "Markierung umkehren", nullptr, "cmd+i", noQuickView,
             CommandSets::atOnce([](WorkspaceStore& s) { CommandSets::activePane(s).invertMarks(); })),
        make(CommandID::markByPattern, "Nach Muster markieren…", nullptr, "cmd+opt++", listedWithoutQuickView,
             byPattern(true)),
        make(CommandID::unmarkByPattern, "Nach Muster demarkieren…", nullptr, "cmd+opt+-", listedWithoutQuickView,
             byPattern(false)),
    };
}

}  // namespace

const std::vector<Command>& all() {
    static const std::vector<Command> commands = makeAll();
    return commands;
}

}  // namespace zorvik::commands::MarkingCommands
