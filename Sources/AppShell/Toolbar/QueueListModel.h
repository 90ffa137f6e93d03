#pragma once
// The entries of the job queue popover as a list model: activities and jobs in queue order, each
// turned into the texts, bar and buttons of its row only when the row is drawn, so a long list of
// ended jobs costs nothing until it is scrolled into view. Main thread only.

#include "Commands/Jobs/QueueOrder.h"

#include <QAbstractListModel>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::commands {
class QueueTimeFormat;
}

namespace zorvik::appshell {

enum class QueueRowAction : std::uint8_t { dismiss, cancel, answer, showDetails };

// What one row shows.
struct QueueRowContent {
    struct Button {
        QueueRowAction action = QueueRowAction::cancel;
        std::string title;
        std::optional<std::int64_t> count;  // the open questions beside "Fragen beantworten…"
        bool operator==(const Button&) const = default;
    };

    commands::QueueOrder::EntryID id;
    std::string title;
    bool canDismiss = false;
    std::optional<double> fraction;  // a bar with this value
    bool indeterminate = false;      // a bar without a value (a running activity)
    std::string caption;
    std::vector<Button> buttons;

    static QueueRowContent make(const commands::QueueOrder::Entry& entry, const std::string& timeLabel);
    // The texts that are not empty, joined by " · ".
    static std::string joinCaption(const std::vector<std::string>& parts);

    bool operator==(const QueueRowContent&) const = default;
};

class QueueListModel final : public QAbstractListModel {
public:
    explicit QueueListModel(QObject* parent = nullptr);
    ~QueueListModel() override;

    // Takes the tracker's lists as they are now; times are labelled relative to `now` in the
    // desktop's locale and time zone.
    void refresh(const std::vector<commands::TrackedJob>& jobs,
                 const std::vector<commands::TrackedActivity>& activities, commands::JobDate now);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const commands::QueueOrder::Entry& entry(int row) const { return entries_.at(static_cast<std::size_t>(row)); }
    QueueRowContent content(int row) const;

private:
    std::vector<commands::QueueOrder::Entry> entries_;
    std::unique_ptr<commands::QueueTimeFormat> time_;
};

}  // namespace zorvik::appshell
