#pragma once
// The strip of tabs at the top of a pane. It mirrors its pane store's tabs: one tab button per
// tab in tab order with title, place symbol, lock, write protection and, as tooltip, where the tab
// is; then an add button and, when not all tabs fit, an overflow button whose menu lists every
// tab. A double click on the free part of the strip opens a tab; each tab has a menu for write
// protection, lock and closing. Every action goes back to the store or, for closing, through the
// owner's hooks.
//
// reload() rebuilds the buttons only when a tab was added, removed or moved, a title, lock or
// protection changed, the active tab changed or another window of tabs became visible; otherwise
// it updates place symbols and location texts in place. A press that happened before the last
// rebuild or shift of the buttons does nothing. Main thread only.

#include "Commands/Pane/PaneStoreTypes.h"
#include "FileKitCore/Concurrency/Observable.h"
#include "FileKitCore/Paths/FSPath.h"
#include "PaneUI/TabStrip/PaneTabBarLayout.h"
#include "PaneUI/TabStrip/PaneTabButton.h"
#include "PaneUI/Themes/ContrastReapplying.h"

#include <QRect>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QMenu;

namespace zorvik::filekitcore {
struct RemoteLabel;
}

namespace zorvik::commands {
class PaneStore;
struct TabState;
}  // namespace zorvik::commands

namespace zorvik::paneui {

class TabShapeView;

class PaneTabBarView final : public QWidget, public ContrastReapplying {
public:
    using Uuid = filekitcore::Uuid;
    using FSPath = filekitcore::FSPath;
    using CloseOutcome = commands::TabCloseOutcome;

    static constexpr int barHeight = 32;
    static constexpr int tabHeight = 28;
    static constexpr int margin = 4;
    static constexpr int buttonWidth = 36;

    explicit PaneTabBarView(std::shared_ptr<commands::PaneStore> store, QWidget* parent = nullptr);
    ~PaneTabBarView() override;

    // Hooks set by the owner; each has a fallback when unset.
    std::function<std::optional<std::string>(const FSPath&)> rootTitle;
    std::function<std::optional<filekitcore::RemoteLabel>(const filekitcore::FSEndpoint&)> remoteLabel;
    std::function<std::optional<FSPath>(const FSPath&)> archiveOrigin;
    std::function<void(CloseOutcome)> onCloseOutcome;
    std::function<bool(const Uuid&)> closeNeedsQuestion;
    // Asks the user, closes when allowed, answers the outcome or none when the user kept the tab.
    std::function<void(const Uuid&, std::function<void(std::optional<CloseOutcome>)>)> confirmedClose;
    std::function<void(std::optional<QRect>)> onSelectedTabFrameChange;

    // The clock of the stale-click rule and the click count of the press being handled; the
    // application's input events unless replaced.
    std::function<std::uint64_t()> uptime;
    std::function<int()> clickCount;

    void reload();
    bool isPaneActive() const { return isPaneActive_; }
    void setPaneActive(bool active);
    const std::optional<std::string>& identifierPrefix() const { return identifierPrefix_; }
    void setIdentifierPrefix(std::optional<std::string> prefix);

    std::optional<QRect> selectedTabFrame() const;
    // Along the bottom of every visible write-protected tab, inset by 4 at both ends, height 0.
    std::vector<QRectF> protectedEdgeSpans() const;
    QStringList tabTitles() const;

    void closeTab(std::int64_t index);
    void closeTab(const Uuid& id);
    void selectTab(const Uuid& id);
    void addTab();
    // None when no tab has the id.
    std::unique_ptr<QMenu> contextMenu(const Uuid& tab);
    std::unique_ptr<QMenu> overflowMenu();
    void reapplyContrast() override;

    // The bar's own controls call these; a sender without a tab id is ignored.
    void tabButtonClicked(const PaneTabBarButton* sender);
    void closeButtonClicked(const PaneTabBarButton* sender);
    void overflowButtonClicked();

    // What tests and the owner read.
    const std::vector<PaneTabButton*>& buttons() const { return laschen_; }
    PaneTabBarButton& addButton() const { return *addButton_; }
    PaneTabBarButton& overflowButton() const { return *overflowButton_; }
    TabShapeView& addShape() const { return *addShape_; }
    QWidget& emptyArea() const;
    const PaneTabBarLayout& layoutPlan() const { return layoutPlan_; }
    bool lastReloadRebuilt() const { return lastReloadRebuilt_; }
    std::uint64_t builtAt() const { return builtAt_; }
    const std::optional<Uuid>& hoveredTabID() const { return hoveredTabID_; }
    QMenu* openOverflowMenu() const;
    // Whether an event with that timestamp is older than the last rebuild or shift.
    bool isStale(std::uint64_t timestamp) const { return timestamp > 0 && builtAt_ > timestamp; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class EmptyArea;
    struct RenderedTab {
        Uuid id;
        QString title;
        bool isLocked = false;
        bool isWriteProtected = false;
        bool operator==(const RenderedTab&) const = default;
    };

    PaneTabBarButton* configure(PaneTabBarButton* button);
    QString title(const commands::TabState& tab) const;
    QString info(const commands::TabState& tab) const;
    PaneTabButton* makeLasche(const commands::TabState& tab, bool selected);
    void refreshPlaces(const std::vector<commands::TabState>& tabs);
    double availableWidth() const;
    void replan();
    void placeViews();
    void applyOutlines();
    void applyCloseVisibility();
    void applyIdentifiers();
    void hoverChanged(const Uuid& id, bool inside);
    void toggleWriteProtection(const Uuid& id);
    void toggleLock(const Uuid& id);
    void closeTabNamed(const Uuid& id);
    std::optional<std::size_t> indexOf(const Uuid& id) const;

    std::shared_ptr<commands::PaneStore> store_;
    EmptyArea* emptyArea_;
    std::optional<std::string> identifierPrefix_;
    std::vector<PaneTabButton*> laschen_;
    std::vector<RenderedTab> lastRendered_;
    int lastActiveIndex_ = -1;
    std::uint64_t builtAt_ = 0;
    PaneTabBarClickGate clickGate_;
    bool isPaneActive_ = false;
    bool lastReloadRebuilt_ = false;
    std::optional<Uuid> hoveredTabID_;
    PaneTabBarLayout layoutPlan_;
    TabShapeView* addShape_;
    PaneTabBarButton* addButton_;
    PaneTabBarButton* overflowButton_;
    std::unique_ptr<QMenu> overflowMenu_;
    filekitcore::Subscription systemColorsObserver_;
};

}  // namespace zorvik::paneui
