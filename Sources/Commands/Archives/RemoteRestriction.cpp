#include "Commands/Archives/RemoteRestriction.h"

#include "Commands/Command.h"
#include "Commands/Keymap/ChordGlyphText.h"
#include "Commands/Localization.h"
#include "Commands/Workspace/WorkspaceStore.h"

#include <algorithm>

namespace zorvik::commands {

namespace RemoteRestrictions {

std::string hint(RemoteRestriction restriction) {
    switch (restriction) {
    case RemoteRestriction::editExternally:
        return localized(LocalizationValue("Extern bearbeiten geht auf Servern nicht. Mit F4 im Editor bearbeiten."));
    case RemoteRestriction::dragOut:
        return localized(LocalizationValue(
            "Vom Server lässt sich nur in die andere Seite ziehen. Für andere Programme erst mit F5 lokal kopieren."));
    case RemoteRestriction::terminal:
        return localized(LocalizationValue("Pfade vom Server gehören nicht in die lokale Shell."));
    case RemoteRestriction::search:
        return localized(LocalizationValue("Die Tiefensuche geht auf Servern noch nicht."));
    case RemoteRestriction::batchRename:
        return localized(LocalizationValue("Mehrfach-Umbenennen geht auf Servern noch nicht."));
    case RemoteRestriction::trash:
        return localized(LocalizationValue(
            "Ein Server hat keinen Papierkorb. Mit %@ endgültig löschen.",
            {ChordGlyphText::text(KeyChord(Key::function(8), ModifierSet{Modifier::shift}))}));
    }
    return {};
}

std::optional<RemoteRestriction> reason(const CommandID& id, const CommandContext& context) {
    const auto& path = context.source.location.path;
    if (path.isLocal()) return std::nullopt;
    if (id == CommandID::editExternally) return RemoteRestriction::editExternally;
    if (id == CommandID::insertNamesIntoTerminal || id == CommandID::insertPathsIntoTerminal) {
        return RemoteRestriction::terminal;
    }
    if (id == CommandID::deepSearch && path.isServer()) return RemoteRestriction::search;
    if (id == CommandID::batchRename) return RemoteRestriction::batchRename;
    if (id == CommandID::trash && !context.effectiveSelection.empty() && !context.quickViewOnActiveSide) {
        return RemoteRestriction::trash;
    }
    return std::nullopt;
}

}  // namespace RemoteRestrictions

namespace RemoteActionGate {

bool permit(const std::vector<filekitcore::FSPath>& paths, RemoteRestriction restriction, WorkspaceStore& store) {
    if (std::all_of(paths.begin(), paths.end(), [](const auto& path) { return path.isLocal(); })) return true;
    store.post(TransientStatus{RemoteRestrictions::hint(restriction), false, TransientStatus::defaultDuration});
    return false;
}

}  // namespace RemoteActionGate

}  // namespace zorvik::commands
