#include "AppShell/Connect/ConnectionPromptPanel.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorvik::appshell {

// The stop callback may run on any thread; it only posts the cancel to the panel's (main) thread.
// Its destructor waits for a callback that is running, so the panel is still whole while it posts.
struct ConnectionPromptPanel::StopWatch {
    struct Post {
        ConnectionPromptPanel* panel;
        void operator()() const {
            QPointer<ConnectionPromptPanel> target(panel);
            QMetaObject::invokeMethod(
                panel, [target] {
                    if (target) target->finish(remotefs::AskpassReply::cancel());
                },
                Qt::QueuedConnection);
        }
    };
    std::stop_callback<Post> callback;
    StopWatch(std::stop_token token, ConnectionPromptPanel* panel) : callback(std::move(token), Post{panel}) {}
};

ConnectionPromptPanel::ConnectionPromptPanel() : QDialog(nullptr, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setModal(false);
    setSizeGripEnabled(false);
}

ConnectionPromptPanel::~ConnectionPromptPanel() {
    stopWatch_.reset();
    // Whoever waits is answered even when the panel goes away unanswered.
    for (const auto& field : secretFields)
        if (field) field->setText(QString());
    if (auto hook = std::exchange(onReply, nullptr)) {
        finished_ = true;
        hook(cancelReply());
    }
}

void ConnectionPromptPanel::finish(remotefs::AskpassReply reply) {
    for (const auto& field : secretFields)
        if (field) field->setText(QString());
    if (!onReply) return;
    auto hook = std::exchange(onReply, nullptr);
    finished_ = true;
    QPointer<ConnectionPromptPanel> self(this);
    hook(std::move(reply));
    if (!self) return;
    hide();
    if (deletesWhenFinished_) deleteLater();
}

void ConnectionPromptPanel::setKeyEquivalent(QPushButton* button, KeyEquivalent key) {
    for (auto& entry : keys_) {
        if (entry.first == button) {
            entry.second = key;
            button->setDefault(key == KeyEquivalent::returnKey);
            return;
        }
    }
    keys_.emplace_back(button, key);
    button->setAutoDefault(false);
    button->setDefault(key == KeyEquivalent::returnKey);
}

ConnectionPromptPanel::KeyEquivalent ConnectionPromptPanel::keyEquivalent(const QPushButton* button) const {
    for (const auto& entry : keys_)
        if (entry.first == button) return entry.second;
    return KeyEquivalent::none;
}

QPushButton* ConnectionPromptPanel::buttonFor(KeyEquivalent key) const {
    for (const auto& entry : keys_)
        if (entry.first && entry.second == key && entry.first->isVisible() && entry.first->isEnabled())
            return entry.first;
    return nullptr;
}

void ConnectionPromptPanel::finishOnStop(std::stop_token token) {
    if (!token.stop_possible()) return;
    stopWatch_ = std::make_unique<StopWatch>(std::move(token), this);
}

void ConnectionPromptPanel::deleteWhenFinished() {
    deletesWhenFinished_ = true;
    if (finished_) deleteLater();
}

void ConnectionPromptPanel::fitHeight() {
    QLayout* column = layout();
    if (!column) return;
    column->activate();
    const int width = this->width();
    const int height = column->hasHeightForWidth() ? column->totalHeightForWidth(width) : column->totalSizeHint().height();
    setFixedHeight(height);
}

void ConnectionPromptPanel::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers counted =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (counted == Qt::ControlModifier && event->key() == Qt::Key_W) {
        finish(cancelReply());
        return;
    }
    if (counted == Qt::ControlModifier && isReturn) {
        if (commandReturnTarget && commandReturnTarget->isVisible()) {
            commandReturnTarget->click();
            return;
        }
        if (QPushButton* button = buttonFor(KeyEquivalent::commandReturn)) button->click();
        return;
    }
    if (counted == Qt::NoModifier && isReturn) {
        if (QPushButton* button = buttonFor(KeyEquivalent::returnKey)) button->click();
        return;
    }
    if (counted == Qt::NoModifier && event->key() == Qt::Key_Escape) {
        finish(cancelReply());
        return;
    }
    // Not the dialog's own handling: only the buttons' keys answer.
    QWidget::keyPressEvent(event);
}

void ConnectionPromptPanel::closeEvent(QCloseEvent* event) {
    finish(cancelReply());
    event->accept();
}

void ConnectionPromptPanel::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (initialFocus) initialFocus->setFocus(Qt::OtherFocusReason);
}

void ConnectionPromptPanel::reject() { finish(cancelReply()); }

}  // namespace zorvik::appshell
