#include "PaneUI/Terminal/TerminalServerTabView.h"

#include "PaneUI/TabStrip/TabShapeView.h"
#include "PaneUI/Themes/PaneUIText.h"
#include "PaneUI/Themes/SymbolImages.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/Tooltips.h"
#include "PaneUI/Themes/ZorvikTheme.h"
#include "PaneUI/Widgets/LabelColour.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>

#include <algorithm>

namespace zorvik::paneui {

namespace {

class TerminalTabAccessible final : public QAccessibleWidget {
public:
    explicit TerminalTabAccessible(TerminalTabSurface* tab) : QAccessibleWidget(tab, QAccessible::PageTab) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) return tab()->accessibleTitle;
        if (kind == QAccessible::Help || kind == QAccessible::Description) return tab()->accessibleHelp;
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = tab()->accessibleSelected;
        return s;
    }

private:
    TerminalTabSurface* tab() const { return static_cast<TerminalTabSurface*>(widget()); }
};

QAccessibleInterface* terminalTabAccessibleFactory(const QString&, QObject* object) {
    if (auto* tab = dynamic_cast<TerminalTabSurface*>(object)) return new TerminalTabAccessible(tab);
    return nullptr;
}

void tintTabLabel(QLabel& label, ThemeRole role) { setLabelTextColour(label, ZorvikTheme::color(role)); }

}  // namespace

// --- TerminalTabSurface -------------------------------------------------------------------------

TerminalTabSurface::TerminalTabSurface(QWidget* parent) : QWidget(parent), shape_(new TabShapeView(this)) {
    static const bool installed = [] {
        QAccessible::installFactory(terminalTabAccessibleFactory);
        return true;
    }();
    (void)installed;
    setFocusPolicy(Qt::NoFocus);
    shape_->lower();
}

TerminalTabSurface::~TerminalTabSurface() = default;

void TerminalTabSurface::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    event->accept();
    if (onClick) onClick();
}

void TerminalTabSurface::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (onFrameChange) onFrameChange();
}

void TerminalTabSurface::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    shape_->setGeometry(rect());
    if (onFrameChange) onFrameChange();
}

// --- TerminalServerTabView ----------------------------------------------------------------------

const char* TerminalServerTabView::symbolName(const TerminalTabID& id) {
    return id.isServer() ? "server.rack" : "apple.terminal.fill";
}

std::string TerminalServerTabView::closeText(const TerminalTabID& id) {
    return paneUIResolved(id.isServer() ? "Server-Lasche schließen" : "Terminal-Lasche schließen");
}

TerminalServerTabView::TerminalServerTabView(const TerminalHeadTab& tab, QWidget* parent)
    : TerminalTabSurface(parent), id_(tab.id), title_(tab.title), info_(tab.info), icon_(new QLabel(this)),
      label_(new QLabel(this)), closeButton_(new QToolButton(this)) {
    setObjectName(QStringLiteral("zorv.terminal.tab.server"));
    setMaximumWidth(maximumWidth);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);

    icon_->setFixedSize(iconSide, iconSide);
    icon_->setAlignment(Qt::AlignCenter);

    label_->setTextFormat(Qt::PlainText);
    label_->setText(QString::fromStdString(title_));
    // The title may be cut: the label asks for little room and fills what it gets.
    label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label_->setMinimumWidth(0);
    label_->installEventFilter(this);

    const QString close = QString::fromStdString(closeText(id_));
    closeButton_->setObjectName(QStringLiteral("zorv.terminal.tab.close"));
    closeButton_->setAutoRaise(true);
    closeButton_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    closeButton_->setFocusPolicy(Qt::NoFocus);
    closeButton_->setFixedSize(closeSide, closeSide);
    closeButton_->setIconSize(QSize(9, 9));
    closeButton_->setAccessibleName(close);
    closeButton_->setAccessibleDescription(close);
    Tooltips::attach(close, closeButton_);
    connect(closeButton_, &QToolButton::clicked, this, [this] {
        if (onClose) onClose();
    });

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(4);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    row->addWidget(label_, 1, Qt::AlignVCenter);
    row->addWidget(closeButton_, 0, Qt::AlignVCenter);

    onClick = [this] {
        if (onSelect) onSelect();
    };
    apply();
}

TerminalServerTabView::~TerminalServerTabView() = default;

void TerminalServerTabView::apply() {
    shape().setSelected(isFront);
    shape().setOutline(!isFront ? TabShapeView::Outline::hairline
                                : (isActive ? TabShapeView::Outline::accent : TabShapeView::Outline::neutral));
    label_->setFont(isFront ? ZorvikTheme::bodyBoldFont() : ZorvikTheme::bodyFont());
    iconRole_ = isFront && isActive ? ThemeRole::accentEdge : ThemeRole::tabSymbolUnselected;
    applyTints();
    accessibleSelected = isFront;
    Tooltips::attachInfo(QString::fromStdString(info_), this);
    accessibleTitle = QString::fromStdString(title_);
    accessibleHelp = QString::fromStdString(info_);
    elideTitle();
    updateGeometry();
}

void TerminalServerTabView::applyTints() {
    tintTabLabel(*label_, ThemeRole::text);
    icon_->setPixmap(SymbolImages::tinted(symbolName(id_), QSize(symbolSize, symbolSize), ZorvikTheme::color(iconRole_),
                                          devicePixelRatioF()));
    closeButton_->setIcon(QIcon(SymbolImages::tinted("xmark", QSize(9, 9), ZorvikTheme::text(), devicePixelRatioF())));
}

void TerminalServerTabView::elideTitle() {
    const QString full = QString::fromStdString(title_);
    const int room = label_->width();
    label_->setText(room > 0 ? label_->fontMetrics().elidedText(full, Qt::ElideRight, room) : full);
}

QSize TerminalServerTabView::sizeHint() const {
    // The bold face of the front tab, with a pixel to spare for rounding, so no title is cut that fits.
    const int text = QFontMetrics(ZorvikTheme::bodyBoldFont()).horizontalAdvance(QString::fromStdString(title_)) + 2;
    return {std::min(maximumWidth, 8 + iconSide + 4 + text + 4 + closeSide + 8), 28};
}

bool TerminalServerTabView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == label_ && event->type() == QEvent::Resize) elideTitle();
    return TerminalTabSurface::eventFilter(watched, event);
}

void TerminalServerTabView::changeEvent(QEvent* event) {
    TerminalTabSurface::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) applyTints();
}

}  // namespace zorvik::paneui
