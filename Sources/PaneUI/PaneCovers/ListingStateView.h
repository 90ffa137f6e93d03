#pragma once
// The cover over a pane's file table while the folder cannot be listed or a server connection is
// being made, waits for the user, failed, was lost or is closed: a symbol, a bold title, a
// message, a spinner while something is in progress, and the buttons that fit the state. It
// holds the keyboard focus like the table would, so the pane's keys keep working. The pane
// decides what it shows; the view decides how each state looks. Main thread only.

#include "FileKitCore/Concurrency/Observable.h"
#include "PaneUI/Keys/KeyChordForwardingView.h"
#include "PaneUI/PaneView/ServerActions.h"
#include "PaneUI/Themes/ThemeRole.h"

#include <QColor>

#include <functional>
#include <optional>
#include <string>
#include <utility>

class QLabel;
class QPushButton;

namespace zorvik::paneui {

// A small spinning arc.
class ActivitySpinner final : public QWidget {
public:
    explicit ActivitySpinner(QWidget* parent = nullptr);
    ~ActivitySpinner() override;
    void start();
    void stop();
    bool isSpinning() const;
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    int timer_ = 0;
    int angle_ = 0;
};

class ListingStateView final : public KeyChordForwardingView {
public:
    static constexpr int symbolSize = 28;
    static constexpr int maxMessageWidth = 340;

    explicit ListingStateView(QWidget* parent = nullptr);
    ~ListingStateView() override;

    // Shows the content, or hides the view for none.
    void update(const std::optional<PaneCardContent>& content);
    using QWidget::update;

    std::function<void()> onRetry, onCancel, onShowPrompt, onDisconnect, onEditConnection, onDetails, onClose;

    const std::optional<std::string>& identifierPrefix() const { return identifierPrefix_; }
    void setIdentifierPrefix(std::optional<std::string> prefix);

    // The symbol name shown last and its tint; none before the first update.
    const std::optional<std::string>& shownSymbolName() const { return shownSymbolName_; }
    ThemeRole symbolRole() const { return symbolRole_; }
    // The preferred width of the message: the view's width less 32, between 0 and 340.
    static int messageWidth(int viewWidth);

    QLabel& titleLabel() const { return *titleLabel_; }
    QLabel& messageLabel() const { return *messageLabel_; }
    QLabel& symbol() const { return *symbol_; }
    ActivitySpinner& spinner() const { return *spinner_; }
    QPushButton& retryButton() const { return *retryButton_; }
    QPushButton& cancelButton() const { return *cancelButton_; }
    QPushButton& showPromptButton() const { return *showPromptButton_; }
    QPushButton& disconnectButton() const { return *disconnectButton_; }
    QPushButton& editConnectionButton() const { return *editConnectionButton_; }
    QPushButton& detailsButton() const { return *detailsButton_; }
    QPushButton& closeButton() const { return *closeButton_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPushButton* makeButton(const char* title, std::function<void()> ListingStateView::*callback);
    void showSymbol(const std::string& name, ThemeRole role, const std::string& description);
    void applySymbolTint();

    QLabel* symbol_;
    ActivitySpinner* spinner_;
    QLabel* titleLabel_;
    QLabel* messageLabel_;
    QPushButton* retryButton_;
    QPushButton* cancelButton_;
    QPushButton* showPromptButton_;
    QPushButton* disconnectButton_;
    QPushButton* editConnectionButton_;
    QPushButton* detailsButton_;
    QPushButton* closeButton_;
    std::optional<std::string> identifierPrefix_;
    std::optional<std::string> shownSymbolName_;
    ThemeRole symbolRole_ = ThemeRole::hidden;
    std::optional<std::pair<std::string, QColor>> symbolTint_;  // what the symbol was drawn with
    filekitcore::Subscription systemColorsObserver_;
};

}  // namespace zorvik::paneui
