#include "Commands/Archives/ArchiveGuard.h"

#include "Commands/Command.h"
#include "Commands/FSLocation.h"
#include "Commands/Archives/RemoteRestriction.h"
#include "Commands/Localization.h"

namespace zorvik::commands {

namespace ArchiveGuard {

std::string hint() { return localized("Archive sind schreibgeschützt. F5 kopiert heraus."); }

TransientStatus status() { return TransientStatus{hint(), true}; }

std::string dragOutHint() {
    return localized("Aus dem Archiv lässt sich nur in die andere Seite ziehen. "
                     "Für andere Programme erst mit F5 kopieren.");
}

TransientStatus dragOutStatus(const FSLocation& from) {
    std::string text = from.path.isArchive()
                           ? dragOutHint()
                           : RemoteRestrictions::hint(RemoteRestriction::dragOut);
    return TransientStatus{std::move(text), false};
}

const std::unordered_set<CommandID>& refusedCommands() {
    static const std::unordered_set<CommandID> commands{CommandID::edit, CommandID::editExternally,
                                                        CommandID::openInTerminal, CommandID::insertNamesIntoTerminal,
                                                        CommandID::insertPathsIntoTerminal};
    return commands;
}

bool refusesLocation(const FSLocation& location) { return location.path.isArchive(); }

bool refuses(const CommandID& command, const CommandContext& context) {
    if (!refusedCommands().contains(command)) return false;
    if (command == CommandID::edit) return !context.editorOnActiveSide && refusesLocation(context.source.location);
    if (command == CommandID::insertNamesIntoTerminal || command == CommandID::insertPathsIntoTerminal) {
        const auto& lookedAt = context.quickViewOnActiveSide ? context.target : context.source;
        return refusesLocation(lookedAt.location);
    }
    return refusesLocation(context.source.location);
}

}  // namespace ArchiveGuard

TransientStatus status(WriteProtection kind, const FSLocation& source, const FSLocation& target) {
    bool touchesArchive = false;
    switch (kind) {
    case WriteProtection::copy:
        touchesArchive = ArchiveGuard::refusesLocation(target);
        break;
    case WriteProtection::move:
    case WriteProtection::drop:
        touchesArchive = ArchiveGuard::refusesLocation(source) || ArchiveGuard::refusesLocation(target);
        break;
    case WriteProtection::makeDirectory:
    case WriteProtection::newFile:
    case WriteProtection::trash:
    case WriteProtection::deletePermanently:
    case WriteProtection::rename:
    case WriteProtection::batchRename:
        touchesArchive = ArchiveGuard::refusesLocation(source);
        break;
    case WriteProtection::undo:
    case WriteProtection::retry:
        break;
    }
    return touchesArchive ? ArchiveGuard::status() : status(kind);
}

TransientStatus status(WriteProtection kind, const CommandContext& context) {
    return status(kind, context.source.location, context.target.location);
}

}  // namespace zorvik::commands
