#include "PaneUI/TabStrip/PaneTabButton.h"

#include "PaneUI/TabStrip/TabShapeView.h"
#include "PaneUI/Themes/PaneUIText.h"
#include "PaneUI/Themes/SymbolImages.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/Tooltips.h"
#include "PaneUI/Themes/ZorvikTheme.h"
#include "PaneUI/Widgets/ElidingLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace zorvik::paneui {

namespace {

// The tab as accessibility sees it: a page tab, selected or not, named by its title.
class TabAccessible final : public QAccessibleWidget {
public:
    explicit TabAccessible(PaneTabButton* tab) : QAccessibleWidget(tab, QAccessible::PageTab) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) return tab()->titleText();
        if (kind == QAccessible::Help || kind == QAccessible::Description) return tab()->locationInfo();
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = tab()->shape().isSelected();
        return s;
    }

private:
    PaneTabButton* tab() const { return static_cast<PaneTabButton*>(widget()); }
};

QAccessibleInterface* tabAccessibleFactory(const QString&, QObject* object) {
    if (auto* tab = dynamic_cast<PaneTabButton*>(object)) return new TabAccessible(tab);
    return nullptr;
}

struct PlaceSymbol {
    const char* name;
    const char* description;
};

PlaceSymbol placeSymbol(bool locked, PaneTabButton::Place place) {
    if (locked) return {"lock.fill", "Gesperrt"};
    switch (place) {
        case PaneTabButton::Place::folder: return {"folder.fill", "Ordner"};
        case PaneTabButton::Place::server: return {"server.rack", "Server"};
        case PaneTabButton::Place::root: return {"internaldrive.fill", "Datenträger"};
        case PaneTabButton::Place::archive: break;
    }
    return {"archivebox.fill", "Archiv"};
}

}  // namespace

// --- PaneTabBarButton ------------------------------------------------------------------------

PaneTabBarButton::PaneTabBarButton(QWidget* parent) : QAbstractButton(parent) { setFocusPolicy(Qt::NoFocus); }

void PaneTabBarButton::setSymbol(std::string name) {
    symbol_ = std::move(name);
    update();
}

void PaneTabBarButton::setTint(ThemeRole role) {
    tint_ = role;
    update();
}

QSize PaneTabBarButton::sizeHint() const { return {16, 16}; }

bool PaneTabBarButton::refuses(const QMouseEvent& event) const {
    return acceptsEvent && !acceptsEvent(event.timestamp());
}

void PaneTabBarButton::mousePressEvent(QMouseEvent* event) {
    if (refuses(*event)) {
        event->accept();  // swallowed: neither this button nor anything under it acts
        return;
    }
    QAbstractButton::mousePressEvent(event);
}

void PaneTabBarButton::paintEvent(QPaintEvent*) {
    if (symbol_.empty()) return;
    QPainter painter(this);
    const int side = std::min({width(), height(), 16});
    if (side <= 0) return;
    const QPixmap image = SymbolImages::tinted(symbol_, QSize(side, side), ZorvikTheme::color(tint_), devicePixelRatioF());
    const QRect target((width() - side) / 2, (height() - side) / 2, side, side);
    painter.drawPixmap(target, image);
}

// --- PaneTabButton ---------------------------------------------------------------------------

// A symbol drawn in the colour of a theme role, resolved at each paint.
class PaneTabButton::SymbolView final : public QWidget {
public:
    explicit SymbolView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

    std::string name;
    ThemeRole tint = ThemeRole::tabSymbolUnselected;
    int side = 0;  // the image's size, centred in the view; 0 fills the view

protected:
    void paintEvent(QPaintEvent*) override {
        if (name.empty()) return;
        QPainter painter(this);
        const QSize imageSize = side > 0 ? QSize(side, side) : size();
        const QPixmap image = SymbolImages::tinted(name, imageSize, ZorvikTheme::color(tint), devicePixelRatioF());
        if (image.isNull()) return;
        painter.drawPixmap(QRect(QPoint((width() - imageSize.width()) / 2, (height() - imageSize.height()) / 2), imageSize),
                           image);
    }
};

PaneTabButton::PaneTabButton(QWidget* parent)
    : PaneTabBarButton(parent), shape_(new TabShapeView(this)), symbolView_(new SymbolView(this)),
      titleLabel_(new ElidingLabel(Qt::ElideRight, this)), protectionView_(new SymbolView(this)),
      closeButton_(new PaneTabBarButton(this)) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(tabAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;

    symbolView_->side = 15;
    titleLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    titleLabel_->setFont(ZorvikTheme::bodyFont());

    closeButton_->setSymbol("xmark");
    closeButton_->setAccessibleName(paneUIString("Tab schließen"));
    Tooltips::attach(paneUIString("Tab schließen"), closeButton_);
    closeButton_->hide();

    protectionView_->name = "TabWriteProtected";
    protectionView_->setAccessibleName(paneUIString("Schreibgeschützt"));
    protectionView_->hide();

    // Later parts lie above earlier ones; the close button on top.
    shape_->lower();
    closeButton_->raise();
    setMouseTracking(false);
    applySymbol();
    placeParts();
}

PaneTabButton::~PaneTabButton() = default;

QWidget& PaneTabButton::symbolView() const { return *symbolView_; }
QWidget& PaneTabButton::protectionView() const { return *protectionView_; }
QMenu* PaneTabButton::openMenu() const { return menu_ && menu_->isVisible() ? menu_.get() : nullptr; }

void PaneTabButton::setTitleText(const QString& text) {
    titleText_ = text;
    titleLabel_->setText(text);
    placeParts();
}

void PaneTabButton::setTitleBold(bool bold) {
    titleLabel_->setFont(bold ? ZorvikTheme::bodyBoldFont() : ZorvikTheme::bodyFont());
    placeParts();
}

void PaneTabButton::setLocked(bool locked) {
    if (locked == isLocked_) return;
    isLocked_ = locked;
    applySymbol();
}

void PaneTabButton::setPlace(Place place) {
    if (place == place_) return;
    place_ = place;
    applySymbol();
}

void PaneTabButton::setWriteProtected(bool writeProtected) {
    if (writeProtected == isWriteProtected_) return;
    isWriteProtected_ = writeProtected;
    protectionView_->setVisible(writeProtected);
    shape_->setShowsWriteProtectedEdge(writeProtected);
    placeParts();
}

void PaneTabButton::setLocationInfo(const QString& info) {
    if (info == locationInfo_) return;
    locationInfo_ = info;
    Tooltips::attachInfo(info, this);
}

void PaneTabButton::setShowsClose(bool shows) {
    showsClose_ = shows;
    closeButton_->setVisible(shows);
}

void PaneTabButton::setSymbolTint(ThemeRole role) {
    symbolView_->tint = role;
    protectionView_->tint = role;
    symbolView_->update();
    protectionView_->update();
}

void PaneTabButton::setCloseTint(ThemeRole role) { closeButton_->setTint(role); }

void PaneTabButton::applySymbol() {
    const PlaceSymbol symbol = placeSymbol(isLocked_, place_);
    symbolName_ = symbol.name;
    symbolView_->name = symbolName_;
    symbolView_->setAccessibleDescription(paneUIString(symbol.description));
    symbolView_->update();
}

void PaneTabButton::placeParts() {
    ++placements_;
    const int w = width();
    const int middle = height() / 2;
    shape_->setGeometry(rect());
    closeButton_->setGeometry(w - 4 - 8 - closeSide, middle - closeSide / 2, closeSide, closeSide);
    symbolView_->setGeometry(12, middle - symbolSide / 2, symbolSide, symbolSide);
    const int titleStart = symbolView_->geometry().right() + 1 + 4;
    const int available = std::max(0, closeButton_->geometry().left() - 4 - titleStart);
    int titleWidth = available;
    if (isWriteProtected_) {
        const int room = std::max(0, available - protectionSide - 4);
        titleWidth = std::min(room, titleLabel_->sizeHint().width());
        protectionView_->setGeometry(titleStart + titleWidth + 4, middle - protectionSide / 2, protectionSide,
                                     protectionSide);
    }
    const int titleHeight = titleLabel_->sizeHint().height();
    titleLabel_->setGeometry(titleStart, middle - titleHeight / 2, titleWidth, titleHeight);
}

int PaneTabButton::neededWidth() const {
    const int title = titleLabel_->sizeHint().width();
    const int protection = isWriteProtected_ ? protectionSide + 4 : 0;
    // As placeParts lays them out: symbol at 12, 4 before the title, 4 before the close button,
    // which ends 4 + 8 before the right edge.
    return 12 + symbolSide + 4 + title + protection + 4 + closeSide + 8 + 4;
}

bool PaneTabButton::hitButton(const QPoint& pos) const { return rect().contains(pos); }

void PaneTabButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        event->accept();
        if (!refuses(*event)) popUpMenu(event->globalPosition().toPoint());
        return;
    }
    if (event->button() == Qt::MiddleButton && onMiddleClick) {
        event->accept();
        if (!refuses(*event)) onMiddleClick();
        return;
    }
    PaneTabBarButton::mousePressEvent(event);
}

// A right press has opened the menu already; only the keyboard's menu request comes here.
void PaneTabButton::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    if (event->reason() != QContextMenuEvent::Mouse) popUpMenu(event->globalPos());
}

void PaneTabButton::popUpMenu(const QPoint& globalPosition) {
    if (!contextMenuProvider) return;
    std::unique_ptr<QMenu> menu = contextMenuProvider();
    if (!menu) return;
    menu_ = std::move(menu);
    menu_->popup(globalPosition);
}

void PaneTabButton::enterEvent(QEnterEvent* event) {
    PaneTabBarButton::enterEvent(event);
    if (onHoverChange) onHoverChange(true);
}

void PaneTabButton::leaveEvent(QEvent* event) {
    PaneTabBarButton::leaveEvent(event);
    if (onHoverChange) onHoverChange(false);
}

void PaneTabButton::resizeEvent(QResizeEvent* event) {
    PaneTabBarButton::resizeEvent(event);
    placeParts();
}

// The button draws nothing of its own: its parts make its look.
void PaneTabButton::paintEvent(QPaintEvent*) {}

}  // namespace zorvik::paneui
