#include "PaneUI/Compare/CompareFilterBarView.h"

#include "PaneUI/Themes/PaneUIText.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/ZorvikTheme.h"
#include "PaneUI/Widgets/SegmentedControl.h"

#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace zorvik::paneui {

using commands::CompareFilter;

namespace {

// The room a segment leaves round its text: its frame (the label is drawn inside it) and a little air.
int segmentPadding(const QPushButton& button) {
    return 2 * button.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &button) + 2;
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
    refitSoon();
}

void CompareFilterBarView::fitLabels() {
    auto* row = qobject_cast<QHBoxLayout*>(segments_->layout());
    if (!row || labels_.size() != static_cast<std::size_t>(segments_->count())) return;
    const int count = segments_->count();
    const QMargins margins = row->contentsMargins();
    const int width = segments_->width() - margins.left() - margins.right() - row->spacing() * (count - 1);

    // One line per segment while every label fits so. Where it would not (many rows, a narrow
    // window), each segment stacks its title over its count in the caption font: seven titles
    // and counts fit there whole where one line would cut them down to "…: 12022".
    int oneLine = 0;
    const QFontMetrics small(ZorvikTheme::smallFont());
    for (int i = 0; i < count; ++i) {
        const auto at = static_cast<std::size_t>(i);
        oneLine += small.horizontalAdvance(labels_[at].first + labels_[at].second) + segmentPadding(*segments_->segment(i));
    }
    const bool stacked = segments_->width() > 0 && oneLine > width;
    const QFont font = stacked ? ZorvikTheme::captionFont() : ZorvikTheme::smallFont();
    const QFontMetrics metrics(font);
    // The count alone, for the second line of a stacked segment.
    const auto number = [](const QString& tail) { return tail.startsWith(QStringLiteral(": ")) ? tail.mid(2) : tail; };

    std::vector<int> needed(static_cast<std::size_t>(count));
    std::vector<bool> whole(static_cast<std::size_t>(count));
    int fixed = 0;
    int flexible = 0;
    for (int i = 0; i < count; ++i) {
        const auto at = static_cast<std::size_t>(i);
        QPushButton* segment = segments_->segment(i);
        if (segment->font() != font) segment->setFont(font);
        const auto& [title, tail] = labels_[at];
        needed[at] = (stacked ? std::max(metrics.horizontalAdvance(title), metrics.horizontalAdvance(number(tail)))
                              : metrics.horizontalAdvance(title + tail)) +
                     segmentPadding(*segment);
        // The differences and the differing pairs, the counts read first, always stand whole.
        const CompareFilter filter = commands::allCompareFilters[at];
        whole[at] = filter == CompareFilter::differences || filter == CompareFilter::different;
        (whole[at] ? fixed : flexible) += needed[at];
        if (segment->minimumWidth() != (whole[at] ? needed[at] : 0)) segment->setMinimumWidth(whole[at] ? needed[at] : 0);
    }
    // Where the room is short even so, the widest of the other labels give way first: they share
    // one cap, as high as the room allows, so that short titles such as "Unklar" stay whole.
    const int room = width - fixed;
    int cap = *std::ranges::max_element(needed);
    if (segments_->width() > 0 && flexible > room) {
        auto within = [&](int c) {
            int sum = 0;
            for (std::size_t i = 0; i < needed.size(); ++i)
                if (!whole[i]) sum += std::min(needed[i], c);
            return sum <= room;
        };
        int low = 0;
        int high = cap;
        while (low < high) {
            const int middle = (low + high + 1) / 2;
            if (within(middle)) low = middle; else high = middle - 1;
        }
        cap = low;
    }
    for (int i = 0; i < count; ++i) {
        const auto at = static_cast<std::size_t>(i);
        const int stretch = std::max(1, whole[at] ? needed[at] : std::min(needed[at], cap));
        if (row->stretch(i) != stretch) row->setStretch(i, stretch);
    }
    for (int i = 0; i < count; ++i) {
        const auto at = static_cast<std::size_t>(i);
        QPushButton* segment = segments_->segment(i);
        const auto& [title, tail] = labels_[at];
        const QString full = title + tail;
        const int space = segment->width() - segmentPadding(*segment);
        QString shown;
        if (stacked) {
            shown = metrics.elidedText(title, Qt::ElideRight, std::max(0, space)) + QLatin1Char('\n') + number(tail);
        } else {
            shown = full;
            if (metrics.horizontalAdvance(full) > space)
                shown = metrics.elidedText(title, Qt::ElideRight, std::max(0, space - metrics.horizontalAdvance(tail))) + tail;
        }
        if (segment->text() != shown) segment->setText(shown);
        // The full label stays what a screen reader reads and what the tooltip shows.
        segment->setAccessibleName(full);
        const bool cut = stacked ? !shown.startsWith(title + QLatin1Char('\n')) : shown != full;
        segment->setToolTip(cut ? full : QString());
    }
}

void CompareFilterBarView::refitSoon() {
    if (std::exchange(refitPending_, true)) return;
    QTimer::singleShot(0, this, [this] {
        refitPending_ = false;
        fitLabels();
    });
}

void CompareFilterBarView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) applyColors();
}

bool CompareFilterBarView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == segments_ && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        fitLabels();
        refitSoon();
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
