#pragma once
// Shows every question a server connection puts to the user in a panel of its own and hands the
// single answer back to the asker. Panels of several servers can be open at once; the asker's stop
// request finishes its panel with a cancel. Panels outlive the presenter: one answered after the
// presenter went away still answers its asker. Main thread only.

#include "RemoteFS/Connections/Manager/ConnectionPromptPresenting.h"

#include "FileKitCore/Uuid.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

class QWidget;

namespace zorvik::appshell {

class ConnectionPromptPanel;

class ConnectionPromptPresenter final : public remotefs::ConnectionPromptPresenting {
public:
    using Labels = std::unordered_set<filekitcore::RemoteLabel>;

    ConnectionPromptPresenter();
    ~ConnectionPromptPresenter() override;
    ConnectionPromptPresenter(const ConnectionPromptPresenter&) = delete;
    ConnectionPromptPresenter& operator=(const ConnectionPromptPresenter&) = delete;

    // The window new panels are centred on; none: the screen.
    std::function<QWidget*()> anchorWindow = [] { return static_cast<QWidget*>(nullptr); };
    // Further host names under which the connection's own target is known.
    std::function<std::set<std::string>(const filekitcore::RemoteLabel&)> targetHosts =
        [](const filekitcore::RemoteLabel&) { return std::set<std::string>(); };
    // Whether a password panel's keyring checkbox starts switched on.
    std::function<bool(const filekitcore::RemoteLabel&)> presetsKeychain = [](const filekitcore::RemoteLabel&) {
        return false;
    };
    // The labels of all servers that wait for an answer, after every change.
    std::function<void(const Labels&)> onPromptsChanged;

    void present(const remotefs::AskpassPrompt& prompt, const filekitcore::RemoteLabel& label, int attempt,
                 bool savedPasswordRejected, std::stop_token cancel, Reply reply) override;
    void showHostKeyChanged(const filekitcore::HostKeyChange& change, const filekitcore::RemoteLabel& label) override;

    // Raises the first waiting panel of that host whose user is compatible (either empty, or
    // equal); the port is not compared.
    void bringToFront(const filekitcore::RemoteLabel& label);

    Labels openLabels() const;
    // The waiting panels and the shown changed-host-key panels, for inspection.
    std::vector<ConnectionPromptPanel*> openPanels() const;
    std::vector<ConnectionPromptPanel*> shownPanels() const;

private:
    struct Open {
        filekitcore::RemoteLabel label;
        QPointer<ConnectionPromptPanel> panel;
    };

    void closed(const filekitcore::Uuid& id);
    void show(ConnectionPromptPanel& panel);
    void notify();

    std::unordered_map<filekitcore::Uuid, Open> open_;
    std::unordered_map<filekitcore::Uuid, QPointer<ConnectionPromptPanel>> shown_;
    std::shared_ptr<ConnectionPromptPresenter*> self_;
};

}  // namespace zorvik::appshell
