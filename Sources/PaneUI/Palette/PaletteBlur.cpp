#include "PaneUI/Palette/PaletteBlur.h"

#include <QColor>

namespace zorvik::paneui {

void boxBlur(std::vector<int>& values, int width, int height, int r, bool rows) {
    const int lines = rows ? height : width;
    const int length = rows ? width : height;
    const int step = rows ? 1 : width;
    std::vector<int> line(static_cast<std::size_t>(length));
    for (int l = 0; l < lines; ++l) {
        const int base = rows ? l * width : l;
        for (int i = 0; i < length; ++i) line[static_cast<std::size_t>(i)] = values[static_cast<std::size_t>(base + i * step)];
        int sum = 0;
        for (int i = -r; i <= r; ++i)
            if (i >= 0 && i < length) sum += line[static_cast<std::size_t>(i)];
        const int window = 2 * r + 1;
        for (int i = 0; i < length; ++i) {
            values[static_cast<std::size_t>(base + i * step)] = sum / window;
            const int out = i - r;
            const int in = i + r + 1;
            if (out >= 0) sum -= line[static_cast<std::size_t>(out)];
            if (in < length) sum += line[static_cast<std::size_t>(in)];
        }
    }
}

QImage blurredRGB(const QImage& image, int r) {
    const QImage source = image.convertToFormat(QImage::Format_RGB32);
    const int w = source.width();
    const int h = source.height();
    QImage out(source.size(), QImage::Format_RGB32);
    out.setDevicePixelRatio(image.devicePixelRatio());
    if (w == 0 || h == 0) return out;
    std::vector<int> channels[3];
    for (auto& channel : channels) channel.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x);
            channels[0][at] = qRed(line[x]);
            channels[1][at] = qGreen(line[x]);
            channels[2][at] = qBlue(line[x]);
        }
    }
    for (auto& channel : channels) {
        for (int pass = 0; pass < 3; ++pass) {
            boxBlur(channel, w, h, r, true);
            boxBlur(channel, w, h, r, false);
        }
    }
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x);
            line[x] = qRgb(channels[0][at], channels[1][at], channels[2][at]);
        }
    }
    return out;
}

}  // namespace zorvik::paneui
