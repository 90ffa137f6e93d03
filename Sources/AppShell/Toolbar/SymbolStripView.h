#pragma once
// The toolbar's symbol strip: one 68 px row of cells in groups divided by thin lines, one trailing
// cell at the right end, and an overflow button that appears when the strip is too narrow. Items
// move into the overflow list in a fixed drop order (connect first, then from the last candidate
// to the first); items the user hid take no room. Every resize and every change of the hidden set
// arranges the strip anew. Main thread only.

#include "AppShell/Toolbar/ToolbarCatalog.h"

#include <QPointer>
#include <QWidget>

#include <set>
#include <vector>

class QMenu;

namespace zorvik::appshell {

class SymbolStripCell;
class SymbolStripSeparatorView;

// Makes the strip a toolbar and its cells push buttons (or menu buttons) for screen readers. Runs
// once; a cell calls it before anything can ask for its accessible side, which Qt then keeps.
void installSymbolStripAccessibility();

class SymbolStripView final : public QWidget {
    Q_OBJECT
public:
    struct Entry {
        ToolbarItem item;
        SymbolStripCell* cell = nullptr;
    };
    using ItemSet = std::set<ToolbarItem>;

    static constexpr int stripHeight = 68;
    static constexpr int margin = 2;
    static constexpr int groupGap = 10;
    static constexpr int overflowWidth = 28;
    static constexpr int separatorHeight = 40;

    // Takes over the cells.
    SymbolStripView(std::vector<std::vector<Entry>> groups, Entry trailing, SymbolStripCell* overflowButton,
                    QWidget* parent = nullptr);
    ~SymbolStripView() override;

    const std::vector<std::vector<Entry>>& groups() const { return groups_; }
    const Entry& trailing() const { return trailing_; }
    SymbolStripCell& overflowButton() const { return *overflowButton_; }
    const std::vector<SymbolStripSeparatorView*>& separators() const { return separators_; }
    SymbolStripCell* cell(ToolbarItem item) const;

    const ItemSet& hiddenItems() const { return hiddenItems_; }
    // An equal set changes nothing; a different one arranges at once.
    void setHiddenItems(ItemSet items);
    const std::vector<ToolbarItem>& visibleItems() const { return visibleItems_; }
    const std::vector<ToolbarItem>& overflowedItems() const { return overflowedItems_; }
    // How often the strip was arranged.
    int arrangeCount() const { return arrangeCount_; }

    // The menu a right-click anywhere on the strip shows; `aboutToShow` runs first.
    void setContextMenu(QMenu* menu);
    QMenu* contextMenu() const;

    // The width needed to show `shown` (a subset of the candidates), with the overflow button or
    // without.
    int requiredWidth(const ItemSet& shown, bool withOverflow) const;

    QSize sizeHint() const override { return {0, stripHeight}; }
    QSize minimumSizeHint() const override { return {0, stripHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void arrange();

    std::vector<std::vector<Entry>> groups_;
    Entry trailing_;
    SymbolStripCell* overflowButton_ = nullptr;
    std::vector<SymbolStripSeparatorView*> separators_;
    ItemSet hiddenItems_;
    std::vector<ToolbarItem> visibleItems_;
    std::vector<ToolbarItem> overflowedItems_;
    QPointer<QMenu> contextMenu_;
    int arrangeCount_ = 0;
};

}  // namespace zorvik::appshell
