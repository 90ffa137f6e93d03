#pragma once
// The palette's floating card: a rounded body holding the translucent surface tint and the
// palette's contents, a 1-pixel rim above it and a soft drop shadow below and around it. Qt
// Widgets cannot blur what lies behind a child widget, so the card's material is the surface tint
// alone; with increased contrast the tint is opaque. Clicks on empty parts of the card end there.
//
// Colours are read again when the palette or the application palette changes (the desktop's
// colours), when the theme is reapplied and when the palette opens (refreshColors()).

#include "PaneUI/Themes/AppearanceReapplying.h"
#include "PaneUI/Themes/ThemeSelection.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace zorvik::paneui {

class PaletteFillView;
class PaletteRimView;
class PaletteShadowView;

class PalettePanelView final : public QWidget, public AppearanceReapplying {
public:
    explicit PalettePanelView(QWidget* parent = nullptr);
    ~PalettePanelView() override;

    // The palette's contents go into the body, above the tint.
    QWidget* body() const { return body_; }
    PaletteFillView* tintView() const { return tint_; }
    PaletteRimView* rimView() const { return rim_; }
    // A sibling of the card under the same parent; none while the card has no parent.
    PaletteShadowView* shadowView() const;

    // Tells whether the user asked for increased contrast; by default the theme's flag.
    void setIncreaseContrastReader(std::function<bool()> reader);
    // The appearance the card was last drawn for: light or dark from the palette's window colour.
    SyntaxVariant variant() const { return variant_; }

    // Decides the card's look and writes every colour of the card and its contents again.
    void refreshColors();
    void reapplyAppearance() override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QColor surfaceColor() const;
    void attachShadow();
    void placeShadow();

    QWidget* body_ = nullptr;
    PaletteFillView* tint_ = nullptr;
    PaletteRimView* rim_ = nullptr;
    QPointer<PaletteShadowView> shadow_;
    std::function<bool()> increaseContrastReader_;
    SyntaxVariant variant_ = SyntaxVariant::light;
};

}  // namespace zorvik::paneui
