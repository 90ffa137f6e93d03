#pragma once
// The tab buttons of the terminal drawer's head. TerminalTabSurface is what every terminal tab
// shares: a tab shape behind everything, a click that selects, a callback after every move or
// resize, and a page tab for accessibility. TerminalServerTabView is one tab after the first (a
// server tab or a further local tab): a symbol, the title cut at its end, and a close button.
// Main thread only.

#include "PaneUI/Terminal/TerminalTabState.h"
#include "PaneUI/Themes/ThemeRole.h"

#include <QWidget>

#include <functional>
#include <string>

class QLabel;
class QToolButton;

namespace zorvik::paneui {

class TabShapeView;

class TerminalTabSurface : public QWidget {
public:
    explicit TerminalTabSurface(QWidget* parent = nullptr);
    ~TerminalTabSurface() override;

    // A mouse press anywhere the children do not take.
    std::function<void()> onClick;
    // After every change of position or size.
    std::function<void()> onFrameChange;

    TabShapeView& shape() const { return *shape_; }
    // What accessibility reads: the name, the help text and whether the tab is selected.
    QString accessibleTitle;
    QString accessibleHelp;
    bool accessibleSelected = false;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TabShapeView* shape_;
};

class TerminalServerTabView final : public TerminalTabSurface {
public:
    static constexpr int maximumWidth = 160;
    static constexpr int iconSide = 18;
    static constexpr int symbolSize = 15;
    static constexpr int closeSide = 16;

    explicit TerminalServerTabView(const TerminalHeadTab& tab, QWidget* parent = nullptr);
    ~TerminalServerTabView() override;

    const TerminalTabID& id() const { return id_; }
    const std::string& title() const { return title_; }
    const std::string& info() const { return info_; }

    std::function<void()> onSelect;
    std::function<void()> onClose;

    bool isFront = false;
    bool isActive = false;
    // Brings shape, fonts, tints and accessibility in line with the two flags.
    void apply();

    // "server.rack" or "apple.terminal.fill", and "Server-Lasche schließen" or
    // "Terminal-Lasche schließen", by the kind of the id.
    static const char* symbolName(const TerminalTabID& id);
    static std::string closeText(const TerminalTabID& id);

    QLabel& icon() const { return *icon_; }
    QLabel& label() const { return *label_; }
    QToolButton& closeButton() const { return *closeButton_; }
    ThemeRole iconRole() const { return iconRole_; }

    // As wide as symbol, title and close button need, at most `maximumWidth`.
    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void elideTitle();
    void applyTints();

    TerminalTabID id_;
    std::string title_;
    std::string info_;
    QLabel* icon_;
    QLabel* label_;
    QToolButton* closeButton_;
    ThemeRole iconRole_ = ThemeRole::tabSymbolUnselected;
};

}  // namespace zorvik::paneui
