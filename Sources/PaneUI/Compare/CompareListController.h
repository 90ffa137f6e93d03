#pragma once
// One side of a folder comparison shown as a list in place of the pane's file table: the filter
// bar, the rows of the compare store as a flat table model, and the footer. It holds no rows: it
// reads the store's shown rows, cursor, marks, filter, search text and run state, and writes every
// gesture back to the store. The two lists of a window are peers: they share the store's rows and
// cursor, scroll together vertically, open and close the search together, and redraw each other
// after a direction change.
//
// It watches the store field by field; a change posts one main-queue task that first checks the
// observation token (so a task of an older binding does nothing), then reloads: at once, or,
// while a comparison runs, at most once per 150 ms through a delay on the injected clock.
// Main thread only.

#include "Commands/Compare/CompareModel.h"
#include "Commands/Pane/PaneStoreTypes.h"
#include "Commands/PaneSide.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/MainQueueDelay.h"
#include "FileKitCore/Concurrency/Observable.h"
#include "PaneUI/PaneHosting/PaneCompareHosting.h"

#include <QPointer>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QScrollBar;

namespace zorvik::commands {
class CompareStore;
}
namespace zorvik::filekitcore {
class MainQueue;
}

namespace zorvik::paneui {

class CompareFilterBarView;
class CompareFooterView;
class CompareListDelegate;
class CompareListModel;
class PaneTableView;

class CompareListController final : public PaneCompareList {
public:
    static constexpr filekitcore::ClockDuration reloadThrottle = std::chrono::milliseconds(150);

    CompareListController(commands::PaneSide side, filekitcore::Clock& clock, filekitcore::MainQueue& main);
    ~CompareListController() override;
    CompareListController(const CompareListController&) = delete;
    CompareListController& operator=(const CompareListController&) = delete;

    // PaneCompareList.
    QWidget* view() override;
    bool isBound() const override;
    bool hasOpenSearch() const override;
    void closeSearchEverywhere() override;
    void toggleSearch() override;
    std::int64_t pageRows() const override;
    void setPaneActive(bool active) override;
    void setFormatter(const commands::RowFormatter& formatter) override;
    void setPeer(PaneCompareList* peer) override;
    void bind(std::shared_ptr<commands::WorkspaceCompare> compare,
              std::weak_ptr<commands::WorkspaceStore> workspace) override;

    // Redraws everything from the store.
    void reload();

    commands::PaneSide side() const { return side_; }
    PaneTableView* table() const { return table_; }
    CompareFilterBarView* filterBar() const { return filterBar_; }
    CompareFooterView* footer() const { return footer_; }
    CompareListModel* model() const { return model_; }
    std::int64_t renderedCount() const;
    std::int64_t reloadCount() const { return reloadCount_; }
    std::uint64_t observationToken() const { return observationToken_; }
    bool isSearchOpen() const { return isSearchOpen_; }
    bool isReloadPending() const { return reloadPending_; }
    const std::optional<commands::CompareRowID>& lastShownCursor() const { return lastShownCursor_; }
    // The summary the right list's bar shows: progress while running, else the entries.
    std::string summaryText(const commands::CompareStore& store) const;

    // The gestures, as the table reports them.
    void rowClicked(int row, int column, int clickCount);
    void rowDoubleClicked(int row, int column);
    void markByMouse(commands::MouseMarkGesture gesture, int row);

private:
    struct Pass;

    void configureTable();
    void arm(std::uint64_t token);
    void scheduleReload();
    void syncCursor(bool scrolling);
    void selectionChanged();
    void handleDirectionClick(int row, int clickCount);
    void scrolled(int value);
    void updateFooter(const commands::CompareStore* store);
    void run(const commands::CommandID& command);
    void showSearchField(bool shown);
    std::shared_ptr<commands::CompareStore> lockedStore() const { return store_.lock(); }
    CompareListController* peerList() const;

    commands::PaneSide side_;
    filekitcore::Clock& clock_;
    filekitcore::MainQueue& main_;
    QPointer<QWidget> view_;
    PaneTableView* table_ = nullptr;
    CompareFilterBarView* filterBar_ = nullptr;
    CompareFooterView* footer_ = nullptr;
    CompareListModel* model_ = nullptr;
    CompareListDelegate* delegate_ = nullptr;
    std::weak_ptr<commands::CompareStore> store_;
    std::weak_ptr<commands::WorkspaceStore> workspace_;
    PaneCompareList* peer_ = nullptr;
    bool isPaneActive_ = false;
    bool isSyncing_ = false;
    std::optional<commands::CompareRowID> lastShownCursor_;
    bool isSearchOpen_ = false;
    std::uint64_t observationToken_ = 0;
    bool reloadPending_ = false;
    filekitcore::ClockInstant lastReload_;
    bool isFollowingScroll_ = false;
    std::int64_t reloadCount_ = 0;

    std::vector<filekitcore::Subscription> subscriptions_;
    filekitcore::MainQueueDelay::Handle delay_;
    std::shared_ptr<CompareListController*> self_;
};

}  // namespace zorvik::paneui
