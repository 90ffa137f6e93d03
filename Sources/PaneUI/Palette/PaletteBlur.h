#pragma once
// Box blurs for the palette's surface: three passes of a box come close to a Gaussian. The
// shadow blurs its alpha mask; the card blurs what lies behind it (the desktop gives a window no
// blur of what is under a translucent child).

#include <QImage>

#include <vector>

namespace zorvik::paneui {

// One pass of a box blur of half-width r along rows (rows) or columns over width × height values.
void boxBlur(std::vector<int>& values, int width, int height, int r, bool rows);

// Three box passes of half-width r over each colour channel; the result is opaque RGB32.
QImage blurredRGB(const QImage& image, int r);

}  // namespace zorvik::paneui
