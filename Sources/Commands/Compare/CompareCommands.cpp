#include "Commands/Compare/CompareCommands.h"

#include "Commands/Command.h"
#include "Commands/CommandSets/CommandSetSupport.h"
#include "Commands/Compare/CompareStore.h"
#include "Commands/Localization.h"
#include "Commands/Workspace/WorkspaceStore.h"

namespace zorvik::commands {

namespace CompareCommands {

namespace {

using CommandSets::make;

bool isOpen(const CommandContext& c) { return c.compare.has_value(); }
bool isOpenAndAwake(const CommandContext& c) { return c.compare && !c.compare->isParked; }

bool directionRule(const CommandContext& c) {
    return isOpenAndAwake(c) && c.compare->hasTargets && !c.compare->isSyncing && !c.compare->isDetailOpen;
}

// Runs a workspace operation that answers when it has ended.
CommandSets::Action waiting(void (WorkspaceStore::*operation)(std::function<void()>)) {
    return [operation](const CommandContext&, WorkspaceStore& store, CommandCompletion done) {
        (store.*operation)([done = std::move(done)] { done({}); });
    };
}

CommandSets::Action direction(std::optional<CompareDirection> value) {
    return CommandSets::atOnce([value](WorkspaceStore& store) {
        auto compare = store.compareStore();
        if (!compare || compare->detailRowID()) return;
        compare->setDirection(value, compare->selectionIDs());
    });
}

CommandSets::Action difference(bool forward) {
    return CommandSets::atOnce([forward](WorkspaceStore& store) {
        auto compare = store.compareStore();
        if (!compare) return;
        const auto cursor = compare->cursorID();
        auto next = forward ? compare->nextDifference(cursor, true) : compare->previousDifference(cursor, true);
        if (next) compare->setCursorID(next);
    });
}

std::vector<Command> makeAll() {
    std::vector<Command> set;
    set.push_back(make(CommandID::compareFolders, "Ordner vergleichen…", nullptr, "cmd+shift+d",
                       [](const CommandContext& c) { return !disabledReason(c); },
                       waiting(&WorkspaceStore::compareFolders)));
    set.push_back(make(CommandID::recompare, "Neu vergleichen", nullptr, "cmd+shift+r",
                       [](const CommandContext& c) { return isOpen(c) && !c.compare->isSyncing; },
                       waiting(&WorkspaceStore::recompareFolders)));
    set.push_back(make(CommandID::endCompare, "Vergleich beenden", nullptr, "cmd+opt+shift+d", isOpen,
                       CommandSets::atOnce([](WorkspaceStore& s) { s.endCompare(); })));
    set.push_back(make(CommandID::syncCompared, "Abgleichen…", nullptr, "cmd+shift+s",
                       [](const CommandContext& c) {
                           return isOpenAndAwake(c) && !c.compare->isRunning && !c.compare->isSyncing &&
                                  !c.compare->isWriteProtectedOnBothSides;
                       },
                       waiting(&WorkspaceStore::syncCompared)));
    set.push_back(make(CommandID::compareGroupToTab, "Gruppe als Liste in Tab", nullptr, nullptr,
                       [](const CommandContext& c) { return isOpenAndAwake(c) && c.source.location.comparison; },
                       CommandSets::atOnce([](WorkspaceStore& s) { s.compareGroupToTab(); })));
    set.push_back(make(CommandID::setDirectionToRight, "Links gilt", nullptr, "opt+right", directionRule,
                       direction(CompareDirection::toRight)));
    set.push_back(make(CommandID::setDirectionToLeft, "Rechts gilt", nullptr, "opt+left", directionRule,
                       direction(CompareDirection::toLeft)));
    set.push_back(make(CommandID::clearDirection, "Richtung aufheben", nullptr, "opt+delete", directionRule,
                       direction(std::nullopt)));
    set.push_back(make(CommandID::nextDifference, "Nächster Unterschied", nullptr, "opt+down", isOpenAndAwake,
                       difference(true)));
    set.push_back(make(CommandID::previousDifference, "Voriger Unterschied", nullptr, "opt+up", isOpenAndAwake,
                       difference(false)));
    return set;
}

}  // namespace

const std::vector<Command>& all() {
    static const std::vector<Command> commands = makeAll();
    return commands;
}

std::string syncDisabledReason() { return localized(LocalizationValue("Schreibgeschützt: Es gibt nichts abzugleichen.")); }

std::optional<std::vector<filekitcore::FSPath>> cursorFiles(const CommandContext& context) {
    const auto& shown = context.source.location.comparison;
    if (!shown || !context.compare || context.compare->isParked) return std::nullopt;
    const auto& paths = context.compare->cursorPaths;
    auto it = paths.find(*shown);
    if (it == paths.end()) return std::vector<filekitcore::FSPath>{};
    return std::vector<filekitcore::FSPath>{it->second};
}

std::optional<std::string> disabledReason(const CommandContext& context) {
    return disabledReason(context.compare.has_value(), context.source, context.target);
}

std::optional<std::string> disabledReason(bool comparing, const PaneState& source, const PaneState& target) {
    if (comparing) {
        return localized(LocalizationValue("Es läuft schon ein Vergleich. Mit „Vergleich beenden“ schließen."));
    }
    if (source.isVirtual() || target.isVirtual()) {
        return localized(
            LocalizationValue("Eine Liste lässt sich nicht vergleichen. Beide Seiten müssen einen Ordner zeigen."));
    }
    if (source.listing.isFailed() || target.listing.isFailed()) {
        return localized(LocalizationValue("Beide Seiten müssen einen Ordner zeigen."));
    }
    return std::nullopt;
}

std::optional<std::string> directionBlockReason(const CommandID& id, const std::optional<CompareCommandState>& compare) {
    const bool direction =
        id == CommandID::setDirectionToRight || id == CommandID::setDirectionToLeft || id == CommandID::clearDirection;
    if (!direction && id != CommandID::nextDifference && id != CommandID::previousDifference) return std::nullopt;
    if (!compare) return localized(LocalizationValue("Das geht nur im Ordnervergleich."));
    if (compare->isParked) return localized(LocalizationValue("Der Vergleich ruht: Ein anderer Tab ist gewählt."));
    if (!direction) return std::nullopt;
    if (compare->isDetailOpen) return localized(LocalizationValue("In der Detailansicht entscheiden die Knöpfe."));
    if (compare->isSyncing) return localized(LocalizationValue("Es wird gerade abgeglichen."));
    if (!compare->hasTargets) return localized(LocalizationValue("Keine Zeile gewählt."));
    return std::nullopt;
}

}  // namespace CompareCommands

}  // namespace zorvik::commands
