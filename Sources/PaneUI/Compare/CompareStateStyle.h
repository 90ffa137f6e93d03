#pragma once
// The words and looks of a compare row: the symbol, tone and text of its state, the detail text of
// its state cell, the hint that its contents were not compared, the text of a sync mark, and the
// arrow, colour and words of the direction it shows. Texts come from the module's string table.
// Stateless; main thread only.

#include "Commands/Compare/CompareDisplay.h"
#include "Commands/Compare/CompareModel.h"
#include "PaneUI/Themes/ThemeRole.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zorvik::paneui {

namespace CompareStateStyle {

struct Style {
    std::string symbol;
    ThemeRole tone = ThemeRole::warning;  // warning, accent or success
    std::string text;
};

Style style(const commands::CompareState& state);
std::string syncMarkText(const commands::CompareSyncMark& mark);
// "Inhalt nicht geprüft" where a row's equality rests on less than its contents.
std::optional<std::string> contentHint(const commands::CompareRow& row, bool checkContent);
// The state in words with the sync mark, the skip reason or the content hint.
std::string baseDetail(const commands::CompareRow& row, bool checkContent,
                       const std::optional<commands::CompareSyncMark>& syncMark);
// The base detail with the note on zone-less times: the state cell's tooltip.
std::string detail(const commands::CompareRow& row, bool checkContent,
                   const std::optional<commands::CompareSyncMark>& syncMark);

}  // namespace CompareStateStyle

namespace CompareDirectionStyle {

std::string words(const commands::CompareDirectionShown& shown);
std::string arrow(const commands::CompareDirectionShown& shown);
ThemeRole colorRole(const commands::CompareDirectionShown& shown);

}  // namespace CompareDirectionStyle

// What the direction cell of one row paints and tells.
struct CompareDirectionCell {
    std::string arrow;
    ThemeRole role = ThemeRole::hidden;
    std::string tip;         // the info tooltip, also the accessible text
    std::string identifier;  // "zorv.compare.direction.<row>"

    static CompareDirectionCell show(const commands::CompareDirectionShown& shown, std::int64_t row,
                                     bool canCarryDirection);
};

}  // namespace zorvik::paneui
