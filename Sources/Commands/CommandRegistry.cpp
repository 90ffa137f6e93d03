#include "Commands/CommandRegistry.h"

#include "Commands/Archives/SaveAsZipCommand.h"
#include "Commands/CommandSets/EditCommands.h"
#include "Commands/Compare/CompareCommands.h"
#include "Commands/CommandSets/MarkingCommands.h"
#include "Commands/CommandSets/NavigationCommands.h"
#include "Commands/CommandSets/OpenCommands.h"
#include "Commands/CommandSets/PathCopy.h"
#include "Commands/CommandSets/TransferCommands.h"
#include "Commands/CommandSets/UndoCommands.h"
#include "Commands/CommandSets/ViewCommands.h"
#include "Platform/Log.h"

#include <cstdlib>

namespace zorvik::commands {

namespace {

[[noreturn]] void duplicate(const CommandID& id) {
    static const platform::Log log("quintaris.zorvik.commands", "registry");
    log.fault("duplicate command identifier {}", id.rawValue);
    std::abort();
}

}  // namespace

const std::vector<const std::vector<Command>*>& CommandRegistry::builtInSets() {
    static const std::vector<const std::vector<Command>*> sets{
        &NavigationCommands::all(), &MarkingCommands::all(), &TransferCommands::all(),   &EditCommands::all(),
        &UndoCommands::all(),       &ViewCommands::all(),    &OpenCommands::all(),       &PathCopyCommands::all(),
        &SaveAsZipCommand::all(),   &CompareCommands::all(),
    };
    return sets;
}

CommandRegistry CommandRegistry::standard(const std::vector<Command>& additional) {
    return merged(builtInSets(), additional);
}

CommandRegistry CommandRegistry::merged(const std::vector<const std::vector<Command>*>& sets,
                                        const std::vector<Command>& additional) {
    CommandRegistry registry;
    auto add = [&](const Command& command) {
        if (!registry.commands_.emplace(command.id, command).second) duplicate(command.id);
    };
    for (const auto* set : sets) {
        for (const auto& command : *set) add(command);
    }
    for (const auto& command : additional) add(command);
    return registry;
}

CommandRegistry CommandRegistry::withoutHandlers(const std::unordered_set<CommandID>& ids) const {
    CommandRegistry registry = *this;
    for (const CommandID& id : ids) {
        if (auto it = registry.commands_.find(id); it != registry.commands_.end()) it->second.run = nullptr;
    }
    return registry;
}

const Command* CommandRegistry::find(const CommandID& id) const {
    auto it = commands_.find(id);
    return it == commands_.end() ? nullptr : &it->second;
}

}  // namespace zorvik::commands
