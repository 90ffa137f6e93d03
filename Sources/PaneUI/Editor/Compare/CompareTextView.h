#pragma once
// One column of the side-by-side compare: the editor's text view read-only and unwrapped, lines
// ending at LF only, background ranges filling whole rows; a frame overlay around a range of
// lines (a transparent child of the viewport, placed again on scroll and resize); and the thin
// divider between the columns. Main thread only.

#include "PaneUI/Editor/Compare/CompareBuilder.h"
#include "PaneUI/Editor/EditorTextView.h"

#include <QWidget>

#include <optional>

namespace zorvik::paneui {

// The frame itself: draws the accent edge inside its bounds and lets every click through.
class CompareFrameView final : public QWidget {
public:
    explicit CompareFrameView(QWidget* parent = nullptr);
    // 3 with the increased-contrast setting, else 2.
    static int lineWidth();

protected:
    void paintEvent(QPaintEvent* event) override;
};

class CompareTextView final : public EditorTextView {
public:
    explicit CompareTextView(QWidget* parent = nullptr);

    const std::optional<CompareRange>& currentFrameRange() const { return frameRange_; }
    // Sets the lines to frame and places the frame; none, an empty range or one past the text
    // hides it.
    void setCurrentFrameRange(std::optional<CompareRange> range);
    void refreshFrame();
    CompareFrameView* frameView() const { return frame_; }
    // Scrolls vertically as little as needed so that the range's lines are on screen; while
    // hidden, once the view is shown at its size.
    void scrollRangeToVisible(const CompareRange& range);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void scrollPendingRange();

    std::optional<CompareRange> frameRange_;
    // The range to bring into view once the view is shown and knows how many lines it shows.
    std::optional<CompareRange> pendingScroll_;
    CompareFrameView* frame_ = nullptr;
    bool refreshing_ = false;
};

// The one-pixel line between the two columns.
class CompareDividerView final : public QWidget {
public:
    explicit CompareDividerView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace zorvik::paneui
