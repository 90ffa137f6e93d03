#include "PaneUI/Compare/CompareStateStyle.h"

#include "PaneUI/Themes/PaneUIText.h"

namespace zorvik::paneui {

using commands::CompareDirection;
using commands::CompareDirectionShown;
using commands::CompareRow;
using commands::CompareState;
using commands::CompareSyncMark;
using Kind = commands::CompareState::Kind;

namespace CompareStateStyle {

Style style(const CompareState& state) {
    switch (state.kind) {
        case Kind::same: return {"=", ThemeRole::success, paneUIResolved("gleich")};
        case Kind::different: return {"\u2260", ThemeRole::warning, paneUIResolved("verschieden")};
        case Kind::probablySame: return {"?", ThemeRole::warning, paneUIResolved("vermutlich gleich")};
        case Kind::onlyLeft: return {"+", ThemeRole::accent, paneUIResolved("nur links")};
        case Kind::onlyRight: return {"+", ThemeRole::accent, paneUIResolved("nur rechts")};
        case Kind::nameConflict: return {"\u26A0", ThemeRole::warning, paneUIResolved("Namenskonflikt")};
        case Kind::kindMismatch: return {"\u26A0", ThemeRole::warning, paneUIResolved("Art verschieden")};
        case Kind::notCompared: return {"\u26A0", ThemeRole::warning, paneUIResolved("nicht verglichen")};
    }
    return {"\u26A0", ThemeRole::warning, paneUIResolved("nicht verglichen")};
}

std::string syncMarkText(const CompareSyncMark& mark) {
    switch (mark.kind) {
        case CompareSyncMark::Kind::failed: return paneUIResolved("Abgleichen fehlgeschlagen");
        case CompareSyncMark::Kind::changedSinceCompare: return paneUIResolved("seit dem Vergleich geändert");
        case CompareSyncMark::Kind::incompleteBundle: return paneUIResolved("unvollständig kopiert");
    }
    return paneUIResolved("Abgleichen fehlgeschlagen");
}

std::optional<std::string> contentHint(const CompareRow& row, bool checkContent) {
    if (row.isFolder || row.contentChecked) return std::nullopt;
    const auto isLink = [](const std::optional<filekitcore::FileItem>& item) {
        return item && item->kind == filekitcore::FileKind::symlink;
    };
    const bool hinted = (row.state.is(Kind::same) && (checkContent || isLink(row.left) || isLink(row.right))) ||
                        row.state.is(Kind::probablySame);
    if (!hinted) return std::nullopt;
    return paneUIResolved("Inhalt nicht geprüft");
}

std::string baseDetail(const CompareRow& row, bool checkContent, const std::optional<CompareSyncMark>& syncMark) {
    std::string text = style(row.state).text;
    if (syncMark) return text + ", " + syncMarkText(*syncMark);
    if (row.state.is(Kind::notCompared) && row.state.skipReason) {
        return text + ": " + commands::userText(*row.state.skipReason);
    }
    if (auto hint = contentHint(row, checkContent)) return text + ", " + *hint;
    return text;
}

std::string detail(const CompareRow& row, bool checkContent, const std::optional<CompareSyncMark>& syncMark) {
    std::string text = baseDetail(row, checkContent, syncMark);
    if (row.timeIsLocal) {
        text += ". " + paneUIResolved("Die Zeit im ZIP hat keine Zeitzone und gilt als Ortszeit.");
    }
    return text;
}

}  // namespace CompareStateStyle

namespace CompareDirectionStyle {

std::string words(const CompareDirectionShown& shown) {
    switch (shown.kind) {
        case CompareDirectionShown::Kind::noDirection: return paneUIResolved("keine Richtung");
        case CompareDirectionShown::Kind::mixed: return paneUIResolved("gemischt");
        case CompareDirectionShown::Kind::direction: break;
    }
    switch (shown.value) {
        case CompareDirection::toRight: return paneUIResolved("von links nach rechts");
        case CompareDirection::toLeft: return paneUIResolved("von rechts nach links");
        case CompareDirection::undecided: break;
    }
    return paneUIResolved("ohne Richtung, Sie entscheiden");
}

std::string arrow(const CompareDirectionShown& shown) {
    switch (shown.kind) {
        case CompareDirectionShown::Kind::noDirection: return "\u2013";
        case CompareDirectionShown::Kind::mixed: return "\u21C4";
        case CompareDirectionShown::Kind::direction: break;
    }
    switch (shown.value) {
        case CompareDirection::toRight: return "\u2192";
        case CompareDirection::toLeft: return "\u2190";
        case CompareDirection::undecided: break;
    }
    return "?";
}

ThemeRole colorRole(const CompareDirectionShown& shown) {
    switch (shown.kind) {
        case CompareDirectionShown::Kind::noDirection: return ThemeRole::hidden;
        case CompareDirectionShown::Kind::mixed: return ThemeRole::accent;
        case CompareDirectionShown::Kind::direction: break;
    }
    return shown.value == CompareDirection::undecided ? ThemeRole::warning : ThemeRole::accent;
}

}  // namespace CompareDirectionStyle

CompareDirectionCell CompareDirectionCell::show(const CompareDirectionShown& shown, std::int64_t row,
                                                bool canCarryDirection) {
    CompareDirectionCell cell;
    cell.arrow = CompareDirectionStyle::arrow(shown);
    cell.role = CompareDirectionStyle::colorRole(shown);
    cell.tip = paneUIResolved("Richtung") + ": " + CompareDirectionStyle::words(shown);
    if (canCarryDirection) cell.tip += " " + paneUIResolved("(Klick schaltet weiter)");
    cell.identifier = "zorv.compare.direction." + std::to_string(row);
    return cell;
}

}  // namespace zorvik::paneui
