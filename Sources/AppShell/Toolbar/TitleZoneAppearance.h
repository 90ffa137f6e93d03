#pragma once
// The look of the zone above the panes for the chosen theme: the window's background becomes the
// chrome colour. The title bar itself belongs to the window manager and keeps its own look.

class QWidget;

namespace zorvik::appshell::TitleZoneAppearance {

void apply(QWidget& window);

}  // namespace zorvik::appshell::TitleZoneAppearance
