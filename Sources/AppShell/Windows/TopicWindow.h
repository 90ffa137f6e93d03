#pragma once
// An ordinary window of the application that names a help topic. Ctrl+W closes it, and so does
// Escape that no widget inside took, unless a sheet is open or `escapeCloses` says no (an edit
// that a close would lose); Ctrl+S runs its save action, when it has one and no sheet is open.
// When it closes with the keyboard, the keyboard goes back to the window it was opened from.

#include "AppShell/Help/HelpTopicProviding.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

namespace zorvik::appshell {

class TopicWindow : public QWidget, public HelpTopicProviding {
    Q_OBJECT
public:
    explicit TopicWindow(QWidget* parent = nullptr);

    HelpTopic helpTopic() const override { return topic_; }
    std::optional<std::string> helpAnchor() const override { return anchor_; }
    void setHelpTopic(HelpTopic topic) { topic_ = topic; }
    void setHelpAnchor(std::optional<std::string> anchor) { anchor_ = std::move(anchor); }

    std::function<void()> saveAction;
    // None: Escape closes.
    std::function<bool()> escapeCloses;

    // The window the keyboard returns to on close: the one that had it when this one was shown
    // or brought to the front.
    void rememberOpener(QWidget* window);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    HelpTopic topic_ = HelpTopic::start;
    std::optional<std::string> anchor_;
    QPointer<QWidget> opener_;
};

}  // namespace zorvik::appshell
