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

#include <iterator>

namespace zorvik::paneui {

using commands::CompareFilter;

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
    for (CompareFilter filter : commands::allCompareFilters) {
        const std::string title = commands::CompareFilterText::title(filter);
        segments_->setLabel(index, QString::fromStdString(commands::CompareFilterText::segmentLabel(title, counts[filter])));
        if (filter == selected) segments_->setSelectedIndex(index);
        ++index;
    }
}

bool CompareFilterBarView::eventFilter(QObject* watched, QEvent* event) {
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
