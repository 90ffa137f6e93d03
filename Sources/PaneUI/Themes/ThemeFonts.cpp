#include "PaneUI/Themes/ThemeFonts.h"

#include "Commands/TransientStatus.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QRawFont>

#include <algorithm>
#include <cmath>

namespace zorvik::paneui::ZorvikTheme {

namespace {

// The desktop's application font scaled by size/12.
QFont systemFont(double size, bool bold = false) {
    QFont font = QApplication::font();
    double base = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    font.setPointSizeF(base * size / 12.0);
    font.setBold(bold);
    return font;
}

// Families that are fixed pitch wherever they are installed, in order of preference.
constexpr const char* fixedFamilies[] = {"DejaVu Sans Mono", "Liberation Mono", "Noto Mono", "Cousine", "FreeMono"};

QFont fixedPitchFont() {
    // Fontconfig's "monospace", which the desktop's fixed font usually names, can resolve to a
    // family that Qt lays out as proportional (Noto Sans Mono): then text meant to line up in
    // columns does not.
    static const std::optional<QString> replacement = [] () -> std::optional<QString> {
        if (QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).fixedPitch()) return std::nullopt;
        for (const char* name : fixedFamilies) {
            QFont candidate{QString::fromLatin1(name)};
            candidate.setStyleStrategy(QFont::NoFontMerging);
            const QFontInfo info(candidate);
            if (info.family() == candidate.family() && info.fixedPitch()) return candidate.family();
        }
        return std::nullopt;
    }();
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (replacement) font.setFamily(*replacement);
    return font;
}

QFont fixedFont(double size) {
    QFont font = fixedPitchFont();
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    font.setWeight(QFont::Normal);
    return font;
}

struct TerminalFontCache {
    std::optional<QString> family;
    double size = terminalDefaultFontSize;
    QFont font;
};

std::optional<TerminalFontCache>& terminalFontCache() {
    static std::optional<TerminalFontCache> cache;
    return cache;
}

TerminalFontCache& ensuredCache() {
    auto& cache = terminalFontCache();
    if (!cache) {
        cache = TerminalFontCache{std::nullopt, terminalDefaultFontSize,
                                  terminalFont(terminalFontFamily(QFontDatabase::families()), terminalDefaultFontSize)};
    }
    return *cache;
}

}  // namespace

QFont bodyFont() { return systemFont(12); }
QFont bodyBoldFont() { return systemFont(12, true); }
QFont settingsCalloutFont() { return systemFont(12); }
QFont captionFont() { return systemFont(10.5); }
QFont badgeFont() { return systemFont(10, true); }
QFont smallFont() { return systemFont(11); }
QFont monoFont() {
    QFont font = fixedPitchFont();
    font.setPointSizeF(systemFont(12).pointSizeF());
    font.setWeight(QFont::Normal);
    return font;
}
QFont numericFont() { return systemFont(12); }
QFont digitFont() { return systemFont(12); }
QFont toolbarLabelFont() { return systemFont(11); }
QFont toolbarSheetFont() { return systemFont(13); }
QFont toolbarSheetTitleFont() { return systemFont(13, true); }
QFont calloutFont() { return systemFont(12); }
QFont queueCountFont() {
    QFont font = systemFont(9);
    font.setWeight(QFont::DemiBold);
    return font;
}
QFont queueBadgeFont() { return systemFont(8, true); }
QFont flightCountFont() {
    QFont font = systemFont(10);
    font.setWeight(QFont::DemiBold);
    return font;
}
QFont windowTitleFont() { return QFontDatabase::systemFont(QFontDatabase::TitleFont); }
QFont functionTileTitleFont(double size) { return systemFont(size); }
QFont functionTileBadgeFont(double size) {
    QFont font = systemFont(size);
    font.setWeight(QFont::DemiBold);
    return font;
}
QFont windowTitlePathFont() {
    QFont font = QApplication::font();
    QFont title = windowTitleFont();
    if (title.pointSizeF() > 0) font.setPointSizeF(title.pointSizeF());
    else font.setPixelSize(title.pixelSize());
    return font;
}

int lineHeight(const QFont& font) {
    const QFontMetricsF metrics(font);
    return static_cast<int>(std::ceil(metrics.ascent() + metrics.descent() + std::max(0.0, metrics.leading()) - 1e-6));
}

int listRowHeight(const QFont& font) {
    const int air = static_cast<int>(Metrics::rowHeight - metricsLineHeight);
    return std::max(lineHeight(font) + air, static_cast<int>(Metrics::iconSide) + 4);
}
int listRowHeight() { return listRowHeight(bodyFont()); }

int listHeaderHeight(const QFont& font) {
    return lineHeight(font) + static_cast<int>(Metrics::headerHeight - metricsLineHeight);
}
int listHeaderHeight() { return listHeaderHeight(bodyFont()); }

std::chrono::nanoseconds statusTransientDuration() { return commands::TransientStatus::defaultDuration; }

std::optional<QString> terminalFontFamily(const QStringList& installedFamilies) {
    std::optional<QString> best;
    for (const QString& family : installedFamilies) {
        if (!family.endsWith(QLatin1String("Nerd Font Mono")) || family.startsWith(QLatin1String("Symbols"))) continue;
        if (!best || family < *best) best = family;
    }
    return best;
}

QFont terminalFont(const std::optional<QString>& family, double size) {
    QFont fallback = fixedFont(size);
    if (!family) return fallback;
    QFont font(*family);
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    // No substitutes: the family must be there under its own name.
    font.setStyleStrategy(QFont::NoFontMerging);
    QFontInfo info(font);
    if (info.family() != *family || !info.fixedPitch()) return fallback;
    // The family's own glyph, not one borrowed from a fallback font.
    if (!QRawFont::fromFont(font).supportsCharacter(QChar('M'))) return fallback;
    return font;
}

bool setTerminalFont(std::optional<QString> family, double size) {
    if (family && family->isEmpty()) family.reset();
    TerminalFontCache& current = ensuredCache();
    if (current.family == family && current.size == size) return false;
    std::optional<QString> used = family ? family : terminalFontFamily(QFontDatabase::families());
    current = TerminalFontCache{family, size, terminalFont(used, size)};
    return true;
}

QFont currentTerminalFont() { return ensuredCache().font; }

QStringList installedMonospaceFontFamilies() {
    QStringList families;
    for (const QString& family : QFontDatabase::families()) {
        QFont font = terminalFont(family, terminalDefaultFontSize);
        if (QFontInfo(font).family() == family) families << family;
    }
    std::sort(families.begin(), families.end());
    return families;
}

double terminalDrawerMinHeight() {
    QFontMetricsF metrics(currentTerminalFont());
    double line = std::ceil((metrics.ascent() + metrics.descent() + metrics.leading()) * 1.25);
    return std::max(4 * line + 32 + 16 + 6, Metrics::terminalStateCardMinHeight);
}

}  // namespace zorvik::paneui::ZorvikTheme
