#include "PaneUI/Terminal/TerminalHeadView.h"

#include "PaneUI/TabStrip/TabShapeView.h"
#include "PaneUI/Themes/PaneUIText.h"
#include "PaneUI/Themes/SymbolImages.h"
#include "PaneUI/Themes/SystemAppearance.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/Tooltips.h"
#include "PaneUI/Themes/ZorvikTheme.h"
#include "PaneUI/Widgets/LabelColour.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>

#include <algorithm>

namespace zorvik::paneui {

namespace {

constexpr int headTabTop = 4;
constexpr int headEdge = 4;
constexpr int headTabGap = 2;
constexpr int headClusterGap = 8;

QString headQs(const std::string& text) { return QString::fromStdString(text); }

void tintHeadLabel(QLabel& label, ThemeRole role) { setLabelTextColour(label, ZorvikTheme::color(role)); }

// The first local tab: symbol and bold title on a tab shape.
class FirstTabView final : public TerminalTabSurface {
public:
    using TerminalTabSurface::TerminalTabSurface;
};

}  // namespace

// --- TerminalOfferButton ------------------------------------------------------------------------

TerminalOfferButton::TerminalOfferButton(QWidget* parent) : QPushButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFont(ZorvikTheme::bodyFont());
    setFixedHeight(height);
    // Gives way to the status texts when the head is narrow.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    hide();
}

TerminalOfferButton::~TerminalOfferButton() = default;

QSize TerminalOfferButton::sizeHint() const {
    return {10 + 12 + 4 + fontMetrics().horizontalAdvance(text()) + 2 + 10, height};
}

QSize TerminalOfferButton::minimumSizeHint() const { return {10 + 12 + 4 + 10, height}; }

void TerminalOfferButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = ZorvikTheme::color(bezelRole);
    if (isDown()) fill = fill.darker(115);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    const QColor ink = ZorvikTheme::color(tintRole);
    const QPixmap symbol = SymbolImages::tinted("server.rack", QSize(12, 12), ink, devicePixelRatioF());
    const int y = (height - 12) / 2;
    if (!symbol.isNull()) painter.drawPixmap(QRect(10, y, 12, 12), symbol);
    const QRect textRect(10 + 12 + 4, 0, std::max(0, width() - 10 - 12 - 4 - 10), height);
    painter.setPen(ink);
    painter.setFont(font());
    painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                     fontMetrics().elidedText(text(), Qt::ElideMiddle, textRect.width()));
}

// --- TerminalStatusDot --------------------------------------------------------------------------

TerminalStatusDot::TerminalStatusDot(QWidget* parent) : QWidget(parent) { setFixedSize(6, 6); }

void TerminalStatusDot::setRole(ThemeRole role) {
    role_ = role;
    update();
}

void TerminalStatusDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ZorvikTheme::color(role_));
    painter.drawEllipse(QRectF(rect()));
}

// --- TerminalHeadView ---------------------------------------------------------------------------

TerminalHeadView::TerminalHeadView(QWidget* parent)
    : QWidget(parent), serverTabStack_(new QWidget(this)), tab_(new FirstTabView(this)), tabIcon_(new QLabel(tab_)),
      tabLabel_(new QLabel(tab_)), statusDot_(nullptr), statusLabel_(nullptr), resultLabel_(nullptr) {
    QPointer<TerminalHeadView> weak(this);

    // The first tab.
    tab_->setObjectName(QStringLiteral("zorv.terminal.tab"));
    tab_->onFrameChange = [weak] {
        if (weak) weak->reportSelectedTabFrame();
    };
    tab_->onClick = [weak] {
        if (weak && weak->onSelectTab) weak->onSelectTab(TerminalTabID::firstLocal());
    };
    tab_->shape().setSelected(true);
    tabIcon_->setFixedSize(18, 18);
    tabIcon_->setAlignment(Qt::AlignCenter);
    tabLabel_->setTextFormat(Qt::PlainText);
    tabLabel_->setText(paneUIString("Terminal"));
    tabLabel_->setFont(ZorvikTheme::bodyBoldFont());
    auto* tabRow = new QHBoxLayout(tab_);
    tabRow->setContentsMargins(8, 0, 8, 0);
    tabRow->setSpacing(4);
    tabRow->addWidget(tabIcon_, 0, Qt::AlignVCenter);
    tabRow->addWidget(tabLabel_, 0, Qt::AlignVCenter);

    // The cluster on the right.
    cluster_ = new QWidget(this);
    statusDot_ = new TerminalStatusDot(cluster_);
    statusLabel_ = new QLabel(cluster_);
    resultLabel_ = new QLabel(cluster_);
    for (QLabel* label : {statusLabel_, resultLabel_}) {
        label->setTextFormat(Qt::PlainText);
        label->setFont(ZorvikTheme::captionFont());
        label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    }
    statusLabel_->setObjectName(QStringLiteral("zorv.terminal.status"));
    resultLabel_->setObjectName(QStringLiteral("zorv.terminal.result"));
    resultLabel_->hide();

    clearButton_ = makeIconButton("trash", "Terminal leeren", "zorv.terminal.clear", &TerminalHeadView::onClear);
    collapseButton_ =
        makeIconButton("chevron.down", "Einklappen", "zorv.terminal.collapse", &TerminalHeadView::onCollapse);
    addLocalTabButton_ = makeIconButton("plus", "Neue Terminal-Lasche", "terminal.addLocalTab",
                                        &TerminalHeadView::onAddLocalTab);
    clearButton_->setParent(cluster_);
    collapseButton_->setParent(cluster_);

    serverOfferButton_ = new TerminalOfferButton(cluster_);
    serverOfferButton_->setObjectName(QStringLiteral("terminal.head.serverOffer"));
    connect(serverOfferButton_, &QPushButton::clicked, this, [this] {
        if (onOffer) onOffer();
    });
    openServerTabButton_ = new TerminalOfferButton(this);
    openServerTabButton_->setObjectName(QStringLiteral("zorv.terminal.openServerTab"));
    connect(openServerTabButton_, &QPushButton::clicked, this, [this] {
        if (onOpenServerTab) onOpenServerTab();
    });

    auto* row = new QHBoxLayout(cluster_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(serverOfferButton_, 0, Qt::AlignVCenter);
    row->addSpacing(headClusterGap - 4);
    row->addWidget(resultLabel_, 0, Qt::AlignVCenter);
    row->addSpacing(headClusterGap - 4);
    row->addWidget(statusDot_, 0, Qt::AlignVCenter);
    row->addWidget(statusLabel_, 0, Qt::AlignVCenter);
    row->addSpacing(headClusterGap - 4);
    row->addWidget(clearButton_, 0, Qt::AlignVCenter);
    row->addWidget(collapseButton_, 0, Qt::AlignVCenter);
    cluster_->installEventFilter(this);

    applyOutline();
    applyColours();
    applyStatus();
    applyOffer();
    applyOpenServerTab();
    applyTabInfo();
    setShortcutHints({}, {}, {}, {});

    systemColorsObserver_ = ZorvikTheme::observeSystemColors([weak] {
        if (!weak) return;
        weak->applyOutline();
        weak->applyColours();
        weak->applyStatus();
    });
    layoutHead();
}

TerminalHeadView::~TerminalHeadView() = default;

QToolButton* TerminalHeadView::makeIconButton(const char* symbol, const char* name, const char* identifier,
                                              std::function<void()> TerminalHeadView::*action) {
    auto* button = new QToolButton(this);
    button->setObjectName(QString::fromLatin1(identifier));
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(iconButtonSide, iconButtonSide);
    button->setIconSize(QSize(14, 14));
    button->setProperty("zorvikSymbol", QString::fromLatin1(symbol));
    const QString label = paneUIString(name);
    button->setAccessibleName(label);
    button->setAccessibleDescription(label);
    connect(button, &QToolButton::clicked, this, [this, action] {
        if (const auto& callback = this->*action) callback();
    });
    return button;
}

void TerminalHeadView::applyColours() {
    for (QToolButton* button : {clearButton_, collapseButton_, addLocalTabButton_}) {
        const std::string symbol = button->property("zorvikSymbol").toString().toStdString();
        button->setIcon(QIcon(SymbolImages::tinted(symbol, QSize(14, 14), ZorvikTheme::text(), devicePixelRatioF())));
    }
    tintHeadLabel(*tabLabel_, ThemeRole::text);
    tintHeadLabel(*statusLabel_, ThemeRole::hidden);
    tintHeadLabel(*resultLabel_, ThemeRole::hidden);
    tabIcon_->setPixmap(SymbolImages::tinted("apple.terminal.fill", QSize(15, 15), ZorvikTheme::color(tabIconRole_),
                                             devicePixelRatioF()));
    serverOfferButton_->update();
    openServerTabButton_->update();
    statusDot_->update();
}

void TerminalHeadView::setShortcutHints(const std::string& clear, const std::string& collapse,
                                        const std::string& focus, const std::string& newTab) {
    Tooltips::attach(headQs(TerminalHeadTexts::addLocalTabTooltip(newTab)), addLocalTabButton_);
    Tooltips::attach(headQs(TerminalHeadTexts::clearTooltip(clear)), clearButton_);
    Tooltips::attach(headQs(TerminalHeadTexts::collapseTooltip(collapse)), collapseButton_);
    if (focus != focusShortcut_) {
        focusShortcut_ = focus;
        applyTabInfo();
    }
}

void TerminalHeadView::showLocalShell(LocalShell shell) {
    if (shell == local_) return;
    local_ = std::move(shell);
    applyTabInfo();
    applyStatus();
    applyOffer();
}

void TerminalHeadView::setActive(bool active) {
    isActive_ = active;
    applyOutline();
}

void TerminalHeadView::setResultText(std::optional<std::string> text) {
    resultText_ = std::move(text);
    applyResult();
}

void TerminalHeadView::setOffer(std::optional<std::string> offer) {
    local_.offer = std::move(offer);
    applyOffer();
}

void TerminalHeadView::setOpenServerTabName(std::optional<std::string> name) {
    openServerTabName_ = std::move(name);
    applyOpenServerTab();
}

void TerminalHeadView::setServerFollow(const std::optional<ServerFollowDisplay>& display, const TerminalTabID& id) {
    // Only the server tabs the head shows have a display.
    if (!id.isServer() || std::none_of(serverTabViews_.begin(), serverTabViews_.end(),
                                       [&](const TerminalServerTabView* v) { return v->id() == id; }))
        return;
    const auto stored = serverFollow_.find(id);
    const bool had = stored != serverFollow_.end();
    if (had == display.has_value() && (!had || stored->second == *display)) return;
    if (display) {
        serverFollow_.insert_or_assign(id, *display);
    } else {
        serverFollow_.erase(id);
    }
    if (id == front_) {
        statusDot_->setVisible(display.has_value());
        statusLabel_->setVisible(display.has_value());
        applyStatus();
    }
}

void TerminalHeadView::setServerTabs(const std::vector<TerminalHeadTab>& tabs) {
    for (TerminalServerTabView* view : serverTabViews_) {
        view->onSelect = nullptr;
        view->onClose = nullptr;
        view->onFrameChange = nullptr;
        view->hide();
        view->setParent(nullptr);
        view->deleteLater();
    }
    serverTabViews_.clear();
    QPointer<TerminalHeadView> weak(this);
    for (const TerminalHeadTab& tab : tabs) {
        auto* view = new TerminalServerTabView(tab, serverTabStack_);
        const TerminalTabID id = tab.id;
        view->onSelect = [weak, id] {
            if (weak && weak->onSelectTab) weak->onSelectTab(id);
        };
        view->onClose = [weak, id] {
            if (weak && weak->onCloseTab) weak->onCloseTab(id);
        };
        view->onFrameChange = [weak] {
            if (weak) weak->reportSelectedTabFrame();
        };
        view->show();
        serverTabViews_.push_back(view);
    }
    const auto shown = [&](const TerminalTabID& id) {
        return std::any_of(tabs.begin(), tabs.end(), [&](const TerminalHeadTab& t) { return t.id == id; });
    };
    if (!front_.isFirstLocal() && !shown(front_)) front_ = TerminalTabID::firstLocal();
    std::erase_if(serverFollow_, [&](const auto& entry) { return !shown(entry.first); });
    applyFront();
    layoutHead();
}

void TerminalHeadView::setFront(const TerminalTabID& id) {
    const bool known = id.isFirstLocal() || std::any_of(serverTabViews_.begin(), serverTabViews_.end(),
                                                        [&](const TerminalServerTabView* v) { return v->id() == id; });
    if (!known) return;
    front_ = id;
    applyFront();
}

void TerminalHeadView::applyFront() {
    const bool first = front_.isFirstLocal();
    tab_->shape().setSelected(first);
    tab_->accessibleSelected = first;
    tabLabel_->setFont(first ? ZorvikTheme::bodyBoldFont() : ZorvikTheme::bodyFont());
    const bool hideStatus = front_.isServer() && !serverFollow_.contains(front_);
    statusDot_->setVisible(!hideStatus);
    statusLabel_->setVisible(!hideStatus);
    applyStatus();
    applyResult();
    applyOutline();
    applyOffer();
    layoutHead();
    reportSelectedTabFrame();
}

void TerminalHeadView::applyOutline() {
    const bool first = front_.isFirstLocal();
    tab_->shape().setOutline(!first ? TabShapeView::Outline::hairline
                                    : (isActive_ ? TabShapeView::Outline::accent : TabShapeView::Outline::neutral));
    const ThemeRole role = first && isActive_ ? ThemeRole::accentEdge : ThemeRole::tabSymbolUnselected;
    tabIconRole_ = role;
    tabIcon_->setPixmap(
        SymbolImages::tinted("apple.terminal.fill", QSize(15, 15), ZorvikTheme::color(role), devicePixelRatioF()));
    for (TerminalServerTabView* view : serverTabViews_) {
        view->isFront = view->id() == front_;
        view->isActive = isActive_;
        view->apply();
    }
}

void TerminalHeadView::applyStatus() {
    TerminalHeadTexts::Presentation p;
    if (front_.isServer()) {
        const auto display = serverFollow_.find(front_);
        if (display == serverFollow_.end()) return;
        p = TerminalHeadTexts::server(display->second);
    } else {
        p = TerminalHeadTexts::localShell(local_.couplingPaused, local_.pausedByArchive, local_.integration,
                                          local_.localFollow);
    }
    statusLabel_->setText(headQs(p.text));
    statusDot_->setRole(p.color);
    Tooltips::attach(headQs(p.tooltip), statusDot_);
    Tooltips::attach(headQs(p.tooltip), statusLabel_);
    layoutHead();
}

void TerminalHeadView::applyResult() {
    resultLabel_->setText(resultText_ ? headQs(*resultText_) : QString());
    resultLabel_->setVisible(resultText_.has_value() && !front_.isServer());
    layoutHead();
}

void TerminalHeadView::applyOffer() {
    if (local_.offer && !front_.isServer()) {
        const QString title = headQs(TerminalHeadTexts::offerTitle(*local_.offer));
        serverOfferButton_->setText(title);
        serverOfferButton_->bezelRole = ThemeRole::accent;
        serverOfferButton_->tintRole = ThemeRole::onAccent;
        serverOfferButton_->setAccessibleName(title);
        Tooltips::attach(headQs(TerminalHeadTexts::offerTooltip()), serverOfferButton_);
        serverOfferButton_->show();
        serverOfferButton_->update();
    } else {
        serverOfferButton_->hide();
    }
    layoutHead();
}

void TerminalHeadView::applyOpenServerTab() {
    if (openServerTabName_) {
        const QString whole = headQs(TerminalHeadTexts::openServerTabTitle(*openServerTabName_));
        openServerTabButton_->setText(headQs(*openServerTabName_));
        openServerTabButton_->bezelRole = ThemeRole::accent;
        openServerTabButton_->tintRole = ThemeRole::onAccent;
        openServerTabButton_->setAccessibleName(whole);
        Tooltips::attach(whole, openServerTabButton_);
        openServerTabButton_->show();
        openServerTabButton_->update();
    } else {
        openServerTabButton_->hide();
    }
    layoutHead();
}

void TerminalHeadView::applyTabInfo() {
    ++tabInfoApplications_;
    const std::string info = TerminalHeadTexts::tabInfo(tabLabel_->text().toStdString(), local_.shellName,
                                                        local_.directory, local_.paneNames, focusShortcut_);
    Tooltips::attachInfo(headQs(info), tab_);
    tab_->accessibleTitle = tabLabel_->text();
    tab_->accessibleHelp = local_.shellName.empty() ? QString() : headQs(info);
}

std::optional<QRect> TerminalHeadView::selectedTabFrame() const {
    if (front_.isFirstLocal()) {
        if (tab_->width() > 0) return tab_->geometry();
        return std::nullopt;
    }
    for (const TerminalServerTabView* view : serverTabViews_) {
        if (view->id() != front_) continue;
        if (view->width() <= 0) return std::nullopt;
        return QRect(view->parentWidget()->mapTo(this, view->pos()), view->size());
    }
    return std::nullopt;
}

void TerminalHeadView::reportSelectedTabFrame() {
    if (onSelectedTabFrameChange) onSelectedTabFrameChange(selectedTabFrame());
}

void TerminalHeadView::reapplyContrast() {
    applyOutline();
    applyColours();
    applyStatus();
    applyOffer();
    applyOpenServerTab();
    for (TerminalServerTabView* view : serverTabViews_) view->apply();
}

void TerminalHeadView::layoutHead() {
    const int tabHeight = std::max(0, height() - headTabTop);
    const int centre = headTabTop + tabHeight / 2;
    const int tabWidth = tab_->sizeHint().width();
    tab_->setGeometry(headEdge, headTabTop, tabWidth, tabHeight);

    int x = 0;
    for (std::size_t i = 0; i < serverTabViews_.size(); ++i) {
        TerminalServerTabView* view = serverTabViews_[i];
        if (i > 0) x += headTabGap;
        const int w = std::min(view->sizeHint().width(), TerminalServerTabView::maximumWidth);
        view->setGeometry(x, 0, w, tabHeight);
        x += w;
    }
    serverTabStack_->setGeometry(headEdge + tabWidth + headTabGap, headTabTop, x, tabHeight);

    const int addLeft = serverTabStack_->geometry().left() + x + headTabGap;
    addLocalTabButton_->setGeometry(addLeft, centre - iconButtonSide / 2, iconButtonSide, iconButtonSide);
    int clusterMin = addLeft + iconButtonSide + headClusterGap;
    if (!openServerTabButton_->isHidden()) {
        const int left = addLeft + iconButtonSide + headTabGap;
        const int w = openServerTabButton_->sizeHint().width();
        openServerTabButton_->setGeometry(left, centre - TerminalOfferButton::height / 2, w,
                                          TerminalOfferButton::height);
        clusterMin = left + w + headClusterGap;
    }
    const QSize want = cluster_->sizeHint();
    const int right = width() - headEdge;
    const int left = std::max(clusterMin, right - want.width());
    cluster_->setGeometry(left, centre - want.height() / 2, std::max(0, right - left), want.height());
}

void TerminalHeadView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutHead();
}

void TerminalHeadView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        applyColours();
        applyStatus();
    }
}

bool TerminalHeadView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == cluster_ && event->type() == QEvent::LayoutRequest) layoutHead();
    return QWidget::eventFilter(watched, event);
}

}  // namespace zorvik::paneui
