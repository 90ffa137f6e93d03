#include "PaneUI/Themes/ColorMath.h"

#include <algorithm>
#include <cmath>

namespace zorvik::paneui {

QColor rgbColor(std::uint32_t packed) {
    return QColor::fromRgb(static_cast<int>((packed >> 16) & 0xFF), static_cast<int>((packed >> 8) & 0xFF),
                           static_cast<int>(packed & 0xFF));
}

QColor blended(const QColor& from, double fraction, const QColor& to) {
    QColor a = from.toRgb();
    QColor b = to.toRgb();
    double f = std::clamp(fraction, 0.0, 1.0);
    auto mix = [f](float x, float y) { return static_cast<float>(x * (1.0 - f) + y * f); };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                            mix(a.alphaF(), b.alphaF()));
}

QColor withAlpha(const QColor& color, double alpha) {
    QColor c = color.toRgb();
    c.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
    return c;
}

QColor alphaTimes(const QColor& color, double factor) {
    QColor c = color.toRgb();
    return withAlpha(c, c.alphaF() * factor);
}

std::uint32_t packedRGB(const QColor& color) {
    QColor c = color.toRgb();
    return (static_cast<std::uint32_t>(c.red()) << 16) | (static_cast<std::uint32_t>(c.green()) << 8) |
           static_cast<std::uint32_t>(c.blue());
}

QColor composited(const QColor& color, const QColor& below) {
    const QColor c = color.toRgb();
    QColor opaque = blended(below.toRgb(), c.alphaF(), withAlpha(c, 1.0));
    opaque.setAlphaF(1.0f);
    return opaque;
}

double relativeLuminance(const QColor& color) {
    const QColor c = color.toRgb();
    auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace zorvik::paneui
