#include "AppShell/Toolbar/QueueListModel.h"

#include "Commands/GermanFormat.h"
#include "Commands/Jobs/QueueModels.h"
#include "Commands/Jobs/QueueTimeFormat.h"

#include <QTimeZone>

namespace zorvik::appshell {

using commands::QueueOrder::Entry;
using commands::QueueRowModel;
using commands::TrackedActivity;

std::string QueueRowContent::joinCaption(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) {
        if (part.empty()) continue;
        if (!text.empty()) text += " · ";
        text += part;
    }
    return text;
}

QueueRowContent QueueRowContent::make(const Entry& entry, const std::string& timeLabel) {
    QueueRowContent row;
    row.id = entry.id();
    if (const TrackedActivity* activity = entry.activity()) {
        const bool running = activity->state == TrackedActivity::State::running;
        row.title = activity->title;
        row.canDismiss = !running;
        row.indeterminate = running;
        row.caption = joinCaption({activity->stateText(), activity->detail, timeLabel});
        if (running) row.buttons.push_back({QueueRowAction::cancel, "Abbrechen", std::nullopt});
        return row;
    }
    const QueueRowModel model = QueueRowModel::make(*entry.job());
    row.title = model.title;
    row.canDismiss = model.canDismiss;
    row.fraction = model.fraction;
    row.caption = joinCaption({model.stateText, model.detailText, model.tierText, timeLabel});
    if (model.canCancel) row.buttons.push_back({QueueRowAction::cancel, "Abbrechen", std::nullopt});
    if (model.canAnswer) row.buttons.push_back({QueueRowAction::answer, "Fragen beantworten…", model.openQuestions});
    if (model.canShowDetails) row.buttons.push_back({QueueRowAction::showDetails, "Details…", std::nullopt});
    return row;
}

QueueListModel::QueueListModel(QObject* parent) : QAbstractListModel(parent) {}

QueueListModel::~QueueListModel() = default;

void QueueListModel::refresh(const std::vector<commands::TrackedJob>& jobs,
                             const std::vector<TrackedActivity>& activities, commands::JobDate now) {
    std::vector<Entry> entries = commands::QueueOrder::entries(jobs, activities);
    time_ = std::make_unique<commands::QueueTimeFormat>(now, "", QTimeZone::systemTimeZoneId().toStdString(),
                                                         commands::GermanFormat::locale);
    bool sameRows = entries.size() == entries_.size();
    for (std::size_t i = 0; sameRows && i < entries.size(); ++i) sameRows = entries[i].id() == entries_[i].id();
    if (!sameRows) {
        beginResetModel();
        entries_ = std::move(entries);
        endResetModel();
        return;
    }
    // The same rows in the same order: the view keeps its scroll position and redraws them.
    entries_ = std::move(entries);
    if (!entries_.empty()) Q_EMIT dataChanged(index(0), index(static_cast<int>(entries_.size()) - 1));
}

int QueueListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QueueRowContent QueueListModel::content(int row) const {
    const Entry& shown = entry(row);
    const std::string time = time_ ? time_->label(shown.startedAt(), shown.finishedAt()) : std::string();
    return QueueRowContent::make(shown, time);
}

QVariant QueueListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        const QueueRowContent row = content(index.row());
        if (role == Qt::DisplayRole) return QString::fromStdString(row.title);
        return QString::fromStdString(QueueRowContent::joinCaption({row.title, row.caption}));
    }
    return {};
}

}  // namespace zorvik::appshell
