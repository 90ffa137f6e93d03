#include "Commands/CommandSets/UndoCommands.h"

#include "Commands/Workspace/WorkspaceStore.h"

namespace zorvik::commands::UndoCommands {

const std::vector<Command>& all() {
    static const std::vector<Command> commands{Command{
        CommandID::undo,
        LocalizedStringResource::commands(LocalizationValue("Rückgängig")),
        std::nullopt,
        KeyChord(Key::character("z"), ModifierSet{Modifier::command}),
        [](const CommandContext& context) { return context.undoAvailable; },
        [](const CommandContext&, WorkspaceStore& store, CommandCompletion done) {
            store.undoLast([done = std::move(done)] { done({}); });
        },
    }};
    return commands;
}

}  // namespace zorvik::commands::UndoCommands
