#pragma once
// Why a key capture ended; the capture field reports it to its owner.

#include <cstdint>

namespace zorvik::appshell {

enum class KeyCaptureEnd : std::uint8_t {
    taken,         // a chord was taken and handed over
    cancelled,     // Escape
    lostFocus,     // the field gave up the keyboard focus
    lostKey,       // its window stopped being the active window
    windowClosed,  // its window is about to close
    removed,       // the field was hidden or left its window
    endedByModel,  // the model no longer wants the capture, or the field's owner went away
    focusRefused,  // the window refused the field the focus; the capture never began
};

}  // namespace zorvik::appshell
