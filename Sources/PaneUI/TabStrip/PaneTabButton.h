#pragma once
// The buttons of a pane's tab strip.
//
// PaneTabBarButton is the base of every button in the strip (tabs, their close buttons, the add
// and overflow buttons): it carries the id of its tab and refuses a mouse press that happened
// before the strip last rebuilt or shifted its buttons. PaneTabBarClickGate applies the same rule
// to the double click on the strip's empty part. PaneTabButton is one tab: the tab body, a symbol
// for the kind of place (or the lock), the title, the write-protection symbol and a small close
// button, laid out by placeParts(). It reports hovering, closes on a middle click and opens the
// tab's menu on a right click; accessibility sees a page tab that is selected or not.
// Main thread only.

#include "FileKitCore/Uuid.h"
#include "PaneUI/Themes/ThemeRole.h"

#include <QAbstractButton>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QMenu;

namespace zorvik::paneui {

class ElidingLabel;
class TabShapeView;

class PaneTabBarButton : public QAbstractButton {
public:
    explicit PaneTabBarButton(QWidget* parent = nullptr);

    std::optional<filekitcore::Uuid> tabID;
    // Whether a press with that timestamp may act; none lets every press act.
    std::function<bool(std::uint64_t timestamp)> acceptsEvent;

    // The symbol the button shows, tinted with a theme role; none for no symbol.
    void setSymbol(std::string name);
    const std::string& symbol() const { return symbol_; }
    void setTint(ThemeRole role);
    ThemeRole tint() const { return tint_; }

    QSize sizeHint() const override;

protected:
    // True when the press is refused (stale); the press is then swallowed.
    bool refuses(const QMouseEvent& event) const;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::string symbol_;
    ThemeRole tint_ = ThemeRole::text;
};

// Decides whether a double click on the strip's empty part may act.
struct PaneTabBarClickGate {
    std::function<bool(std::uint64_t timestamp)> isStale;
    bool mayBegin(std::uint64_t timestamp) const { return !isStale || !isStale(timestamp); }
};

class PaneTabButton final : public PaneTabBarButton {
public:
    enum class Place : std::uint8_t { folder, server, root, archive };

    static constexpr int symbolSide = 18;
    static constexpr int protectionSide = 14;
    static constexpr int closeSide = 16;

    explicit PaneTabButton(QWidget* parent = nullptr);
    ~PaneTabButton() override;

    std::function<void()> onMiddleClick;
    std::function<void(bool inside)> onHoverChange;
    // Builds the tab's menu when it is asked for; none gives no menu.
    std::function<std::unique_ptr<QMenu>()> contextMenuProvider;

    const QString& titleText() const { return titleText_; }
    void setTitleText(const QString& text);
    void setTitleBold(bool bold);
    bool isLocked() const { return isLocked_; }
    void setLocked(bool locked);
    bool isWriteProtected() const { return isWriteProtected_; }
    void setWriteProtected(bool writeProtected);
    Place place() const { return place_; }
    void setPlace(Place place);
    const QString& locationInfo() const { return locationInfo_; }
    void setLocationInfo(const QString& info);
    bool showsClose() const { return showsClose_; }
    // Sets the flag and shows or hides the close button with it.
    void setShowsClose(bool shows);
    // The name of the symbol last chosen.
    const std::string& symbolName() const { return symbolName_; }
    void setSymbolTint(ThemeRole role);
    void setCloseTint(ThemeRole role);

    TabShapeView& shape() const { return *shape_; }
    QWidget& symbolView() const;
    ElidingLabel& titleLabel() const { return *titleLabel_; }
    QWidget& protectionView() const;
    PaneTabBarButton& closeButton() const { return *closeButton_; }
    // The menu opened by the last right click, while it is open.
    QMenu* openMenu() const;
    // How often the parts were placed.
    int placements() const { return placements_; }

    void applySymbol();
    void placeParts();
    // The width that shows the whole title beside the symbol, the write-protection mark and the
    // close button.
    int neededWidth() const;

    bool hitButton(const QPoint& pos) const override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    class SymbolView;

    void popUpMenu(const QPoint& globalPosition);

    TabShapeView* shape_;
    SymbolView* symbolView_;
    ElidingLabel* titleLabel_;
    SymbolView* protectionView_;
    PaneTabBarButton* closeButton_;
    QString titleText_;
    bool isLocked_ = false;
    bool isWriteProtected_ = false;
    Place place_ = Place::folder;
    QString locationInfo_;
    bool showsClose_ = false;
    std::string symbolName_;
    std::unique_ptr<QMenu> menu_;
    int placements_ = 0;
};

}  // namespace zorvik::paneui
