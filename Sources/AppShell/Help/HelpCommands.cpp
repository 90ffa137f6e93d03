#include "AppShell/Help/HelpCommands.h"

#include "Commands/Pane/PaneStore.h"
#include "Commands/Workspace/WorkspaceStore.h"

namespace zorvik::appshell::HelpCommands {

using namespace commands;

std::vector<Command> make(std::function<void(HelpTopic)> open) {
    Command help;
    help.id = CommandID::help;
    help.title = LocalizedStringResource::commands("Zorvik-Hilfe");
    help.defaultBinding = KeyChord(Key::function(1));
    help.isEnabled = [](const CommandContext&) { return true; };
    help.run = [open = std::move(open)](const CommandContext&, WorkspaceStore& store, CommandCompletion done) {
        // A pane that shows a comparison (its result list or a pair's detail) opens its chapter.
        PaneStore& active = store.activeSide() == PaneSide::left ? store.left() : store.right();
        const bool comparing = store.compare() && active.pane().location.comparison.has_value();
        if (open) open(comparing ? HelpTopic::compare : HelpTopic::start);
        done({});
    };
    return {std::move(help)};
}

}  // namespace zorvik::appshell::HelpCommands
