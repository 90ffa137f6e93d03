#pragma once
// A floating panel that puts one connection question to the user and answers it exactly once.
// Escape, Ctrl+W and the close button give `cancelReply`; Return presses the button whose key is
// Return, Ctrl+Return the `commandReturnTarget` or else the button whose key is Ctrl+Return.
// `finish` empties every secret field, clears the reply hook and only then calls it. A panel that
// goes away unanswered still answers with `cancelReply`. Main thread only.

#include "RemoteFS/Askpass/AskpassPrompt.h"

#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

class QLineEdit;
class QPushButton;
class QScrollArea;

namespace zorvik::appshell {

class ConnectionPromptPanel final : public QDialog {
public:
    // The key a button answers to.
    enum class KeyEquivalent : std::uint8_t { none, returnKey, commandReturn };

    ConnectionPromptPanel();
    ~ConnectionPromptPanel() override;

    std::function<void(remotefs::AskpassReply)> onReply;
    std::function<remotefs::AskpassReply()> cancelReply = [] { return remotefs::AskpassReply::cancel(); };
    QString headerText;
    // The fingerprint comparison of a new-host-key panel, so that it can be driven directly.
    std::function<void(const QString&)> compare;
    std::vector<QPointer<QLineEdit>> secretFields;
    QPointer<QPushButton> commandReturnTarget;
    QPointer<QScrollArea> foreignTextScrollForTesting;
    // The widget that has the keyboard focus when the panel appears.
    QPointer<QWidget> initialFocus;

    // Ends the panel with `reply`; a second call only empties the secret fields again.
    void finish(remotefs::AskpassReply reply);
    bool isFinished() const { return finished_; }

    void setKeyEquivalent(QPushButton* button, KeyEquivalent key);
    KeyEquivalent keyEquivalent(const QPushButton* button) const;

    // Once `token` is stopped (also when it is stopped already), the panel is finished with a
    // cancel on the main thread, soon after; nothing happens when it was answered meanwhile.
    void finishOnStop(std::stop_token token);
    // After this the panel deletes itself once it is finished (its owner has gone).
    void deleteWhenFinished();
    // Fits the height to the visible rows at the fixed width.
    void fitHeight();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    QPushButton* buttonFor(KeyEquivalent key) const;

    std::vector<std::pair<QPointer<QPushButton>, KeyEquivalent>> keys_;
    struct StopWatch;
    std::unique_ptr<StopWatch> stopWatch_;
    bool finished_ = false;
    bool deletesWhenFinished_ = false;
};

}  // namespace zorvik::appshell
