#include "AppShell/Toolbar/SymbolStripView.h"

#include "AppShell/Toolbar/SymbolStripCell.h"
#include "PaneUI/Themes/Tooltips.h"
#include "PaneUI/Themes/ZorvikTheme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace zorvik::appshell {

namespace {

constexpr int cellWidth = 86;

// Cells are buttons or menu buttons whose press fires the cell; the strip is a toolbar.
class CellAccessible final : public QAccessibleWidget {
public:
    explicit CellAccessible(SymbolStripCell* cell)
        : QAccessibleWidget(cell, cell->role() == SymbolStripCell::Role::menuButton ? QAccessible::ButtonMenu
                                                                                    : QAccessible::Button) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Help) return paneui::Tooltips::attachedText(widget()).value_or(QString());
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction()) static_cast<SymbolStripCell*>(widget())->pressForAccessibility();
    }
};

QAccessibleInterface* accessibleFactory(const QString&, QObject* object) {
    if (auto* cell = qobject_cast<SymbolStripCell*>(object)) return new CellAccessible(cell);
    if (auto* strip = qobject_cast<SymbolStripView*>(object)) {
        return new QAccessibleWidget(strip, QAccessible::ToolBar, QStringLiteral("Symbolleiste"));
    }
    return nullptr;
}

void hideWithZeroFrame(QWidget* view) {
    view->hide();
    view->setGeometry(0, 0, 0, 0);
}

}  // namespace

void installSymbolStripAccessibility() {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&accessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
}

SymbolStripView::SymbolStripView(std::vector<std::vector<Entry>> groups, Entry trailing,
                                 SymbolStripCell* overflowButton, QWidget* parent)
    : QWidget(parent), groups_(std::move(groups)), trailing_(trailing), overflowButton_(overflowButton) {
    installSymbolStripAccessibility();
    for (std::size_t i = 1; i < groups_.size(); ++i) separators_.push_back(new SymbolStripSeparatorView(this));
    for (auto& group : groups_) {
        for (auto& entry : group) entry.cell->setParent(this);
    }
    trailing_.cell->setParent(this);
    for (auto* separator : separators_) separator->raise();
    overflowButton_->setParent(this);
    overflowButton_->raise();
    setObjectName(QStringLiteral("zorv.toolbar"));
    setAccessibleName(QStringLiteral("Symbolleiste"));
    setFixedHeight(stripHeight);
    resize(0, stripHeight);
    arrange();
}

SymbolStripView::~SymbolStripView() = default;

SymbolStripCell* SymbolStripView::cell(ToolbarItem item) const {
    if (trailing_.item == item) return trailing_.cell;
    for (const auto& group : groups_) {
        for (const auto& entry : group) {
            if (entry.item == item) return entry.cell;
        }
    }
    return nullptr;
}

void SymbolStripView::setContextMenu(QMenu* menu) { contextMenu_ = menu; }

QMenu* SymbolStripView::contextMenu() const { return contextMenu_.data(); }

void SymbolStripView::setHiddenItems(ItemSet items) {
    if (items == hiddenItems_) return;
    hiddenItems_ = std::move(items);
    arrange();
    update();
}

int SymbolStripView::requiredWidth(const ItemSet& shown, bool withOverflow) const {
    int groupWidth = 0;
    int shownGroups = 0;
    for (const auto& group : groups_) {
        const auto count = std::ranges::count_if(group, [&](const Entry& e) { return shown.contains(e.item); });
        if (count == 0) continue;
        groupWidth += static_cast<int>(count) * cellWidth;
        ++shownGroups;
    }
    if (shownGroups > 1) groupWidth += (shownGroups - 1) * groupGap;
    const int cluster = (shown.contains(trailing_.item) ? cellWidth : 0) + (withOverflow ? overflowWidth : 0);
    const int gap = groupWidth > 0 && cluster > 0 ? groupGap : 0;
    return 2 * margin + groupWidth + gap + cluster;
}

void SymbolStripView::arrange() {
    ++arrangeCount_;
    // Candidates in group order, then the trailing item, without the hidden ones.
    std::vector<ToolbarItem> candidates;
    for (const auto& group : groups_) {
        for (const auto& entry : group) {
            if (!hiddenItems_.contains(entry.item)) candidates.push_back(entry.item);
        }
    }
    if (!hiddenItems_.contains(trailing_.item)) candidates.push_back(trailing_.item);

    std::vector<ToolbarItem> dropOrder;
    if (std::ranges::find(candidates, ToolbarItem::connect) != candidates.end()) dropOrder.push_back(ToolbarItem::connect);
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
        if (*it != ToolbarItem::connect) dropOrder.push_back(*it);
    }

    const int w = width();
    const int h = height();
    std::size_t n = 0;
    ItemSet shown(candidates.begin(), candidates.end());
    for (;; ++n) {
        if (n > 0) shown.erase(dropOrder[n - 1]);
        if (n >= candidates.size() || w >= requiredWidth(shown, n > 0)) break;
    }

    const int separatorTop = static_cast<int>(std::floor((h - separatorHeight) / 2.0));
    int x = margin;
    bool earlierShown = false;
    for (std::size_t g = 0; g < groups_.size(); ++g) {
        SymbolStripSeparatorView* separator = g > 0 ? separators_[g - 1] : nullptr;
        if (separator) hideWithZeroFrame(separator);
        const bool anyShown = std::ranges::any_of(groups_[g], [&](const Entry& e) { return shown.contains(e.item); });
        for (const auto& entry : groups_[g]) {
            if (!shown.contains(entry.item)) hideWithZeroFrame(entry.cell);
        }
        if (!anyShown) continue;
        if (separator && earlierShown) {
            separator->setGeometry(static_cast<int>(std::floor(x + 4.5)), separatorTop, 1, separatorHeight);
            separator->show();
            x += groupGap;
        }
        for (const auto& entry : groups_[g]) {
            if (!shown.contains(entry.item)) continue;
            entry.cell->setGeometry(x, 0, cellWidth, h);
            entry.cell->show();
            x += cellWidth;
        }
        earlierShown = true;
    }
    const bool trailingShown = shown.contains(trailing_.item);
    if (trailingShown) {
        trailing_.cell->setGeometry(w - margin - cellWidth, 0, cellWidth, h);
        trailing_.cell->show();
    } else {
        hideWithZeroFrame(trailing_.cell);
    }
    if (n > 0) {
        overflowButton_->setGeometry(w - margin - (trailingShown ? cellWidth : 0) - overflowWidth, 0, overflowWidth, h);
        overflowButton_->show();
    } else {
        hideWithZeroFrame(overflowButton_);
    }
    visibleItems_.clear();
    overflowedItems_.clear();
    for (ToolbarItem item : candidates) (shown.contains(item) ? visibleItems_ : overflowedItems_).push_back(item);
}

void SymbolStripView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

void SymbolStripView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect dirty = event->rect() & rect();
    if (!dirty.isEmpty()) painter.fillRect(dirty, paneui::ZorvikTheme::toolbarStripBackground());
}

void SymbolStripView::contextMenuEvent(QContextMenuEvent* event) {
    if (!contextMenu_) {
        event->ignore();
        return;
    }
    event->accept();
    contextMenu_->popup(event->globalPos());
}

}  // namespace zorvik::appshell
