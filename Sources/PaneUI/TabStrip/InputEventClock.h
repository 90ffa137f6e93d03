#pragma once
// The clock of input events. Linux input timestamps are window-system milliseconds, not uptime, so
// "before the strip rebuilt its buttons" is measured against the newest input event the
// application had seen: one application event filter records it. Main thread only.

#include <cstdint>

namespace zorvik::paneui::InputEventClock {

// Installs the filter on the application object once; later calls do nothing.
void install();
// The timestamp of the newest input event seen; 0 before any.
std::uint64_t latest();
// 2 while the mouse press being handled began as a double click, else 1.
int currentClickCount();

}  // namespace zorvik::paneui::InputEventClock
