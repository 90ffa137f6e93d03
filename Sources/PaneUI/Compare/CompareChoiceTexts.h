#pragma once
// The texts that explain the choice of a side per difference while merging, naming the chords the
// key map binds to it now: taking the left version is the chord of "direction to the right",
// taking the right version that of "direction to the left". Main thread only.

#include <string>

namespace zorvik::commands {
struct Keymap;
}

namespace zorvik::paneui::CompareChoiceTexts {

std::string summary(const commands::Keymap& keymap);
std::string takeLeftTip(const commands::Keymap& keymap);
std::string takeRightTip(const commands::Keymap& keymap);

}  // namespace zorvik::paneui::CompareChoiceTexts
