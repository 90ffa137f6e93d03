#pragma once
// The line numbers in the left margin of the editor's text view: the number of every logical line
// on screen at the baseline of its first row, right-aligned 8 pixels from the right edge, in a
// width just wide enough for the digits of the line count (at least three). Numbers come from the
// line index, so a wrapped line gets one number and U+2028 none.

#include <QWidget>

#include <functional>

namespace zorvik::paneui {

class EditorTextView;

class EditorLineNumberView : public QWidget {
public:
    explicit EditorLineNumberView(EditorTextView* text);

    // Recomputes the width when the digit count changed.
    void updateThickness();
    int digitCount() const { return digitCount_; }
    // The width for `digits` digits: ceil(digits × width of "8") + 14.
    int thicknessFor(int digits) const;
    // Run after the width changed, so the text view moves its margins.
    std::function<void()> onWidthChange;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    EditorTextView* text_;
    QFont numberFont_;
    int digitCount_ = 0;
};

}  // namespace zorvik::paneui
