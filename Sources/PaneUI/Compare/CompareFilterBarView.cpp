#include "PaneUI/Compare/CompareFilterBarView.h"

#include "PaneUI/Themes/PaneUIText.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/ZorvikTheme.h"
#include "PaneUI/Widgets/SegmentedControl.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

#include <algorithm>
#include <iterator>

namespace zorvik::paneui {

using commands::CompareFilter;

namespace {

// The room a segment leaves round its text: its frame (the label is drawn inside it) and a little air.
int segmentPadding(const QPushButton& button) {
    return 2 * button.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &button) + 4;
}

}  // namespace

CompareFilterBarView::CompareFilterBarView(bool showsFilters, QWidget* parent)
    : QWidget(parent), showsFilters_(showsFilters) {
    setObjectName("zorv.compare.filterBar");
    setFixedHeight(barHeight);
    auto* stack = new QHBoxLayout(this);
    stack->setContentsMargins(8, 0, 8, 0);
    stack->setSpacing(8);

    segments_ = new SegmentedControl(static_cast<int>(std::size(commands::allCompareFilters)), this);
    segments_->setObjectName("zorv.compare.filter");
    segments_->setAccessibleName(paneUIString("Filter"));
    segments_->setVisible(showsFilters);
    segments_->installEventFilter(this);
    segments_->onSelect = [this](int index) {
        if (index < 0 || index >= static_cast<int>(std::size(commands::allCompareFilters))) return;
        if (onSelectFilter) onSelectFilter(commands::allCompareFilters[index]);
    };
    update({}, CompareFilter::differences);

    summary_ = new QLabel(this);
    summary_->setObjectName("zorv.compare.summary");
    summary_->setTextFormat(Qt::PlainText);
    summary_->setFont(ZorvikTheme::captionFont());
    applyColors();
    summary_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    summary_->setVisible(!showsFilters);

    search_ = new QLineEdit(this);
    search_->setObjectName("zorv.compare.search");
    search_->setPlaceholderText(paneUIString("Im Vergleich suchen"));
    search_->setAccessibleName(paneUIString("Im Vergleich suchen"));
    search_->setClearButtonEnabled(true);
    search_->setFont(ZorvikTheme::smallFont());
    search_->setMinimumWidth(120);
    search_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    search_->hide();
    search_->installEventFilter(this);
    QObject::connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (onSearchChange) onSearchChange(text.toStdString());
    });

    stack->addWidget(segments_, showsFilters ? 1 : 0);
    stack->addWidget(summary_, showsFilters ? 0 : 1);
    if (showsFilters) {
        stack->addWidget(search_);
    } else {
        stack->addWidget(search_);
    }
}

void CompareFilterBarView::applyColors() {
    const QColor hidden = ZorvikTheme::color(ThemeRole::hidden);
    QPalette palette = summary_->palette();
    if (palette.color(QPalette::WindowText) == hidden) return;
    palette.setColor(QPalette::WindowText, hidden);
    summary_->setPalette(palette);
}

void CompareFilterBarView::update(const commands::CompareCounts& counts, CompareFilter selected) {
    int index = 0;
    labels_.clear();
    for (CompareFilter filter : commands::allCompareFilters) {
        const std::string title = commands::CompareFilterText::title(filter);
        const QString full = QString::fromStdString(commands::CompareFilterText::segmentLabel(title, counts[filter]));
        const QString shownTitle = QString::fromStdString(title);
        labels_.emplace_back(shownTitle, full.mid(shownTitle.size()));
        segments_->setLabel(index, full);
        if (filter == selected) segments_->setSelectedIndex(index);
        ++index;
    }
    fitLabels();
}

void CompareFilterBarView::fitLabels() {
    auto* row = qobject_cast<QHBoxLayout*>(segments_->layout());
    if (!row || labels_.size() != static_cast<std::size_t>(segments_->count())) return;
    for (int i = 0; i < segments_->count(); ++i) {
        QPushButton* segment = segments_->segment(i);
        const QFontMetrics metrics(segment->font());
        const QString full = labels_[i].first + labels_[i].second;
        const int needed = metrics.horizontalAdvance(full) + segmentPadding(*segment);
        const int stretch = std::max(1, needed);
        if (row->stretch(i) != stretch) row->setStretch(i, stretch);
        // The differences and the differing pairs, the counts read first, always stand whole.
        const CompareFilter filter = commands::allCompareFilters[i];
        const bool whole = filter == CompareFilter::differences || filter == CompareFilter::different;
        if (segment->minimumWidth() != (whole ? needed : 0)) segment->setMinimumWidth(whole ? needed : 0);
    }
    for (int i = 0; i < segments_->count(); ++i) {
        QPushButton* segment = segments_->segment(i);
        const QFontMetrics metrics(segment->font());
        const auto& [title, count] = labels_[i];
        const QString full = title + count;
        const int room = segment->width() - segmentPadding(*segment);
        QString shown = full;
        if (metrics.horizontalAdvance(full) > room) {
            shown = metrics.elidedText(title, Qt::ElideRight, std::max(0, room - metrics.horizontalAdvance(count))) +
                    count;
        }
        if (segment->text() != shown) segment->setText(shown);
        // The full label stays what a screen reader reads and what the tooltip shows.
        segment->setAccessibleName(full);
        segment->setToolTip(shown == full ? QString() : full);
    }
}

bool CompareFilterBarView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == segments_ && event->type() == QEvent::Resize) {
        fitLabels();
        return false;
    }
    if (watched == search_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            // Escape belongs to the field: it closes the search instead of reaching the pane.
            event->accept();
            if (event->type() == QEvent::KeyPress && onSearchEscape) onSearchEscape();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace zorvik::paneui
