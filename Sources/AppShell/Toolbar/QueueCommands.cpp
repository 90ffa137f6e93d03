#include "AppShell/Toolbar/QueueCommands.h"

namespace zorvik::appshell::QueueCommands {

using namespace commands;

std::vector<Command> make(std::function<void()> toggle) {
    return {Command{
        CommandID::showJobs,
        LocalizedStringResource::commands(LocalizationValue("Aufträge…")),
        std::nullopt,
        std::nullopt,
        [](const CommandContext&) { return true; },
        [toggle = std::move(toggle)](const CommandContext&, WorkspaceStore&, CommandCompletion done) {
            // Commands run on the main thread already.
            if (toggle) toggle();
            done({});
        },
    }};
}

}  // namespace zorvik::appshell::QueueCommands
