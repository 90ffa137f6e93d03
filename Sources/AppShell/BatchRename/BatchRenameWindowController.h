#pragma once
// The "Mehrfach-Umbenennen" window: the head with the rule above, the preview table and a one-line
// status below. The controller keeps the status line and the head's height in step with the store
// and routes Return, Enter, Escape and Ctrl+W; the head starts the rename and closes the window.
// Closing only hides the window: the store keeps its state until the next present(). Main thread
// only.

#include "AppShell/BatchRename/BatchRenameHeadView.h"
#include "AppShell/Windows/TopicWindow.h"
#include "FileKitCore/Concurrency/Observable.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>

class QSplitter;

namespace zorvik::commands {
class BatchRenameStore;
}

namespace zorvik::filekitcore {
class Clock;
class MainQueue;
}  // namespace zorvik::filekitcore

namespace zorvik::platform {
class UserDefaults;
}

namespace zorvik::paneui {
class ElidingLabel;
}

namespace zorvik::appshell {

class BatchRenameTableController;

// The window itself: help topic "batchRename", and the key routing the controller fills in.
class BatchRenameWindow final : public TopicWindow {
public:
    BatchRenameWindow();
    ~BatchRenameWindow() override;

    // The window's focus is in a text field (in the head or in the table).
    std::function<bool()> isEditingText;
    // The table's cell editor has the focus.
    std::function<bool()> isEditingCell;
    // Return or Enter without modifiers: true when the controller took it.
    std::function<bool()> claimsReturn;

    // The routing of one key press that reached `focus` first; true consumes it.
    bool routeKey(int key, Qt::KeyboardModifiers modifiers);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

struct BatchRenameWindowServices {
    // The redraws of the window and the table are posted here; a queue on Qt's event loop when unset.
    filekitcore::MainQueue* main = nullptr;
    // The table's safety net waits on it; the continuous clock when unset.
    filekitcore::Clock* clock = nullptr;
    // Where the frame is kept; none keeps none. Must outlive the controller.
    platform::UserDefaults* frames = nullptr;
};

class BatchRenameWindowController final : public QObject {
public:
    static constexpr int minimumWidth = 720;
    static constexpr int minimumHeight = 640;
    static constexpr int lowestDivider = 200;
    static constexpr int spacing = 8;

    using Services = BatchRenameWindowServices;

    BatchRenameWindowController(std::shared_ptr<commands::BatchRenameStore> store, std::string frameAutosaveName,
                                BatchRenameHeadView::OpenHelp openHelp, Services services = {});
    ~BatchRenameWindowController() override;

    // Opens the store, redraws the table and shows the window in front with the keyboard; `done`
    // once it is shown. A call while another presentation runs is ignored (its `done` runs at once).
    void present(std::function<void()> done = {});
    bool isPresenting() const { return isPresenting_; }

    static QString statusText(bool hasSelection, bool isPreviewPending, const std::string& summary);

    BatchRenameWindow* window() const { return window_; }
    BatchRenameHeadView* head() const { return head_; }
    BatchRenameTableController* table() const { return table_.get(); }
    QSplitter* splitter() const { return split_; }
    paneui::ElidingLabel* statusLabel() const { return status_; }
    // The head's height as the divider places it.
    int dividerPosition() const;

private:
    void makeContent();
    void observeStore();
    void storeChanged();
    QString noticeSignature() const;
    void setStatus();
    void fitUpperPane();
    bool claimReturn();

    std::shared_ptr<commands::BatchRenameStore> store_;
    filekitcore::MainQueue* main_ = nullptr;
    std::unique_ptr<BatchRenameTableController> table_;
    BatchRenameWindow* window_ = nullptr;
    BatchRenameHeadView* head_ = nullptr;
    QSplitter* split_ = nullptr;
    paneui::ElidingLabel* status_ = nullptr;
    QString lastNotice_;
    bool isPresenting_ = false;
    bool observationPosted_ = false;
    filekitcore::Subscription storeWatch_;
    std::shared_ptr<BatchRenameWindowController*> self_ =
        std::make_shared<BatchRenameWindowController*>(this);
};

}  // namespace zorvik::appshell
