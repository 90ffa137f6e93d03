#include "PaneUI/Terminal/TerminalDrawerView.h"

#include "PaneUI/PaneCovers/PaneCardView.h"
#include "PaneUI/Terminal/TerminalHeadView.h"
#include "PaneUI/Terminal/TerminalHostView.h"
#include "PaneUI/Terminal/TerminalSession.h"
#include "PaneUI/Terminal/TerminalStateView.h"

#include <QGridLayout>
#include <QPointer>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <string>
#include <vector>

namespace zorvik::paneui {

// One page: the session's terminal view inset by 8 above and below and 10 at the sides, the
// state view over the whole page.
class TerminalDrawerView::PageContainer final : public QWidget {
public:
    PageContainer(QWidget& sessionView, TerminalStateView& stateView, QWidget* parent)
        : QWidget(parent), stateView_(&stateView) {
        install(sessionView);
        stateView.setParent(this);
        stateView.raise();
    }

    // The session view goes directly below the state view.
    void install(QWidget& sessionView) {
        sessionView_ = &sessionView;
        sessionView.setParent(this);
        sessionView.stackUnder(stateView_);
        sessionView.show();
        place();
    }
    // Takes the session view out without destroying it: its session owns it.
    void release() {
        if (sessionView_ && sessionView_->parentWidget() == this) {
            sessionView_->hide();
            sessionView_->setParent(nullptr);
        }
        sessionView_ = nullptr;
    }
    QWidget* sessionView() const { return sessionView_; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        place();
    }

private:
    void place() {
        if (sessionView_)
            sessionView_->setGeometry(rect().adjusted(pageInsetHorizontal, pageInsetVertical, -pageInsetHorizontal,
                                                      -pageInsetVertical));
        stateView_->setGeometry(rect());
    }

    QPointer<QWidget> sessionView_;
    TerminalStateView* stateView_;
};

TerminalDrawerView::TerminalDrawerView(std::shared_ptr<TerminalSession> session, QWidget* parent)
    : QWidget(parent), session_(std::move(session)) {
    head_ = new TerminalHeadView;
    head_->setFixedHeight(headHeight);
    stateView_ = new TerminalStateView;
    body_ = new QWidget;
    auto* bodyLayout = new QGridLayout(body_);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    localContainer_ = new PageContainer(session_->hostView(), *stateView_, body_);
    bodyLayout->addWidget(localContainer_, 0, 0);
    stateView_->hide();

    auto* stack = new QWidget;
    auto* column = new QVBoxLayout(stack);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(head_);
    column->addWidget(body_, 1);

    card_ = new PaneCardView(stack, head_, ThemeRole::terminalBackground, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card_);

    QPointer<TerminalDrawerView> weak(this);
    stateView_->onRetry = [weak] {
        if (weak && weak->onRestart) weak->onRestart();
    };
    const auto forward = [weak](std::function<void()> TerminalDrawerView::*callback) {
        return [weak, callback] {
            if (weak && (weak.data()->*callback)) (weak.data()->*callback)();
        };
    };
    head_->onClear = forward(&TerminalDrawerView::onClear);
    head_->onCollapse = forward(&TerminalDrawerView::onCollapse);
    head_->onOffer = forward(&TerminalDrawerView::onOffer);
    head_->onOpenServerTab = forward(&TerminalDrawerView::onOpenServerTab);
    head_->onAddLocalTab = forward(&TerminalDrawerView::onAddLocalTab);
    head_->onSelectTab = [weak](const TerminalTabID& id) {
        if (weak && weak->onSelectTab) weak->onSelectTab(id);
    };
    head_->onCloseTab = [weak](const TerminalTabID& id) {
        if (weak && weak->onCloseTab) weak->onCloseTab(id);
    };
    head_->onSelectedTabFrameChange = [weak](std::optional<QRect>) {
        if (weak) weak->syncCardOpening();
    };
    head_->setActive(false);
}

TerminalDrawerView::~TerminalDrawerView() {
    // The terminal views belong to their sessions, which may outlive the drawer.
    head_->onSelectedTabFrameChange = nullptr;
    localContainer_->release();
    for (auto& [id, page] : serverPages_) page->container->release();
}

TerminalDrawerView::ServerPage* TerminalDrawerView::page(const TerminalTabID& id) const {
    for (const auto& [pageID, page] : serverPages_) {
        if (pageID == id) return page.get();
    }
    return nullptr;
}

QWidget* TerminalDrawerView::focusTarget() const {
    if (!front_.isFirstLocal()) {
        if (const ServerPage* p = page(front_)) {
            if (!p->stateView->isHidden()) return p->stateView;
            return &p->session->hostView();
        }
    }
    if (!stateView_->isHidden()) return stateView_;
    return &session_->hostView();
}

namespace {

// ssh ends with 255 when it fails itself (name resolution, host key, login, configuration); what
// it said stands in the last lines it printed.
inline constexpr int sshOwnFailure = 255;
inline constexpr int sshMessageLines = 4;

std::string lastPrintedLines(const TerminalHostView& view) {
    const auto& engine = view.engine();
    std::vector<std::string> lines;
    for (int row = engine.rows() - 1; row >= 0 && static_cast<int>(lines.size()) < sshMessageLines; --row) {
        std::string text = engine.rowText(row);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        if (!text.empty()) lines.push_back(std::move(text));
        else if (!lines.empty()) break;
    }
    std::string out;
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if (!out.empty()) out += '\n';
        out += *line;
    }
    return out;
}

}  // namespace

void TerminalDrawerView::showState(TerminalStateView& view, const terminal::ShellState& state, bool server,
                                   TerminalSession* session) {
    const QWidget* before = focusTarget();
    auto model = TerminalStateModel::make(state, server);
    const auto* exited = state.as<terminal::ShellState::Exited>();
    if (model && server && session && exited && exited->code == sshOwnFailure) {
        if (const std::string said = lastPrintedLines(session->hostView()); !said.empty())
            model->message = said + "\n" + model->message;
    }
    view.update(model);
    if (focusTarget() != before && onFocusTargetChange) onFocusTargetChange();
}

void TerminalDrawerView::update(const terminal::ShellState& state, const TerminalTabID& id) {
    if (id.isFirstLocal()) {
        showState(*stateView_, state, false);
        return;
    }
    if (ServerPage* p = page(id)) showState(*p->stateView, state, id.isServer(), p->session.get());
}

void TerminalDrawerView::setFront(const TerminalTabID& id) {
    if (!id.isFirstLocal() && !page(id)) return;
    front_ = id;
    localContainer_->setVisible(id.isFirstLocal());
    for (const auto& [pageID, p] : serverPages_) p->container->setVisible(pageID == id);
    head_->setFront(id);
    syncCardOpening();
}

void TerminalDrawerView::syncCardOpening() {
    const std::optional<QRect> frame = head_->selectedTabFrame();
    if (!frame) {
        if (!card_->selectedTabFrame()) return;
        card_->setSelectedTabFrame(std::nullopt);
        ++borderApplications_;
        return;
    }
    const QRectF inCard(QRectF(head_->mapTo(card_, frame->topLeft()), QSizeF(frame->size())));
    if (card_->selectedTabFrame() == inCard) return;
    card_->setSelectedTabFrame(inCard);
    ++borderApplications_;
}

void TerminalDrawerView::updateOpenServerTab(const std::optional<std::string>& name) {
    if (head_->openServerTabName() == name) return;
    head_->setOpenServerTabName(name);
}

void TerminalDrawerView::addLocalPage(const TerminalTabID& id, const std::string& title,
                                      std::shared_ptr<TerminalSession> session) {
    const auto firstServer = std::find_if(serverPages_.begin(), serverPages_.end(),
                                          [](const auto& entry) { return entry.first.isServer(); });
    addPage(id, title, title, std::move(session), static_cast<std::size_t>(firstServer - serverPages_.begin()));
}

void TerminalDrawerView::addServerPage(const TerminalTabID& id, const std::string& title, const std::string& info,
                                       std::shared_ptr<TerminalSession> session) {
    addPage(id, title, info, std::move(session), serverPages_.size());
}

void TerminalDrawerView::addPage(const TerminalTabID& id, const std::string& title, const std::string& info,
                                 std::shared_ptr<TerminalSession> session, std::size_t index) {
    if (id.isFirstLocal() || page(id) || !session) return;
    auto p = std::make_unique<ServerPage>();
    p->stateView = new TerminalStateView;
    p->container = new PageContainer(session->hostView(), *p->stateView, body_);
    p->container->hide();
    static_cast<QGridLayout*>(body_->layout())->addWidget(p->container, 0, 0);
    p->stateView->hide();
    QPointer<TerminalDrawerView> weak(this);
    p->stateView->onRetry = [weak, id] {
        if (weak && weak->onRestartTab) weak->onRestartTab(id);
    };
    p->session = std::move(session);
    p->title = title;
    p->info = info;
    serverPages_.insert(serverPages_.begin() + static_cast<std::ptrdiff_t>(std::min(index, serverPages_.size())),
                        {id, std::move(p)});
    syncHeadTabs();
}

void TerminalDrawerView::removeServerTab(const TerminalTabID& id) {
    const auto entry = std::find_if(serverPages_.begin(), serverPages_.end(),
                                    [&](const auto& e) { return e.first == id; });
    if (entry == serverPages_.end()) return;
    std::unique_ptr<ServerPage> removed = std::move(entry->second);
    serverPages_.erase(entry);
    removed->container->release();
    removed->container->hide();
    removed->container->deleteLater();
    removed->stateView->onRetry = nullptr;
    if (front_ == id) front_ = TerminalTabID::firstLocal();
    localContainer_->setVisible(front_.isFirstLocal());
    syncHeadTabs();
    head_->setFront(front_);
    syncCardOpening();
}

void TerminalDrawerView::replaceSession(const TerminalTabID& id, std::shared_ptr<TerminalSession> session) {
    ServerPage* p = page(id);
    if (!p || !session) return;
    p->container->release();
    p->session = std::move(session);
    p->container->install(p->session->hostView());
    const QWidget* before = focusTarget();
    p->stateView->hide();
    if (focusTarget() != before && onFocusTargetChange) onFocusTargetChange();
}

void TerminalDrawerView::syncHeadTabs() {
    std::vector<TerminalHeadTab> tabs;
    tabs.reserve(serverPages_.size());
    for (const auto& [id, p] : serverPages_) tabs.push_back({id, p->title, p->info});
    head_->setServerTabs(tabs);
}

std::vector<TerminalTabID> TerminalDrawerView::pageIDs() const {
    std::vector<TerminalTabID> ids;
    for (const auto& [id, p] : serverPages_) ids.push_back(id);
    return ids;
}

QWidget* TerminalDrawerView::pageContainer(const TerminalTabID& id) const {
    if (id.isFirstLocal()) return localContainer_;
    const ServerPage* p = page(id);
    return p ? p->container : nullptr;
}

TerminalStateView* TerminalDrawerView::stateView(const TerminalTabID& id) const {
    if (id.isFirstLocal()) return stateView_;
    const ServerPage* p = page(id);
    return p ? p->stateView : nullptr;
}

TerminalSession* TerminalDrawerView::session(const TerminalTabID& id) const {
    if (id.isFirstLocal()) return session_.get();
    const ServerPage* p = page(id);
    return p ? p->session.get() : nullptr;
}

}  // namespace zorvik::paneui
