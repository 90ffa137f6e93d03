#pragma once
// The content of the job queue popover: the window's jobs and activities in queue order (or
// "Keine Aufträge"), and a footer with "Erledigte entfernen" and "Alle abbrechen" when either
// applies. It follows the job tracker while it is shown. Activity buttons act on the tracker
// itself; job buttons go through the actions, cancel, answer and details in a later turn of the
// event loop. Main thread only.

#include "AppShell/Toolbar/QueuePopoverActions.h"
#include "FileKitCore/Concurrency/Observable.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

class QLabel;
class QListView;
class QPushButton;

namespace zorvik::commands {
class JobTracker;
}
namespace zorvik::commands::QueueOrder {
struct EntryID;
}

namespace zorvik::appshell {

class QueueListModel;
class QueueRowDelegate;
enum class QueueRowAction : std::uint8_t;

class QueuePopoverView final : public QWidget {
public:
    static constexpr QSize minimumContentSize{380, 320};

    QueuePopoverView(std::shared_ptr<commands::JobTracker> jobs, QueuePopoverActions actions,
                     QWidget* parent = nullptr);
    ~QueuePopoverView() override;

    // Reads the tracker's lists now.
    void refresh();

    QListView& list() const { return *list_; }
    QueueListModel& model() const { return *model_; }
    QueueRowDelegate& delegate() const { return *delegate_; }
    QLabel& emptyState() const { return *empty_; }
    QWidget& footer() const { return *footer_; }
    QPushButton& dismissFinishedButton() const { return *dismissFinished_; }
    QPushButton& cancelAllButton() const { return *cancelAll_; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void act(QueueRowAction action, const commands::QueueOrder::EntryID& id);
    void later(std::function<void()> work);
    void applyColours();

    std::shared_ptr<commands::JobTracker> jobs_;
    QueuePopoverActions actions_;
    QueueListModel* model_ = nullptr;
    QueueRowDelegate* delegate_ = nullptr;
    QListView* list_ = nullptr;
    QLabel* empty_ = nullptr;
    QWidget* footer_ = nullptr;
    QPushButton* dismissFinished_ = nullptr;
    QPushButton* cancelAll_ = nullptr;
    bool stale_ = true;
    filekitcore::Subscription trackerWatch_;
};

}  // namespace zorvik::appshell
