#pragma once
// A row of exclusive, checkable segments of equal width: one is selected at a time. The keyboard
// reaches the segments by Tab only; a click reports the segment's index. A narrow row shrinks
// every segment alike.

#include <QWidget>

#include <functional>
#include <vector>

class QButtonGroup;
class QPushButton;

namespace zorvik::paneui {

class SegmentedControl : public QWidget {
public:
    explicit SegmentedControl(int count, QWidget* parent = nullptr);

    int count() const { return static_cast<int>(segments_.size()); }
    // Adds segments at the end or removes them from it; the kept ones keep label and selection.
    void setCount(int count);
    void setLabel(int index, const QString& label);
    QString label(int index) const;
    // -1 for none.
    int selectedIndex() const;
    void setSelectedIndex(int index);
    QPushButton* segment(int index) const;

    // A user's choice of a segment (not setSelectedIndex()).
    std::function<void(int index)> onSelect;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    QButtonGroup* group_ = nullptr;
    std::vector<QPushButton*> segments_;
};

}  // namespace zorvik::paneui
