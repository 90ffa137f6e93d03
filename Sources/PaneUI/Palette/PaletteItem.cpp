#include "PaneUI/Palette/PaletteItem.h"

namespace zorvik::paneui {

std::string_view paletteItemKindName(PaletteItemKind kind) {
    switch (kind) {
    case PaletteItemKind::command: return "command";
    case PaletteItemKind::folder: return "folder";
    case PaletteItemKind::setting: return "setting";
    case PaletteItemKind::serverPlace: return "serverPlace";
    }
    return "command";
}

}  // namespace zorvik::paneui
