#include "Commands/CommandSets/CommandSetSupport.h"

#include "Commands/Keymap/KeyChord.h"
#include "Commands/Localization.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/WorkerPool.h"

namespace zorvik::commands::CommandSets {

Command make(const CommandID& id, const char* title, const char* menuTitle, const char* binding, Enabled enabled,
             Action run) {
    Command command;
    command.id = id;
    command.title = LocalizedStringResource::commands(LocalizationValue(title));
    if (menuTitle) command.menuTitle = LocalizedStringResource::commands(LocalizationValue(menuTitle));
    if (binding) command.defaultBinding = KeyChord::parse(binding);
    command.isEnabled = std::move(enabled);
    command.run = std::move(run);
    return command;
}

Action atOnce(std::function<void(WorkspaceStore&)> body) {
    return [body = std::move(body)](const CommandContext&, WorkspaceStore& store, CommandCompletion done) {
        body(store);
        done({});
    };
}

PaneStore& activePane(WorkspaceStore& store) { return store.source(); }

RunnerEnvironment runnerEnvironment(WorkspaceStore& store) {
    std::weak_ptr<RunnerWorkspace> weak = std::static_pointer_cast<RunnerWorkspace>(store.shared_from_this());
    return RunnerEnvironment{weak, &store.mainQueue(), &filekitcore::WorkerPool::general()};
}

TransientStatus status(const char* text, bool isFailure) {
    return TransientStatus{localized(LocalizationValue(text)), isFailure, TransientStatus::defaultDuration};
}

}  // namespace zorvik::commands::CommandSets
