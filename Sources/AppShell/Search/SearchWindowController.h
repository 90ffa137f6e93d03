#pragma once
// The deep-search window: the criteria head above, the results table and a one-line status below,
// divided by a draggable splitter. It fills the criteria from the active pane when it comes up
// from off screen, stops a running search when it closes, hands the hits to the active pane and
// closes itself on request, and writes the status line from the store's state. Main thread only.

#include "AppShell/Search/SearchCriteriaView.h"
#include "AppShell/Windows/TopicWindow.h"
#include "Commands/Pane/Rows/RowFormatter.h"
#include "FileKitCore/Concurrency/Observable.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QSplitter;

namespace zorvik::platform {
class UserDefaults;
}

namespace zorvik::paneui {
class ElidingLabel;
}

namespace zorvik::appshell {

class AppSettings;
class SearchResultsTableController;

// The window itself: help topic "search"; closing it stops the store's run.
class SearchWindow final : public TopicWindow {
public:
    explicit SearchWindow(std::function<void()> closing);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<void()> closing_;
};

class SearchWindowController final : public QObject {
public:
    static constexpr int minimumWidth = 720;
    static constexpr int minimumHeight = 700;
    static constexpr int lowestDivider = 200;
    static constexpr int resultsMinimum = 120;

    // `frames` keeps the window's frame under `frameAutosaveName` (none: not kept); it must outlive
    // the controller. `chooseFolder` defaults to the folder dialog.
    SearchWindowController(std::shared_ptr<commands::SearchWindowStore> store, AppSettings& settings,
                           commands::RowFormatter formatter, std::string frameAutosaveName,
                           SearchCriteriaView::ChooseFolder chooseFolder, std::function<void()> afterHandOver,
                           platform::UserDefaults* frames = nullptr);
    ~SearchWindowController() override;

    // Shows the window; fills the criteria first when it was off screen (neither shown nor minimised).
    void present();
    void refreshStatus();

    // A non-modal folder dialog (folders only) that answers through its callback.
    static SearchCriteriaView::ChooseFolder chooseFolderWithDialog(QWidget* parent);
    // Where the divider may go for a proposed position: never squeezing the head below its fitting
    // height while there is room, and keeping the results 120 px unless the head needs them.
    static int limitedDivider(int proposed, int height, int fitting);

    SearchWindow* window() const { return window_; }
    SearchCriteriaView* head() const { return head_; }
    SearchResultsTableController* results() const { return results_.get(); }
    QSplitter* splitter() const { return split_; }
    paneui::ElidingLabel* statusLabel() const { return status_; }
    // The head's height as the divider places it.
    int dividerPosition() const;
    void placeDivider();

private:
    void handOver();
    void runChanged();
    void applyLimits();
    int headFitting() const;

    std::shared_ptr<commands::SearchWindowStore> store_;
    AppSettings& settings_;
    std::function<void()> afterHandOver_;
    std::unique_ptr<SearchResultsTableController> results_;
    SearchWindow* window_ = nullptr;
    QSplitter* split_ = nullptr;
    SearchCriteriaView* head_ = nullptr;
    QWidget* lower_ = nullptr;
    paneui::ElidingLabel* status_ = nullptr;
    std::optional<std::string> lastValidationError_;
    bool refreshPending_ = false;
    filekitcore::Subscription storeWatch_;
    filekitcore::Subscription settingsWatch_;
};

}  // namespace zorvik::appshell
