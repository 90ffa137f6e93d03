#include "PaneUI/TabStrip/PaneTabBarView.h"

#include "Commands/Pane/PaneStore.h"
#include "FileKitCore/Remote/RemoteConnection.h"
#include "PaneUI/TabStrip/InputEventClock.h"
#include "PaneUI/TabStrip/TabShapeView.h"
#include "PaneUI/Themes/PaneUIText.h"
#include "PaneUI/Themes/SystemAppearance.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/Tooltips.h"
#include "PaneUI/Widgets/LiteralTitle.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zorvik::paneui {

using commands::TabState;
using filekitcore::FSEndpoint;
using filekitcore::FSPath;

namespace {

std::string innerPathText(const std::vector<std::string>& components) {
    std::string text;
    for (const std::string& component : components) {
        if (!text.empty()) text += '/';
        text += component;
    }
    return text;
}

PaneTabButton::Place placeOf(const TabState& tab) {
    const FSPath& path = tab.pane.location.path;
    if (path.isServer()) return PaneTabButton::Place::server;
    if (path.isArchive()) return PaneTabButton::Place::archive;
    return path.lastComponent() ? PaneTabButton::Place::folder : PaneTabButton::Place::root;
}

void setIdentifier(QObject& object, const std::optional<std::string>& prefix, const std::string& suffix) {
    object.setObjectName(prefix ? QString::fromStdString(*prefix + suffix) : QString());
}

}  // namespace

// The free part of the strip: a double click there opens a tab unless it is stale.
class PaneTabBarView::EmptyArea final : public QWidget {
public:
    EmptyArea(PaneTabBarView* bar, const PaneTabBarClickGate& gate) : QWidget(bar), bar_(bar), gate_(gate) {}

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        event->accept();
        if (event->button() != Qt::LeftButton || !gate_.mayBegin(event->timestamp())) return;
        bar_->addTab();
    }

private:
    PaneTabBarView* bar_;
    const PaneTabBarClickGate& gate_;
};

PaneTabBarView::PaneTabBarView(std::shared_ptr<commands::PaneStore> store, QWidget* parent)
    : QWidget(parent), uptime(&InputEventClock::latest), clickCount(&InputEventClock::currentClickCount),
      store_(std::move(store)), emptyArea_(nullptr), addShape_(nullptr), addButton_(nullptr), overflowButton_(nullptr) {
    InputEventClock::install();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(barHeight);

    QPointer<PaneTabBarView> self(this);
    clickGate_.isStale = [self](std::uint64_t timestamp) { return self && self->isStale(timestamp); };
    emptyArea_ = new EmptyArea(this, clickGate_);
    addShape_ = new TabShapeView(this);

    addButton_ = configure(new PaneTabBarButton(this));
    addButton_->setSymbol("plus");
    addButton_->setAccessibleName(paneUIString("Neuer Tab"));
    Tooltips::attach(paneUIString("Neuer Tab"), addButton_);
    connect(addButton_, &QAbstractButton::clicked, this, [this] { addTab(); });

    overflowButton_ = configure(new PaneTabBarButton(this));
    overflowButton_->setSymbol("chevron.down");
    overflowButton_->setAccessibleName(paneUIString("Weitere Tabs"));
    Tooltips::attach(paneUIString("Weitere Tabs"), overflowButton_);
    connect(overflowButton_, &QAbstractButton::clicked, this, [this] { overflowButtonClicked(); });
    overflowButton_->hide();

    applyOutlines();
    systemColorsObserver_ = ZorvikTheme::observeSystemColors([self] {
        if (self) self->applyOutlines();
    });
}

PaneTabBarView::~PaneTabBarView() {
    // The buttons' handlers reach into the bar: the buttons go while the bar is still whole.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

QWidget& PaneTabBarView::emptyArea() const { return *emptyArea_; }

QSize PaneTabBarView::sizeHint() const { return {0, barHeight}; }

QMenu* PaneTabBarView::openOverflowMenu() const {
    return overflowMenu_ && overflowMenu_->isVisible() ? overflowMenu_.get() : nullptr;
}

PaneTabBarButton* PaneTabBarView::configure(PaneTabBarButton* button) {
    button->setFocusPolicy(Qt::NoFocus);
    QPointer<PaneTabBarView> self(this);
    button->acceptsEvent = [self](std::uint64_t timestamp) { return !self || !self->isStale(timestamp); };
    return button;
}

// --- Reload ------------------------------------------------------------------------------------

void PaneTabBarView::reload() {
    const commands::PaneStack& stack = store_->stack();
    const auto& tabs = stack.tabs;
    const int active = static_cast<int>(stack.activeTab);
    std::vector<RenderedTab> rendered;
    rendered.reserve(tabs.size());
    for (const TabState& tab : tabs) {
        rendered.push_back({tab.id, title(tab), tab.isLocked, tab.showsWriteProtection()});
    }
    const PaneTabBarLayout plan = PaneTabBarLayout::plan(static_cast<int>(tabs.size()), active, availableWidth());

    if (rendered == lastRendered_ && active == lastActiveIndex_ && plan.visibleIndices == layoutPlan_.visibleIndices) {
        lastReloadRebuilt_ = false;
        refreshPlaces(tabs);
        return;
    }

    lastReloadRebuilt_ = true;
    lastRendered_ = std::move(rendered);
    lastActiveIndex_ = active;
    // The old buttons go later: one of them may be the sender of the click that led here.
    for (PaneTabButton* old : laschen_) {
        old->hide();
        old->deleteLater();
    }
    laschen_.clear();
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        PaneTabButton* button = makeLasche(tabs[i], static_cast<int>(i) == active);
        button->stackUnder(addShape_);
        laschen_.push_back(button);
    }

    if (hoveredTabID_ && std::none_of(tabs.begin(), tabs.end(), [&](const TabState& t) { return t.id == *hoveredTabID_; }))
        hoveredTabID_.reset();

    applyIdentifiers();
    applyOutlines();
    layoutPlan_ = plan;
    builtAt_ = uptime ? uptime() : 0;
    placeViews();
}

QString PaneTabBarView::title(const TabState& tab) const {
    const commands::FSLocation& location = tab.pane.location;
    const FSPath& path = location.path;
    if (location.comparison) return paneUIString("Vergleich");
    if (path.isServer() && remoteLabel) {
        if (auto label = remoteLabel(path.endpoint()))
            return QString::fromStdString(label->hostText() + ":" + path.lastComponent().value_or("/"));
    }
    if (auto last = path.lastComponent()) return QString::fromStdString(*last);
    if (rootTitle) {
        if (auto text = rootTitle(path)) return QString::fromStdString(*text);
    }
    return QStringLiteral("/");
}

QString PaneTabBarView::info(const TabState& tab) const {
    const FSPath& path = tab.pane.location.path;
    if (path.isServer() && remoteLabel) {
        if (auto label = remoteLabel(path.endpoint())) return QString::fromStdString(label->hostText() + ":" + path.posix());
    }
    if (path.isArchive() && archiveOrigin) {
        if (auto origin = archiveOrigin(path)) {
            if (path.components().empty()) return QString::fromStdString(origin->posix());
            return QString::fromStdString(origin->posix() + " \u203A " + innerPathText(path.components()));
        }
    }
    return QString::fromStdString(path.posix());
}

PaneTabButton* PaneTabBarView::makeLasche(const TabState& tab, bool selected) {
    auto* button = new PaneTabButton(this);
    configure(button);
    button->tabID = tab.id;
    button->setTitleText(title(tab));
    button->setTitleBold(selected);
    button->setLocked(tab.isLocked);
    button->setWriteProtected(tab.showsWriteProtection());
    button->setPlace(placeOf(tab));
    button->setLocationInfo(info(tab));

    QPointer<PaneTabBarView> self(this);
    const Uuid id = tab.id;
    button->contextMenuProvider = [self, id]() -> std::unique_ptr<QMenu> {
        return self ? self->contextMenu(id) : nullptr;
    };
    button->onMiddleClick = [self, id] {
        if (self) self->closeTab(id);
    };
    button->onHoverChange = [self, id](bool inside) {
        if (self) self->hoverChanged(id, inside);
    };
    connect(button, &QAbstractButton::clicked, this, [this, button] { tabButtonClicked(button); });

    PaneTabBarButton& close = button->closeButton();
    configure(&close);
    close.tabID = tab.id;
    connect(&close, &QAbstractButton::clicked, this, [this, &close] { closeButtonClicked(&close); });
    button->show();
    return button;
}

void PaneTabBarView::refreshPlaces(const std::vector<TabState>& tabs) {
    const std::size_t count = std::min(tabs.size(), laschen_.size());
    for (std::size_t i = 0; i < count; ++i) {
        laschen_[i]->setPlace(placeOf(tabs[i]));
        laschen_[i]->setLocationInfo(info(tabs[i]));
    }
}

// --- Placement -----------------------------------------------------------------------------------

double PaneTabBarView::availableWidth() const {
    return width() > 0 ? width() - 2.0 * margin : std::numeric_limits<double>::infinity();
}

void PaneTabBarView::replan() {
    const PaneTabBarLayout plan =
        PaneTabBarLayout::plan(static_cast<int>(laschen_.size()), lastActiveIndex_, availableWidth());
    if (plan.visibleIndices != layoutPlan_.visibleIndices) builtAt_ = uptime ? uptime() : 0;
    layoutPlan_ = plan;
    placeViews();
}

void PaneTabBarView::placeViews() {
    // Each shown tab as wide as its title needs, up to its share of the strip.
    std::vector<double> needed;
    for (int index : layoutPlan_.visibleIndices) {
        if (index >= 0 && index < static_cast<int>(laschen_.size()))
            needed.push_back(laschen_[static_cast<std::size_t>(index)]->neededWidth());
    }
    const std::vector<int> widths = PaneTabBarLayout::fittedWidths(layoutPlan_, needed, availableWidth());
    int x = margin;
    const int top = barHeight - tabHeight;  // the tabs stand on the strip's bottom edge
    std::size_t shownIndex = 0;
    for (std::size_t i = 0; i < laschen_.size(); ++i) {
        const bool shown = std::find(layoutPlan_.visibleIndices.begin(), layoutPlan_.visibleIndices.end(),
                                     static_cast<int>(i)) != layoutPlan_.visibleIndices.end();
        laschen_[i]->setVisible(shown);
        if (!shown) continue;
        const int tabWidth = shownIndex < widths.size() ? widths[shownIndex] : static_cast<int>(layoutPlan_.tabWidth);
        ++shownIndex;
        laschen_[i]->setGeometry(x, top, tabWidth, tabHeight);
        x += tabWidth + static_cast<int>(PaneTabBarLayout::gap);
    }
    addShape_->setGeometry(x, top, buttonWidth, tabHeight);
    addButton_->setGeometry(x, top, buttonWidth, tabHeight);
    overflowButton_->setVisible(layoutPlan_.showsOverflow);
    overflowButton_->setGeometry(width() - 40, top, buttonWidth, tabHeight);
    const int emptyStart = addButton_->geometry().right() + 1;
    const int emptyEnd = layoutPlan_.showsOverflow ? overflowButton_->geometry().left() - 2 : width();
    emptyArea_->setGeometry(emptyStart, 0, std::max(0, emptyEnd - emptyStart), height());

    applyCloseVisibility();
    if (onSelectedTabFrameChange) onSelectedTabFrameChange(selectedTabFrame());
}

void PaneTabBarView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    replan();
}

std::optional<QRect> PaneTabBarView::selectedTabFrame() const {
    if (lastActiveIndex_ < 0 || lastActiveIndex_ >= static_cast<int>(laschen_.size())) return std::nullopt;
    const PaneTabButton* button = laschen_[static_cast<std::size_t>(lastActiveIndex_)];
    if (button->isHidden()) return std::nullopt;
    return button->geometry();
}

std::vector<QRectF> PaneTabBarView::protectedEdgeSpans() const {
    std::vector<QRectF> spans;
    for (const PaneTabButton* button : laschen_) {
        if (button->isHidden() || !button->isWriteProtected()) continue;
        const QRect frame = button->geometry();
        spans.emplace_back(frame.x() + 4, frame.y() + frame.height(), std::max(0, frame.width() - 8), 0);
    }
    return spans;
}

QStringList PaneTabBarView::tabTitles() const {
    QStringList titles;
    for (const PaneTabButton* button : laschen_) titles << button->titleText();
    return titles;
}

// --- Close buttons, hovering, colours ------------------------------------------------------------

void PaneTabBarView::applyCloseVisibility() {
    const bool several = laschen_.size() > 1;
    for (std::size_t i = 0; i < laschen_.size(); ++i) {
        const bool hovered = hoveredTabID_ && i < lastRendered_.size() && lastRendered_[i].id == *hoveredTabID_;
        laschen_[i]->setShowsClose(several && (static_cast<int>(i) == lastActiveIndex_ || hovered));
    }
}

void PaneTabBarView::hoverChanged(const Uuid& id, bool inside) {
    if (inside) {
        hoveredTabID_ = id;
    } else if (hoveredTabID_ == id) {
        hoveredTabID_.reset();
    }
    applyCloseVisibility();
}

void PaneTabBarView::setPaneActive(bool active) {
    if (active == isPaneActive_) return;
    isPaneActive_ = active;
    applyOutlines();
}

void PaneTabBarView::applyOutlines() {
    const ThemeRole control = isPaneActive_ ? ThemeRole::text : ThemeRole::hidden;
    for (std::size_t i = 0; i < laschen_.size(); ++i) {
        PaneTabButton* button = laschen_[i];
        const bool selected = static_cast<int>(i) == lastActiveIndex_;
        button->shape().setSelected(selected);
        button->shape().setOutline(!selected        ? TabShapeView::Outline::hairline
                                   : isPaneActive_ ? TabShapeView::Outline::accent
                                                   : TabShapeView::Outline::neutral);
        button->setSymbolTint(!selected        ? ThemeRole::tabSymbolUnselected
                              : isPaneActive_ ? ThemeRole::accentEdge
                                              : ThemeRole::tabSymbolSelected);
        button->setCloseTint(control);
    }
    addButton_->setTint(control);
    overflowButton_->setTint(control);
}

void PaneTabBarView::reapplyContrast() {
    for (PaneTabButton* button : laschen_) button->shape().reapplyContrast();
    addShape_->reapplyContrast();
    applyOutlines();
}

void PaneTabBarView::setIdentifierPrefix(std::optional<std::string> prefix) {
    identifierPrefix_ = std::move(prefix);
    applyIdentifiers();
}

void PaneTabBarView::applyIdentifiers() {
    if (!identifierPrefix_) return;
    const std::string& p = *identifierPrefix_;
    for (std::size_t i = 0; i < laschen_.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        setIdentifier(*laschen_[i], p, ".tab." + n);
        setIdentifier(laschen_[i]->closeButton(), p, ".tab.close");
        setIdentifier(laschen_[i]->protectionView(), p, ".tab." + n + ".writeProtected");
    }
    setIdentifier(*addButton_, p, ".tab.add");
    setIdentifier(*overflowButton_, p, ".tab.overflow");
}

// --- Closing, selecting, adding ------------------------------------------------------------------

std::optional<std::size_t> PaneTabBarView::indexOf(const Uuid& id) const {
    const auto& tabs = store_->stack().tabs;
    const auto found = std::find_if(tabs.begin(), tabs.end(), [&](const TabState& tab) { return tab.id == id; });
    if (found == tabs.end()) return std::nullopt;
    return static_cast<std::size_t>(found - tabs.begin());
}

void PaneTabBarView::closeTab(std::int64_t index) {
    const auto& tabs = store_->stack().tabs;
    if (index >= 0 && static_cast<std::size_t>(index) < tabs.size() && confirmedClose && closeNeedsQuestion) {
        const Uuid id = tabs[static_cast<std::size_t>(index)].id;
        if (closeNeedsQuestion(id)) {
            QPointer<PaneTabBarView> self(this);
            confirmedClose(id, [self](std::optional<CloseOutcome> outcome) {
                if (self && outcome && self->onCloseOutcome) self->onCloseOutcome(*outcome);
            });
            return;
        }
    }
    const CloseOutcome outcome = store_->closeTab(index);
    if (onCloseOutcome) onCloseOutcome(outcome);
}

void PaneTabBarView::closeTab(const Uuid& id) {
    if (auto index = indexOf(id)) closeTab(static_cast<std::int64_t>(*index));
}

void PaneTabBarView::closeButtonClicked(const PaneTabBarButton* sender) {
    if (clickCount && clickCount() > 1) return;  // the second click of a double click closes nothing
    if (sender && sender->tabID) closeTab(*sender->tabID);
}

void PaneTabBarView::tabButtonClicked(const PaneTabBarButton* sender) {
    if (sender && sender->tabID) selectTab(*sender->tabID);
}

void PaneTabBarView::selectTab(const Uuid& id) {
    if (auto index = indexOf(id)) store_->selectTab(*index);
}

void PaneTabBarView::addTab() { store_->openTab(); }

// --- Menus -------------------------------------------------------------------------------------

void PaneTabBarView::overflowButtonClicked() {
    overflowMenu_ = overflowMenu();
    overflowMenu_->popup(overflowButton_->mapToGlobal(overflowButton_->rect().bottomLeft()));
}

std::unique_ptr<QMenu> PaneTabBarView::overflowMenu() {
    auto menu = std::make_unique<QMenu>();
    QPointer<PaneTabBarView> self(this);
    for (std::size_t i = 0; i < lastRendered_.size(); ++i) {
        QAction* item = menu->addAction(literalTitle(lastRendered_[i].title));
        item->setCheckable(true);
        item->setChecked(static_cast<int>(i) == lastActiveIndex_);
        setIdentifier(*item, identifierPrefix_, ".tab.overflow." + std::to_string(i + 1));
        const Uuid id = lastRendered_[i].id;
        connect(item, &QAction::triggered, this, [self, id] {
            if (self) self->selectTab(id);
        });
    }
    return menu;
}

std::unique_ptr<QMenu> PaneTabBarView::contextMenu(const Uuid& tabID) {
    const auto index = indexOf(tabID);
    if (!index) return nullptr;
    const auto& tabs = store_->stack().tabs;
    const TabState& tab = tabs[*index];
    const std::optional<std::string> menuID =
        identifierPrefix_ ? std::optional(*identifierPrefix_ + ".tab." + std::to_string(*index + 1) + ".menu")
                          : std::nullopt;
    auto menu = std::make_unique<QMenu>();
    setIdentifier(*menu, menuID, "");
    QPointer<PaneTabBarView> self(this);
    const auto add = [&](const char* text, bool checked, bool enabled, const char* name,
                         void (PaneTabBarView::*action)(const Uuid&)) {
        QAction* item = menu->addAction(paneUIString(text));
        item->setCheckable(std::string_view(name) != "close");
        item->setChecked(checked);
        item->setEnabled(enabled);
        item->setData(QString::fromStdString(tabID.text()));
        setIdentifier(*item, menuID ? std::optional(*menuID + ".") : std::nullopt, name);
        connect(item, &QAction::triggered, this, [self, item, action] {
            if (!self) return;
            // Acts only for an item that names a tab.
            if (auto id = Uuid::parse(item->data().toString().toStdString())) ((*self).*action)(*id);
        });
    };
    const bool inArchive = tab.pane.location.path.isArchive();
    if (inArchive) {
        add("Archiv, immer schreibgeschützt", true, false, "writeProtection", &PaneTabBarView::toggleWriteProtection);
    } else {
        add("Schreibschutz", tab.userWriteProtected, true, "writeProtection", &PaneTabBarView::toggleWriteProtection);
    }
    add("Tab sperren", tab.isLocked, true, "lock", &PaneTabBarView::toggleLock);
    menu->addSeparator();
    add("Tab schließen", false, tabs.size() > 1, "close", &PaneTabBarView::closeTabNamed);
    return menu;
}

void PaneTabBarView::toggleWriteProtection(const Uuid& id) { store_->toggleWriteProtection(id); }
void PaneTabBarView::toggleLock(const Uuid& id) { store_->toggleTabLock(id); }
void PaneTabBarView::closeTabNamed(const Uuid& id) { closeTab(id); }

}  // namespace zorvik::paneui
