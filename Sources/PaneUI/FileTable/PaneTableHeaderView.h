#pragma once
// The file table's header: themed background and edges, a separator between columns, the sort
// chevron, a bar across the pressed section, and a menu of its own.

#include <QHeaderView>

#include <functional>
#include <memory>
#include <optional>

class QMenu;

namespace zorvik::paneui {

class PaneTableHeaderView : public QHeaderView {
public:
    // One line of the header font with the header's air round it.
    static int fixedHeight();
    // The room a section's title leaves on its two sides together (without a sort indicator).
    static constexpr int textMargins = 10;

    explicit PaneTableHeaderView(QWidget* parent = nullptr);

    std::function<std::unique_ptr<QMenu>()> menuProvider;
    // Sections that draw no separator (the mark column).
    std::function<bool(int logicalIndex)> hasNoSeparator;
    // The sort indicator: the section and whether it sorts ascending; none for no indicator.
    void setSortIndicatorSection(std::optional<int> section, bool ascending);
    std::optional<int> sortIndicatorSection() const { return sortSection_; }
    bool sortAscending() const { return ascending_; }
    // The section pressed at the moment; none outside a press.
    std::optional<int> pressedSection() const { return pressed_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool isLastVisible(int logicalIndex) const;

    std::optional<int> sortSection_;
    bool ascending_ = true;
    std::optional<int> pressed_;
};

}  // namespace zorvik::paneui
