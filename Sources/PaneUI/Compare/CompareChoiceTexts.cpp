#include "PaneUI/Compare/CompareChoiceTexts.h"

#include "Commands/CommandID.h"
#include "Commands/Keymap/Keymap.h"
#include "PaneUI/Keys/KeyChordGlyphs.h"
#include "PaneUI/Themes/PaneUIText.h"

#include <optional>
#include <vector>

namespace zorvik::paneui::CompareChoiceTexts {

using commands::CommandID;

namespace {

std::optional<std::string> chordText(const commands::Keymap& keymap, const CommandID& command) {
    const auto chord = KeyChordGlyphs::preferredChord(keymap.chords(command));
    if (!chord) return std::nullopt;
    return KeyChordGlyphs::text(*chord);
}

}  // namespace

std::string summary(const commands::Keymap& keymap) {
    struct Part {
        const CommandID& command;
        const char* format;
    };
    const Part parts[] = {{CommandID::setDirectionToRight, "%@ links"},
                          {CommandID::setDirectionToLeft, "%@ rechts"},
                          {CommandID::nextDifference, "%@ nächster Unterschied"}};
    std::vector<std::string> shown;
    for (const Part& part : parts) {
        if (auto chord = chordText(keymap, part.command)) shown.push_back(paneUIResolved({part.format, {*chord}}));
    }
    std::string text = paneUIResolved("Je Unterschied eine Seite wählen");
    if (!shown.empty()) {
        text += ": ";
        for (std::size_t i = 0; i < shown.size(); ++i) {
            if (i > 0) text += ", ";
            text += shown[i];
        }
    }
    return text + ".";
}

std::string takeLeftTip(const commands::Keymap& keymap) {
    return KeyChordGlyphs::hint(
        paneUIResolved("Diesen Unterschied aus der linken Fassung nehmen, wie \u201ELinks gilt\u201C"),
        chordText(keymap, CommandID::setDirectionToRight));
}

std::string takeRightTip(const commands::Keymap& keymap) {
    return KeyChordGlyphs::hint(
        paneUIResolved("Diesen Unterschied aus der rechten Fassung nehmen, wie \u201ERechts gilt\u201C"),
        chordText(keymap, CommandID::setDirectionToLeft));
}

}  // namespace zorvik::paneui::CompareChoiceTexts
