#pragma once
// The ring a sheet draws around the control that has the keyboard focus, in the accent colour,
// whatever the style draws itself. It follows the focus inside its sheet and the control's moves
// (an editor in a scrolled list), clipped to the list it lies in. Main thread only.

#include <QPointer>
#include <QWidget>

#include <vector>

namespace zorvik::appshell {

class SheetFocusRing final : public QWidget {
public:
    static constexpr int ringWidth = 2;
    static constexpr int ringGap = 1;  // between the control's edge and the ring

    explicit SheetFocusRing(QWidget& sheet);

    // The control the ring surrounds; null while it is hidden.
    QWidget* target() const { return target_; }
    // The ring's own rectangle in the sheet's coordinates.
    QRect ringRect() const { return geometry(); }
    // Puts the ring around the sheet's focus widget again.
    void follow();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    void focusChanged(QWidget* now);
    void watch(QWidget* widget);

    QWidget& sheet_;
    QPointer<QWidget> target_;
    std::vector<QPointer<QWidget>> watched_;
    QRect shape_;  // the control's rectangle grown by the ring, in the ring's coordinates
};

}  // namespace zorvik::appshell
