#include "AppShell/Connect/ConnectionPromptPresenter.h"

#include "AppShell/Connect/ConnectionPromptPanel.h"
#include "AppShell/Connect/ConnectionPromptPanelFactory.h"
#include "PaneUI/Widgets/WindowPlacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

namespace zorvik::appshell {

namespace Factory = ConnectionPromptPanelFactory;

ConnectionPromptPresenter::ConnectionPromptPresenter() : self_(std::make_shared<ConnectionPromptPresenter*>(this)) {}

// The panels stay: each deletes itself once answered, and a late answer still reaches its asker.
ConnectionPromptPresenter::~ConnectionPromptPresenter() = default;

void ConnectionPromptPresenter::present(const remotefs::AskpassPrompt& prompt, const filekitcore::RemoteLabel& label,
                                        int attempt, bool savedPasswordRejected, std::stop_token cancel, Reply reply) {
    const filekitcore::Uuid id = filekitcore::Uuid::random();
    const std::set<std::string> hosts = targetHosts ? targetHosts(label) : std::set<std::string>();
    const bool preset = presetsKeychain ? presetsKeychain(label) : false;

    using P = remotefs::AskpassPrompt;
    std::unique_ptr<ConnectionPromptPanel> made = std::visit(
        [&](const auto& c) -> std::unique_ptr<ConnectionPromptPanel> {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, P::HostKeyNew>) return Factory::hostKeyPanel(c.question, label);
            else if constexpr (std::is_same_v<C, P::Passphrase>) return Factory::passphrasePanel(c.keyPath, label);
            else if constexpr (std::is_same_v<C, P::Password>)
                return Factory::passwordPanel(c.account, label, attempt, savedPasswordRejected, hosts, preset);
            else if constexpr (std::is_same_v<C, P::Confirm>) return Factory::noticePanel(c.text, label, true, hosts);
            else if constexpr (std::is_same_v<C, P::Notice>) return Factory::noticePanel(c.text, label, false, hosts);
            else return Factory::freeTextPanel(c.text, label, hosts);
        },
        prompt.value);
    ConnectionPromptPanel* panel = made.release();
    panel->deleteWhenFinished();

    std::weak_ptr<ConnectionPromptPresenter*> presenter = self_;
    panel->onReply = [presenter, id, reply = std::move(reply)](remotefs::AskpassReply answer) {
        if (auto alive = presenter.lock()) (*alive)->closed(id);
        reply(std::move(answer));
    };
    open_[id] = Open{label, panel};
    notify();
    show(*panel);
    // A stop that came before is seen at once and finishes the panel right after it appeared.
    panel->finishOnStop(std::move(cancel));
}

void ConnectionPromptPresenter::showHostKeyChanged(const filekitcore::HostKeyChange& change,
                                                   const filekitcore::RemoteLabel& label) {
    const filekitcore::Uuid id = filekitcore::Uuid::random();
    ConnectionPromptPanel* panel = Factory::makeHostKeyChangedPanel(change, label).release();
    panel->deleteWhenFinished();
    std::weak_ptr<ConnectionPromptPresenter*> presenter = self_;
    panel->onReply = [presenter, id](remotefs::AskpassReply) {
        if (auto alive = presenter.lock()) (*alive)->shown_.erase(id);
    };
    shown_[id] = panel;
    show(*panel);
}

void ConnectionPromptPresenter::bringToFront(const filekitcore::RemoteLabel& label) {
    for (const auto& [id, entry] : open_) {
        if (!entry.panel || entry.label.host != label.host) continue;
        if (!entry.label.user.empty() && !label.user.empty() && entry.label.user != label.user) continue;
        entry.panel->show();
        entry.panel->raise();
        entry.panel->activateWindow();
        return;
    }
}

ConnectionPromptPresenter::Labels ConnectionPromptPresenter::openLabels() const {
    Labels labels;
    for (const auto& [id, entry] : open_) labels.insert(entry.label);
    return labels;
}

std::vector<ConnectionPromptPanel*> ConnectionPromptPresenter::openPanels() const {
    std::vector<ConnectionPromptPanel*> panels;
    for (const auto& [id, entry] : open_)
        if (entry.panel) panels.push_back(entry.panel);
    return panels;
}

std::vector<ConnectionPromptPanel*> ConnectionPromptPresenter::shownPanels() const {
    std::vector<ConnectionPromptPanel*> panels;
    for (const auto& [id, panel] : shown_)
        if (panel) panels.push_back(panel);
    return panels;
}

void ConnectionPromptPresenter::closed(const filekitcore::Uuid& id) {
    if (open_.erase(id) == 0) return;
    notify();
}

void ConnectionPromptPresenter::notify() {
    if (onPromptsChanged) onPromptsChanged(openLabels());
}

void ConnectionPromptPresenter::show(ConnectionPromptPanel& panel) {
    QWidget* anchor = anchorWindow ? anchorWindow() : nullptr;
    if (anchor) anchor = anchor->window();
    if (anchor && anchor->isVisible()) {
        panel.winId();  // the panel's window exists, so it can stand above the anchor's
        if (anchor->windowHandle() && panel.windowHandle()) panel.windowHandle()->setTransientParent(anchor->windowHandle());
    } else {
        anchor = nullptr;
    }
    // Over the anchor window, else on the primary screen.
    paneui::WindowPlacement::centre(panel, anchor);
    panel.show();
    panel.raise();
    if (QGuiApplication::applicationState() == Qt::ApplicationActive) {
        panel.activateWindow();
    } else {
        // The user's attention is asked for once; the application does not push itself forward.
        QApplication::alert(anchor ? anchor : &panel, 0);
    }
}

}  // namespace zorvik::appshell
