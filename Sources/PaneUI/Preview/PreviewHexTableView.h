#pragma once
// The table of the preview's table-like bodies (the hex rows, the delimited-table grid): the card
// background with every second row striped in the theme's alternate row colour, painted behind the
// rows down to the bottom of the visible area (rows paint no background of their own). Keys go,
// in order, through the preview's chord queue to the pane's handler first; what it declines
// reaches the table's own key handling. Main thread.

#include "PaneUI/Keys/KeyChordQueue.h"

#include <QTableView>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zorvik::paneui {

class PreviewHexTableView : public QTableView {
    Q_OBJECT

public:
    explicit PreviewHexTableView(QWidget* parent = nullptr);
    ~PreviewHexTableView() override;

    KeyChordHandler onKeyChord;
    std::function<void()> onBecomeFirstResponder;
    std::shared_ptr<KeyChordQueue> keyChords = std::make_shared<KeyChordQueue>();
    std::function<bool(const commands::KeyChord&)> isChordBound;
    // What the window's copy command does while the table has the focus; nothing when unset.
    std::function<void()> onCopy;
    // Told the visible width whenever the viewport changes size.
    std::function<void(int)> onViewportWidth;

    // The row pitch: the row height (rows have no vertical spacing).
    int rowStride() const;
    // The odd-row bands to stripe within `clip` ∩ `bounds`, in content coordinates (y grows down);
    // none for an empty intersection or a stride not above 0.
    static std::vector<QRect> stripeBands(const QRect& clip, const QRect& bounds, int stride);
    // The text colour of a cell: onAccent for a selected row while the table has the focus,
    // else the text colour.
    static QColor cellTextColor(bool selected, bool focused);
    // Lays out a reset model now, so that the scroll ranges fit the new content.
    void settleLayout();
    // Fills `clip` (viewport coordinates) with the card background and the stripes.
    void paintBackground(QPainter& painter, const QRect& clip);
    // Typing does not select rows: letters belong to the pane's keys.
    void keyboardSearch(const QString& search) override;

public Q_SLOTS:
    // The editing action the window's copy command invokes on the focused view.
    void copy();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void handleDeclined(QKeyEvent& event);

    std::optional<commands::KeyChord> keyEquivalent_;
};

}  // namespace zorvik::paneui
