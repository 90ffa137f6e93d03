#pragma once
// The terminal area below the panes: one framed card with the head row on top and, below it, one
// page per tab. The first local tab's page lives as long as the view; every further tab (a local
// tab added later or a server tab) gets a page when the controller adds it. A page holds the
// session's terminal view and, above it, the state view that covers it while the session has
// ended or could not start. The view decides nothing about sessions: the controller tells it
// which tab is in front and what state a session is in, and hears the user through the
// callbacks. Every callback installed in the head and the state views holds the drawer weakly.
// Main thread only.

#include "PaneUI/Terminal/TerminalTabState.h"
#include "Terminal/Follow/ShellState.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zorvik::paneui {

class PaneCardView;
class TerminalHeadView;
class TerminalSession;
class TerminalStateView;

class TerminalDrawerView final : public QWidget {
public:
    static constexpr int headHeight = 32;
    static constexpr int pageInsetVertical = 8;
    static constexpr int pageInsetHorizontal = 10;

    explicit TerminalDrawerView(std::shared_ptr<TerminalSession> session, QWidget* parent = nullptr);
    ~TerminalDrawerView() override;

    std::function<void()> onRestart;
    std::function<void()> onFocusTargetChange;
    std::function<void()> onClear;
    std::function<void()> onCollapse;
    std::function<void()> onOffer;
    std::function<void()> onOpenServerTab;
    std::function<void(const TerminalTabID&)> onSelectTab;
    std::function<void(const TerminalTabID&)> onCloseTab;
    std::function<void(const TerminalTabID&)> onRestartTab;
    std::function<void()> onAddLocalTab;

    TerminalHeadView& head() const { return *head_; }
    PaneCardView& card() const { return *card_; }
    const TerminalTabID& front() const { return front_; }
    // The view that should hold the keyboard focus when the terminal is focused.
    QWidget* focusTarget() const;

    // Shows a session's state on a tab's page; an id without a page is ignored.
    void update(const terminal::ShellState& state, const TerminalTabID& id);
    using QWidget::update;
    void setFront(const TerminalTabID& id);
    void updateOpenServerTab(const std::optional<std::string>& name);
    void addLocalPage(const TerminalTabID& id, const std::string& title, std::shared_ptr<TerminalSession> session);
    void addServerPage(const TerminalTabID& id, const std::string& title, const std::string& info,
                       std::shared_ptr<TerminalSession> session);
    void removeServerTab(const TerminalTabID& id);
    void replaceSession(const TerminalTabID& id, std::shared_ptr<TerminalSession> session);
    // Opens the card's border at the head's front tab.
    void syncCardOpening();

    // For tests: the further pages in display order, a page's parts, and how often the card's
    // border was redrawn for a new opening.
    std::vector<TerminalTabID> pageIDs() const;
    QWidget* pageContainer(const TerminalTabID& id) const;
    TerminalStateView* stateView(const TerminalTabID& id) const;
    TerminalSession* session(const TerminalTabID& id) const;
    int borderApplications() const { return borderApplications_; }

private:
    class PageContainer;
    struct ServerPage {
        PageContainer* container = nullptr;
        TerminalStateView* stateView = nullptr;
        std::shared_ptr<TerminalSession> session;
        std::string title;
        std::string info;
    };

    ServerPage* page(const TerminalTabID& id) const;
    void addPage(const TerminalTabID& id, const std::string& title, const std::string& info,
                 std::shared_ptr<TerminalSession> session, std::size_t index);
    void syncHeadTabs();
    // A server session's ssh that failed on its own (exit 255) keeps its last words in the view.
    void showState(TerminalStateView& view, const terminal::ShellState& state, bool server,
                   TerminalSession* session = nullptr);

    TerminalHeadView* head_;
    TerminalTabID front_ = TerminalTabID::firstLocal();
    std::shared_ptr<TerminalSession> session_;
    TerminalStateView* stateView_;
    PaneCardView* card_;
    PageContainer* localContainer_;
    QWidget* body_;
    std::vector<std::pair<TerminalTabID, std::unique_ptr<ServerPage>>> serverPages_;
    int borderApplications_ = 0;
};

}  // namespace zorvik::paneui
