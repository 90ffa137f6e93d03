#include "PaneUI/Widgets/SegmentedControl.h"

#include "PaneUI/Themes/ThemeFonts.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>

#include <algorithm>

namespace zorvik::paneui {

SegmentedControl::SegmentedControl(int count, QWidget* parent) : QWidget(parent), group_(new QButtonGroup(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    group_->setExclusive(true);
    setCount(count);
    QObject::connect(group_, &QButtonGroup::idClicked, this, [this](int id) {
        if (onSelect && id >= 0 && id < this->count()) onSelect(id);
    });
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void SegmentedControl::setCount(int count) {
    count = std::max(0, count);
    while (this->count() > count) {
        QPushButton* last = segments_.back();
        segments_.pop_back();
        group_->removeButton(last);
        delete last;
    }
    while (this->count() < count) {
        auto* button = new QPushButton(this);
        button->setCheckable(true);
        button->setFocusPolicy(Qt::TabFocus);
        button->setFont(ZorvikTheme::smallFont());
        // Equal stretch and no minimum of their own: the segments share the width equally and
        // give way together when the bar is narrow.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        group_->addButton(button, this->count());
        static_cast<QHBoxLayout*>(layout())->addWidget(button, 1);
        segments_.push_back(button);
    }
    updateGeometry();
}

QSize SegmentedControl::sizeHint() const {
    int widest = 0;
    int height = 0;
    for (QPushButton* button : segments_) {
        widest = std::max(widest, button->sizeHint().width());
        height = std::max(height, button->sizeHint().height());
    }
    return QSize(widest * count(), height);
}

QSize SegmentedControl::minimumSizeHint() const {
    const QSize hint = sizeHint();
    return QSize(std::min(hint.width(), 24 * count()), hint.height());
}

void SegmentedControl::setLabel(int index, const QString& label) {
    if (index < 0 || index >= count()) return;
    if (segments_[index]->text() == label) return;
    segments_[index]->setText(label);
    segments_[index]->setAccessibleName(label);
    updateGeometry();
}

QString SegmentedControl::label(int index) const {
    return index >= 0 && index < count() ? segments_[index]->text() : QString();
}

int SegmentedControl::selectedIndex() const { return group_->checkedId(); }

void SegmentedControl::setSelectedIndex(int index) {
    if (index >= 0 && index < count()) {
        segments_[index]->setChecked(true);
        return;
    }
    if (QAbstractButton* checked = group_->checkedButton()) {
        group_->setExclusive(false);
        checked->setChecked(false);
        group_->setExclusive(true);
    }
}

QPushButton* SegmentedControl::segment(int index) const {
    return index >= 0 && index < count() ? segments_[index] : nullptr;
}

}  // namespace zorvik::paneui
