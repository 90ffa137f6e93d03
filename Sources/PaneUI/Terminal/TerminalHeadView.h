#pragma once
// The head row of the terminal drawer: the first local tab, the further tabs, the plus button,
// the capsule that opens a server tab and, on the right, the server offer capsule, the result of
// the last command, the status dot with its text and the clear and collapse buttons. It owns no
// terminal logic: the drawer feeds it tabs and the terminal code pushes the shell's state, the
// server follow displays, the result, the offer and the focus state. Main thread only.

#include "FileKitCore/Concurrency/Observable.h"
#include "FileKitCore/Paths/FSPath.h"
#include "PaneUI/Terminal/TerminalHeadTexts.h"
#include "PaneUI/Terminal/TerminalServerTabView.h"
#include "PaneUI/Terminal/TerminalTabState.h"
#include "PaneUI/Themes/ContrastReapplying.h"
#include "PaneUI/Themes/ThemeRole.h"

#include <QPushButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QLabel;
class QToolButton;

namespace zorvik::paneui {

// A capsule that shows the pointing hand over its whole surface: a server symbol and a title cut
// in the middle when room is short, on a fill of the bezel role.
class TerminalOfferButton final : public QPushButton {
public:
    static constexpr int height = 24;

    explicit TerminalOfferButton(QWidget* parent = nullptr);
    ~TerminalOfferButton() override;

    ThemeRole bezelRole = ThemeRole::accent;
    ThemeRole tintRole = ThemeRole::onAccent;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The round status dot, painted in the colour of its role.
class TerminalStatusDot final : public QWidget {
public:
    explicit TerminalStatusDot(QWidget* parent = nullptr);
    ThemeRole role() const { return role_; }
    void setRole(ThemeRole role);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemeRole role_ = ThemeRole::hidden;
};

class TerminalHeadView final : public QWidget, public ContrastReapplying {
public:
    static constexpr int iconButtonSide = 24;

    // What the terminal code shows of the local shell.
    struct LocalShell {
        std::optional<terminal::PaneNames> paneNames = std::nullopt;
        bool pausedByArchive = false;
        std::string shellName = {};
        std::optional<filekitcore::FSPath> directory = std::nullopt;
        terminal::IntegrationState integration = terminal::IntegrationState::pending;
        bool couplingPaused = false;
        std::optional<LocalFollowState> localFollow = std::nullopt;
        std::optional<std::string> offer = std::nullopt;
        bool operator==(const LocalShell&) const = default;
    };

    explicit TerminalHeadView(QWidget* parent = nullptr);
    ~TerminalHeadView() override;

    std::function<void()> onClear;
    std::function<void()> onCollapse;
    std::function<void()> onOffer;
    std::function<void()> onOpenServerTab;
    std::function<void(std::optional<QRect>)> onSelectedTabFrameChange;
    std::function<void(const TerminalTabID&)> onSelectTab;
    std::function<void(const TerminalTabID&)> onCloseTab;
    std::function<void()> onAddLocalTab;

    // The glyph texts of the preferred chords of clear, show or hide, focus and new tab; empty
    // for a command without one.
    void setShortcutHints(const std::string& clear, const std::string& collapse, const std::string& focus,
                          const std::string& newTab);
    void showLocalShell(LocalShell shell);

    bool isActive() const { return isActive_; }
    void setActive(bool active);
    const std::optional<std::string>& resultText() const { return resultText_; }
    void setResultText(std::optional<std::string> text);
    const std::optional<std::string>& offer() const { return local_.offer; }
    void setOffer(std::optional<std::string> offer);
    const std::optional<std::string>& openServerTabName() const { return openServerTabName_; }
    void setOpenServerTabName(std::optional<std::string> name);

    // A display for a shown server tab; none removes it. Local ids and tabs not shown are ignored.
    void setServerFollow(const std::optional<ServerFollowDisplay>& display, const TerminalTabID& id);
    void setServerTabs(const std::vector<TerminalHeadTab>& tabs);
    // The first local tab or one of the further tabs; any other id changes nothing.
    void setFront(const TerminalTabID& id);

    const TerminalTabID& front() const { return front_; }
    // The front tab's frame in the head's coordinates; none while it has no width.
    std::optional<QRect> selectedTabFrame() const;

    void reapplyContrast() override;
    void applyOutline();

    // For tests and for the drawer.
    const std::vector<TerminalServerTabView*>& serverTabViews() const { return serverTabViews_; }
    const std::unordered_map<TerminalTabID, ServerFollowDisplay>& serverFollow() const { return serverFollow_; }
    const LocalShell& localShell() const { return local_; }
    const std::string& focusShortcut() const { return focusShortcut_; }
    TerminalTabSurface& tab() const { return *tab_; }
    QLabel& tabLabel() const { return *tabLabel_; }
    ThemeRole tabIconRole() const { return tabIconRole_; }
    TerminalStatusDot& statusDot() const { return *statusDot_; }
    QLabel& statusLabel() const { return *statusLabel_; }
    QLabel& resultLabel() const { return *resultLabel_; }
    QToolButton& clearButton() const { return *clearButton_; }
    QToolButton& collapseButton() const { return *collapseButton_; }
    QToolButton& addLocalTabButton() const { return *addLocalTabButton_; }
    TerminalOfferButton& serverOfferButton() const { return *serverOfferButton_; }
    TerminalOfferButton& openServerTabButton() const { return *openServerTabButton_; }
    QWidget& cluster() const { return *cluster_; }
    // How often the first tab's info was composed.
    int tabInfoApplications() const { return tabInfoApplications_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QToolButton* makeIconButton(const char* symbol, const char* name, const char* identifier,
                                std::function<void()> TerminalHeadView::*action);
    void applyFront();
    void applyStatus();
    void applyResult();
    void applyOffer();
    void applyOpenServerTab();
    void applyTabInfo();
    void applyColours();
    void reportSelectedTabFrame();
    void layoutHead();
    bool frontIsServer() const { return front_.isServer(); }

    TerminalTabID front_ = TerminalTabID::firstLocal();
    std::vector<TerminalServerTabView*> serverTabViews_;
    QWidget* serverTabStack_;
    TerminalTabSurface* tab_;
    QLabel* tabIcon_;
    QLabel* tabLabel_;
    ThemeRole tabIconRole_ = ThemeRole::tabSymbolUnselected;
    TerminalStatusDot* statusDot_;
    QLabel* statusLabel_;
    QLabel* resultLabel_;
    std::optional<std::string> resultText_;
    QToolButton* clearButton_;
    QToolButton* collapseButton_;
    QToolButton* addLocalTabButton_;
    TerminalOfferButton* serverOfferButton_;
    TerminalOfferButton* openServerTabButton_;
    QWidget* cluster_;
    std::optional<std::string> openServerTabName_;
    LocalShell local_;
    std::string focusShortcut_;
    std::unordered_map<TerminalTabID, ServerFollowDisplay> serverFollow_;
    bool isActive_ = false;
    int tabInfoApplications_ = 0;
    filekitcore::Subscription systemColorsObserver_;
};

}  // namespace zorvik::paneui
