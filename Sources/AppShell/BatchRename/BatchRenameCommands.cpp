#include "AppShell/BatchRename/BatchRenameCommands.h"

#include "Commands/WriteProtection.h"

namespace zorvik::appshell::BatchRenameCommands {

using namespace commands;

bool isEnabled(const CommandContext& context) {
    if (context.effectiveSelection.empty()) return false;
    if (context.source.listing.isFailed()) return false;
    if (context.quickViewOnActiveSide) return false;
    if (!context.source.location.path.endpoint().isLocal()) return false;
    return !writeProtectionReason(CommandID::batchRename, context.sourceTabIsWriteProtected,
                                  context.targetTabIsWriteProtected);
}

std::vector<Command> make(std::function<void()> openBatchRename) {
    Command command;
    command.id = CommandID::batchRename;
    command.title = LocalizedStringResource::commands("Mehrfach-Umbenennen\u2026");
    // Super+M; the desktop takes it, so the built-in key map binds Shift+F2 and Ctrl+Shift+M instead.
    command.defaultBinding = KeyChord(Key::character("m"), ModifierSet{Modifier::control});
    command.isEnabled = &isEnabled;
    command.run = [open = std::move(openBatchRename)](const CommandContext&, WorkspaceStore&, CommandCompletion done) {
        if (open) open();
        done({});
    };
    return {std::move(command)};
}

}  // namespace zorvik::appshell::BatchRenameCommands
