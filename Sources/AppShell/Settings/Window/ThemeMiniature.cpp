#include "AppShell/Settings/Window/ThemeMiniature.h"

#include "PaneUI/Themes/ZorvikTheme.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace zorvik::appshell {

using paneui::ThemeRole;

ThemeMiniatureColors::ThemeMiniatureColors(const paneui::ThemeContext& context, const QColor& systemAccent) {
    const auto role = [&](ThemeRole r) { return paneui::ZorvikTheme::themeColor(r, context, systemAccent); };
    chrome = role(ThemeRole::chromeBackground);
    toolbarInk = role(ThemeRole::toolbarInk);
    tabStrip = role(ThemeRole::tabStripBackground);
    card = role(ThemeRole::cardBackground);
    zebra = role(ThemeRole::rowAlternate);
    listHeader = role(ThemeRole::listHeaderBackground);
    text = role(ThemeRole::text);
    hidden = role(ThemeRole::hidden);
    accentEdge = role(ThemeRole::accentEdge);
    cursorFill = role(ThemeRole::rowCursorFill);
    statusLine = role(ThemeRole::statusLineBackground);
    pathField = role(ThemeRole::pathFieldBackground);
    functionTile = role(ThemeRole::functionTileBackground);
    badgeFill = role(ThemeRole::functionBadgeFill);
    terminalBackground = role(ThemeRole::terminalBackground);
    terminalText = role(ThemeRole::terminalForeground);
    ansiSample = {paneui::ZorvikTheme::themeAnsiColor(4, context), paneui::ZorvikTheme::themeAnsiColor(2, context),
                  paneui::ZorvikTheme::themeAnsiColor(3, context)};
}

namespace {

enum class Ink : std::uint8_t { ansi0, ansi1, ansi2, chrome, toolbarInk, tabStrip, card, zebra, listHeader, text,
                                hidden, accentEdge, cursorFill, statusLine, pathField, functionTile, badgeFill,
                                terminalBackground, terminalText };

const QColor& colorOf(Ink ink, const ThemeMiniatureColors& c) {
    switch (ink) {
        case Ink::ansi0: return c.ansiSample[0];
        case Ink::ansi1: return c.ansiSample[1];
        case Ink::ansi2: return c.ansiSample[2];
        case Ink::chrome: return c.chrome;
        case Ink::toolbarInk: return c.toolbarInk;
        case Ink::tabStrip: return c.tabStrip;
        case Ink::card: return c.card;
        case Ink::zebra: return c.zebra;
        case Ink::listHeader: return c.listHeader;
        case Ink::text: return c.text;
        case Ink::hidden: return c.hidden;
        case Ink::accentEdge: return c.accentEdge;
        case Ink::cursorFill: return c.cursorFill;
        case Ink::statusLine: return c.statusLine;
        case Ink::pathField: return c.pathField;
        case Ink::functionTile: return c.functionTile;
        case Ink::badgeFill: return c.badgeFill;
        case Ink::terminalBackground: return c.terminalBackground;
        case Ink::terminalText: return c.terminalText;
    }
    return c.chrome;
}

struct Shape {
    QRectF rect;
    double radius = 0;
    Ink fill = Ink::chrome;
    std::optional<Ink> edge;
    double edgeWidth = 0;
    bool round = false;
};

struct Part {
    Shape shape;
    bool group = false;
    std::vector<Shape> content;  // relative to the group's origin, clipped to its outline
};

struct Table {
    QSizeF design;
    std::vector<Part> parts;
};

Shape box(double x, double y, double w, double h, double radius, Ink fill) {
    return {{x, y, w, h}, radius, fill, std::nullopt, 0, false};
}
Part single(Shape shape) { return {shape, false, {}}; }
Shape edged(Shape shape, Ink edge, double width) {
    shape.edge = edge;
    shape.edgeWidth = width;
    return shape;
}
Shape circle(double x, double y, double side, Ink fill) { return {{x, y, side, side}, 0, fill, {}, 0, true}; }

Part tilePane(double x, bool active) {
    Shape outline = box(x, 18, 71.5, 53, 5, Ink::card);
    if (active) outline = edged(outline, Ink::accentEdge, 2);
    std::vector<Shape> children{box(0, 0, 71.5, 7, 0, Ink::tabStrip), box(3, 1, 22, 6, 2, Ink::card)};
    for (int i = 0; i < 6; ++i) {
        Shape row = box(2, 9 + 7 * i, 67.5, 7, 2, i % 2 == 0 ? Ink::card : Ink::zebra);
        if (active && i == 2) row = edged(box(2, 9 + 7 * i, 67.5, 7, 2, Ink::cursorFill), Ink::accentEdge, 1);
        children.push_back(row);
    }
    constexpr std::array<double, 6> widths{30, 24, 34, 20, 28, 22};
    for (int j = 0; j < 6; ++j) {
        children.push_back(box(5, 10.5 + 7 * j, 6, 4, 1, Ink::hidden));
        children.push_back(box(14, 11.5 + 7 * j, widths[static_cast<std::size_t>(j)], 2, 1, Ink::text));
    }
    return {outline, true, std::move(children)};
}

Table makeTileTable() {
    Table table{ThemeMiniature::tileDesignSize, {}};
    auto& p = table.parts;
    p.push_back(single(box(0, 0, 152, 104, 0, Ink::chrome)));
    for (double x : {4.0, 10.0, 16.0}) p.push_back(single(circle(x, 2.5, 4, Ink::hidden)));
    for (int k = 0; k < 9; ++k) p.push_back(single(box(6 + 12 * k, 11.5, 7, 4, 1, Ink::toolbarInk)));
    p.push_back(tilePane(3, true));
    p.push_back(tilePane(77.5, false));
    p.push_back({box(3, 74, 146, 16, 3, Ink::terminalBackground), true,
                 {box(5, 4, 40, 2, 1, Ink::ansi0), box(5, 8, 28, 2, 1, Ink::ansi1),
                  box(37, 8, 20, 2, 1, Ink::terminalText), box(5, 12, 52, 2, 1, Ink::ansi2)}});
    for (int k = 0; k < 9; ++k)
        p.push_back(single(edged(box(3 + 16.45 * k, 93, 14.4, 8, 2, Ink::functionTile), Ink::accentEdge, 1)));
    return table;
}

Part previewPane(double x, bool active, const std::array<double, 8>& names) {
    Shape outline = box(x, 88, 438, 312, 9, Ink::card);
    if (active) outline = edged(outline, Ink::accentEdge, 2);
    std::vector<Shape> c{box(0, 0, 438, 30, 0, Ink::tabStrip), box(8, 4, 110, 26, 7, Ink::card),
                         box(34, 14, 52, 6, 3, Ink::text), box(136, 14, 52, 6, 3, Ink::hidden),
                         box(8, 36, 422, 26, 7, Ink::pathField), box(20, 46, 14, 6, 2, Ink::text),
                         box(42, 46, 64, 6, 3, Ink::text), box(114, 46, 48, 6, 3, Ink::text),
                         box(170, 46, 56, 6, 3, Ink::text), box(4, 68, 430, 22, 5, Ink::listHeader)};
    for (double cx : {12.0, 190.0, 302.0, 378.0})
        c.push_back(box(cx, 77, cx == 190 ? 22 : cx == 378 ? 48 : 28, 4, 2, Ink::hidden));
    for (int i = 0; i < 8; ++i) {
        Shape row = box(4, 93 + 23 * i, 430, 23, 5, i % 2 == 0 ? Ink::card : Ink::zebra);
        if (active && i == 4) row = edged(box(4, 93 + 23 * i, 430, 23, 5, Ink::cursorFill), Ink::accentEdge, 1);
        c.push_back(row);
    }
    for (int j = 0; j < 8; ++j) {
        c.push_back(box(12, 100 + 23 * j, 10, 9, 2, Ink::hidden));
        c.push_back(box(30, 102 + 23 * j, names[static_cast<std::size_t>(j)], 5, 2, Ink::text));
    }
    for (int row = 1; row < 8; ++row) {
        const double y = 102 + 23 * row;
        c.push_back(box(190, y, 50, 5, 2, Ink::hidden));
        c.push_back(box(302, y, 28, 5, 2, Ink::hidden));
        c.push_back(box(356, y, 70, 5, 2, Ink::hidden));
    }
    c.push_back(box(0, 288, 438, 24, 0, Ink::statusLine));
    c.push_back(box(10, 298, 60, 5, 2, Ink::hidden));
    c.push_back(box(288, 298, 140, 5, 2, Ink::hidden));
    return {outline, true, std::move(c)};
}

std::vector<Shape> previewTerminal() {
    return {box(0, 0, 884, 24, 0, Ink::tabStrip),          box(8, 3, 90, 21, 6, Ink::terminalBackground),
            box(22, 11, 52, 6, 3, Ink::text),              box(12, 32, 96, 6, 3, Ink::terminalText),
            box(12, 46, 64, 6, 3, Ink::ansi0),             box(92, 46, 88, 6, 3, Ink::ansi0),
            box(196, 46, 60, 6, 3, Ink::ansi1),            box(272, 46, 70, 6, 3, Ink::terminalText),
            box(358, 46, 74, 6, 3, Ink::terminalText),     box(12, 60, 128, 6, 3, Ink::terminalText),
            box(12, 74, 18, 6, 3, Ink::ansi2),             box(38, 74, 74, 6, 3, Ink::terminalText),
            box(128, 74, 18, 6, 3, Ink::ansi1),            box(154, 74, 78, 6, 3, Ink::terminalText),
            box(12, 88, 76, 6, 3, Ink::terminalText),      box(94, 85, 7, 12, 0, Ink::accentEdge)};
}

Table makePreviewTable() {
    Table table{ThemeMiniature::previewDesignSize, {}};
    auto& p = table.parts;
    p.push_back(single(box(0, 0, 900, 560, 0, Ink::chrome)));
    for (double x : {12.0, 31.0, 50.0}) p.push_back(single(circle(x, 7.5, 11, Ink::hidden)));
    p.push_back(single(box(75, 10, 52, 6, 3, Ink::text)));
    p.push_back(single(box(133, 10, 76, 6, 3, Ink::hidden)));
    for (int k = 0; k < 10; ++k) {
        p.push_back(single(box(41 + 80 * k, 32, 18, 18, 4, Ink::toolbarInk)));
        p.push_back(single(box(30 + 80 * k, 58, 40, 4, 2, Ink::toolbarInk)));
    }
    p.push_back(previewPane(8, true, {16, 64, 76, 60, 58, 70, 62, 88}));
    p.push_back(previewPane(454, false, {16, 46, 72, 70, 60, 84, 52, 74}));
    p.push_back({box(8, 408, 884, 104, 9, Ink::terminalBackground), true, previewTerminal()});
    for (int k = 0; k < 9; ++k) {
        const double d = 98.9 * k;
        p.push_back(single(box(8 + d, 520, 92.8, 32, 7, Ink::functionTile)));
        p.push_back(single(edged(box(15 + d, 528, 24, 16, 5, Ink::badgeFill), Ink::accentEdge, 1)));
        p.push_back(single(box(47 + d, 534, 40, 5, 2, Ink::text)));
    }
    return table;
}

const Table& tileTable() {
    static const Table table = makeTileTable();
    return table;
}
const Table& previewTable() {
    static const Table table = makePreviewTable();
    return table;
}

struct Scale {
    double sx, sy, m;
    QRectF map(const QRectF& r, QPointF origin = {}) const {
        return {(r.x() + origin.x()) * sx, (r.y() + origin.y()) * sy, r.width() * sx, r.height() * sy};
    }
};

QPainterPath outline(const Shape& shape, const Scale& scale, QPointF origin = {}) {
    QPainterPath path;
    const QRectF rect = scale.map(shape.rect, origin);
    if (shape.round) path.addEllipse(rect);
    else if (shape.radius > 0) path.addRoundedRect(rect, shape.radius * scale.m, shape.radius * scale.m);
    else path.addRect(rect);
    return path;
}

void stroke(QPainter& painter, const QPainterPath& path, const Shape& shape, const Scale& scale,
            const ThemeMiniatureColors& colors) {
    if (!shape.edge) return;
    QPen pen(colorOf(*shape.edge, colors), shape.edgeWidth * scale.m);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.strokePath(path, pen);
}

void draw(QPainter& painter, const Shape& shape, const Scale& scale, const ThemeMiniatureColors& colors,
          QPointF origin = {}) {
    const QPainterPath path = outline(shape, scale, origin);
    painter.fillPath(path, colorOf(shape.fill, colors));
    stroke(painter, path, shape, scale, colors);
}

}  // namespace

void ThemeMiniature::paint(QPainter& painter, const ThemeMiniatureColors& colors, QSizeF size) {
    const Table& table = size.width() < previewTableMinWidth ? tileTable() : previewTable();
    const double sx = size.width() / table.design.width();
    const double sy = size.height() / table.design.height();
    const Scale scale{sx, sy, std::min(sx, sy)};
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const Part& part : table.parts) {
        if (!part.group) {
            draw(painter, part.shape, scale, colors);
            continue;
        }
        const QPainterPath path = outline(part.shape, scale);
        painter.fillPath(path, colorOf(part.shape.fill, colors));
        painter.save();
        painter.setClipPath(path, Qt::IntersectClip);
        for (const Shape& child : part.content) draw(painter, child, scale, colors, part.shape.rect.topLeft());
        painter.restore();
        stroke(painter, path, part.shape, scale, colors);
    }
    painter.restore();
}

QImage ThemeMiniature::render(const ThemeMiniatureColors& colors, QSizeF size, double scale) {
    QImage image(static_cast<int>(std::ceil(size.width() * scale)), static_cast<int>(std::ceil(size.height() * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(scale, scale);
    paint(painter, colors, size);
    return image;
}

ThemeMiniatureView::ThemeMiniatureView(ThemeMiniatureColors colors, QSizeF size, QWidget* parent)
    : QWidget(parent), colors_(std::move(colors)), size_(size) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
}

void ThemeMiniatureView::setColors(const ThemeMiniatureColors& colors) {
    if (colors == colors_) return;
    colors_ = colors;
    update();
}

QSize ThemeMiniatureView::sizeHint() const {
    return {static_cast<int>(std::ceil(size_.width())), static_cast<int>(std::ceil(size_.height()))};
}

void ThemeMiniatureView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    ThemeMiniature::paint(painter, colors_, size_);
}

}  // namespace zorvik::appshell
