#include "PaneUI/Terminal/TerminalEmulatorPalette.h"

#include <algorithm>
#include <cmath>

namespace zorvik::paneui::TerminalEmulatorPalette {

namespace {

std::uint16_t channel(float c) {
    if (!(c > 0.0f)) return 0;
    return static_cast<std::uint16_t>(std::lround(std::min(static_cast<double>(c), 1.0) * 65535.0));
}

}  // namespace

QColor resolved(const QColor& color) {
    if (!color.isValid()) return QColor(Qt::black);
    const QColor rgb = color.toRgb();
    return rgb.isValid() ? rgb : QColor(Qt::black);
}

std::vector<TerminalRgb16> colors(std::span<const QColor> from) {
    std::vector<TerminalRgb16> out;
    out.reserve(from.size());
    for (const QColor& c : from) {
        if (!c.isValid()) {
            out.push_back({});
            continue;
        }
        // Extended-range colours keep their fractions beyond 0…1 until they are clamped here.
        const QColor rgb = c.toExtendedRgb();
        out.push_back({channel(rgb.redF()), channel(rgb.greenF()), channel(rgb.blueF())});
    }
    return out;
}

QColor toQColor(const TerminalRgb16& rgb) { return QColor(eightBit(rgb.red), eightBit(rgb.green), eightBit(rgb.blue)); }

}  // namespace zorvik::paneui::TerminalEmulatorPalette
