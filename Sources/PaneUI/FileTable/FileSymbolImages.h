#pragma once
// The tinted symbol of an entry's symbol class; every class but `system`, whose entries show the
// desktop's own icon. Images are made once per process. Main thread only.

#include "Commands/FileSymbol.h"

#include <QPixmap>

#include <optional>
#include <string_view>

namespace zorvik::paneui::FileSymbolImages {

std::optional<std::string_view> symbolName(commands::FileSymbol symbol);
// None for `system`, for a class without tint, or when no image can be made.
std::optional<QPixmap> image(commands::FileSymbol symbol);

// The icon of what a symbolic link leads to with the link emblem in its lower right corner.
QPixmap linked(const QPixmap& target);
// The icon of a link whose target is missing or that leads round in a loop.
QPixmap brokenLink();

}  // namespace zorvik::paneui::FileSymbolImages
