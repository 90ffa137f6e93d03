#include "AppShell/Help/HelpCommands.h"

namespace zorvik::appshell::HelpCommands {

using namespace commands;

std::vector<Command> make(std::function<void(HelpTopic)> open) {
    Command help;
    help.id = CommandID::help;
    help.title = LocalizedStringResource::commands("Zorvik-Hilfe");
    help.defaultBinding = KeyChord(Key::function(1));
    help.isEnabled = [](const CommandContext&) { return true; };
    help.run = [open = std::move(open)](const CommandContext&, WorkspaceStore&, CommandCompletion done) {
        if (open) open(HelpTopic::start);
        done({});
    };
    return {std::move(help)};
}

}  // namespace zorvik::appshell::HelpCommands
