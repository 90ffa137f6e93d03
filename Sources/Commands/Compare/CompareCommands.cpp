#include "Commands/Compare/CompareCommands.h"

#include "Commands/Command.h"
#include "Commands/Localization.h"

namespace zorvik::commands {

namespace CompareCommands {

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
