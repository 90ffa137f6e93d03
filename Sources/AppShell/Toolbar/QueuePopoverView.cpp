#include "AppShell/Toolbar/QueuePopoverView.h"

#include "AppShell/Toolbar/QueueListModel.h"
#include "AppShell/Toolbar/QueueRowDelegate.h"
#include "Commands/Jobs/JobTracker.h"
#include "Commands/Jobs/QueueModels.h"
#include "PaneUI/Themes/SystemLook.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorvik::appshell {

using commands::JobTracker;
using paneui::ThemeRole;

QueuePopoverView::QueuePopoverView(std::shared_ptr<JobTracker> jobs, QueuePopoverActions actions, QWidget* parent)
    : QWidget(parent), jobs_(std::move(jobs)), actions_(std::move(actions)) {
    setMinimumSize(minimumContentSize);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    model_ = new QueueListModel(this);
    delegate_ = new QueueRowDelegate(
        *model_, [this](QueueRowAction action, const commands::QueueOrder::EntryID& id) { act(action, id); }, this);
    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("zorv.queue.list"));
    list_->setModel(model_);
    list_->setItemDelegate(delegate_);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setContentsMargins(0, 6, 0, 6);
    list_->setMouseTracking(true);
    column->addWidget(list_, 1);

    empty_ = new QLabel(QStringLiteral("Keine Aufträge"), this);
    empty_->setObjectName(QStringLiteral("zorv.queue.empty"));
    empty_->setTextFormat(Qt::PlainText);
    empty_->setAlignment(Qt::AlignCenter);
    column->addWidget(empty_, 1);

    footer_ = new QWidget(this);
    auto* footerColumn = new QVBoxLayout(footer_);
    footerColumn->setContentsMargins(0, 0, 0, 0);
    footerColumn->setSpacing(0);
    auto* divider = new QFrame(footer_);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    footerColumn->addWidget(divider);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(8, 8, 8, 8);
    dismissFinished_ = new QPushButton(QStringLiteral("Erledigte entfernen"), footer_);
    dismissFinished_->setObjectName(QStringLiteral("zorv.queue.dismissFinished"));
    cancelAll_ = new QPushButton(QStringLiteral("Alle abbrechen"), footer_);
    cancelAll_->setObjectName(QStringLiteral("zorv.queue.cancelAll"));
    for (QPushButton* button : {dismissFinished_, cancelAll_}) {
        button->setAutoDefault(false);
        button->setFocusPolicy(Qt::NoFocus);
    }
    row->addWidget(dismissFinished_);
    row->addStretch(1);
    row->addWidget(cancelAll_);
    footerColumn->addLayout(row);
    column->addWidget(footer_);

    connect(dismissFinished_, &QPushButton::clicked, this, [this] { jobs_->dismissFinished(); });
    connect(cancelAll_, &QPushButton::clicked, this, [this] {
        later([cancelAll = actions_.cancelAll] {
            if (cancelAll) cancelAll();
        });
    });

    trackerWatch_ = jobs_->observe([this](JobTracker::Change change) {
        if (change != JobTracker::Change::jobs && change != JobTracker::Change::activities) return;
        stale_ = true;
        if (isVisible()) refresh();
    });
    refresh();
}

QueuePopoverView::~QueuePopoverView() { trackerWatch_.cancel(); }

void QueuePopoverView::refresh() {
    stale_ = false;
    const auto& jobs = jobs_->jobs();
    const auto& activities = jobs_->activities();
    model_->refresh(jobs, activities, jobs_->now());
    const bool empty = jobs.empty() && activities.empty();
    list_->setVisible(!empty);
    empty_->setVisible(empty);
    const commands::QueueFooterModel footer = commands::QueueFooterModel::make(jobs, activities);
    dismissFinished_->setVisible(footer.showsDismissFinished);
    cancelAll_->setVisible(footer.showsCancelAll);
    footer_->setVisible(footer.showsDismissFinished || footer.showsCancelAll);
    applyColours();
}

void QueuePopoverView::showEvent(QShowEvent* event) {
    if (stale_) refresh();
    QWidget::showEvent(event);
}

void QueuePopoverView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) applyColours();
    QWidget::changeEvent(event);
}

void QueuePopoverView::applyColours() {
    QPalette palette = empty_->palette();
    const QColor hidden = paneui::ZorvikTheme::SystemLook::color(ThemeRole::hidden);
    if (palette.color(QPalette::WindowText) == hidden) return;
    palette.setColor(QPalette::WindowText, hidden);
    empty_->setPalette(palette);
}

void QueuePopoverView::later(std::function<void()> work) {
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void QueuePopoverView::act(QueueRowAction action, const commands::QueueOrder::EntryID& id) {
    if (const auto* activity = std::get_if<filekitcore::Uuid>(&id.value)) {
        if (action == QueueRowAction::dismiss) jobs_->dismissActivity(*activity);
        if (action == QueueRowAction::cancel) jobs_->cancelActivity(*activity);
        return;
    }
    const fileops::JobID job = std::get<fileops::JobID>(id.value);
    switch (action) {
    case QueueRowAction::dismiss:
        if (actions_.dismiss) actions_.dismiss(job);
        return;
    case QueueRowAction::cancel:
        return later([run = actions_.cancel, job] {
            if (run) run(job);
        });
    case QueueRowAction::answer:
        return later([run = actions_.answer, job] {
            if (run) run(job);
        });
    case QueueRowAction::showDetails:
        return later([run = actions_.showDetails, job] {
            if (run) run(job);
        });
    }
}

}  // namespace zorvik::appshell
