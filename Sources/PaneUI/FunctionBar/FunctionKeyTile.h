#pragma once
// One cell of the function-key bar: a rounded tile with a badge naming the chord, the short title
// of the bound command and an optional checkmark. It shows whole models, greys itself out when the
// model says so, lights up while the mouse button is held on it, switches between the wide layout
// (badge left of the title) and the stacked one (badge above) on the bar's command, and reports a
// valid click. It never takes the keyboard focus, so the focus stays with the panes.

#include "FileKitCore/Concurrency/Observable.h"
#include "PaneUI/FunctionBar/FunctionKeyTileModel.h"

#include <QWidget>

#include <functional>

class QLabel;

namespace zorvik::paneui {

class FunctionKeyTile final : public QWidget {
    Q_OBJECT

public:
    explicit FunctionKeyTile(FunctionKeyTileModel model, QWidget* parent = nullptr);
    ~FunctionKeyTile() override;

    static constexpr int height = 44;
    static constexpr double disabledOpacity = 0.45;

    const FunctionKeyTileModel& model() const { return model_; }
    void apply(FunctionKeyTileModel model);

    // Called for a single click without modifiers or with Shift alone on a bound, enabled tile.
    std::function<void()> onClick;
    // Whether increased contrast is on; the theme's flag unless replaced.
    std::function<bool()> increaseContrastReader;

    bool isStacked() const { return stacked_; }
    // Swaps the layout and the fonts that go with it.
    void setStacked(bool stacked);
    bool isPressed() const { return pressed_; }
    // 1, or 0.45 while the tile is unbound or blocked.
    double opacity() const;
    int badgeBorderWidth() const;

    // What the labels show.
    QString shownBadge() const;
    QString shownTitle() const;
    bool showsCheckmark() const;

    void applyFonts();
    // Draws again with the current increased-contrast setting.
    void reapplyContrast();

    // The click rule; true when the click was taken (and onClick called).
    bool processClick(Qt::KeyboardModifiers flags, int clickCount);
    // A press through accessibility: a single click without modifiers.
    bool accessibilityPress() { return processClick(Qt::NoModifier, 1); }

    // The badge width of the wide layout: the widest badge there is (Shift+F9) plus its padding.
    static int badgeWidth(const QFont& font);
    // A badge's own width in the stacked layout.
    static int stackedBadgeWidth(const QString& badge);
    // The width of a title with the checkmark (16 and the spacing of 6) counted or not.
    static int titleBlockWidth(const QString& title, bool withCheck, const QFont& font);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    class Label;
    class Badge;

    bool isClickable() const;
    void setPressed(bool pressed);
    void installLayout();
    void refreshColors();

    FunctionKeyTileModel model_;
    bool stacked_ = false;
    bool pressed_ = false;
    int clickCount_ = 0;
    Badge* badge_ = nullptr;
    Label* badgeLabel_ = nullptr;
    QWidget* titleGroup_ = nullptr;
    Label* titleLabel_ = nullptr;
    QLabel* checkView_ = nullptr;
    filekitcore::Subscription systemColors_;
};

}  // namespace zorvik::paneui
