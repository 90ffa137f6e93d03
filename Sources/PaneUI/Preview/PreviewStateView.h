#pragma once
// The card a preview shows instead of a body: a symbol, a bold title on one line, a message, a
// folder's detail lines and, only when a server does not answer, "Erneut versuchen". Centred in
// the pane; every text is shown literally. Starts hidden. Main thread.

#include "FileKitCore/Concurrency/Observable.h"
#include "PaneUI/Keys/KeyChordForwardingView.h"
#include "PaneUI/Preview/PreviewStateModel.h"

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace zorvik::paneui {

class ElidingLabel;

class PreviewStateView final : public KeyChordForwardingView {
    Q_OBJECT

public:
    static constexpr int symbolSize = 28;
    static constexpr int maxMessageWidth = 340;

    explicit PreviewStateView(QWidget* parent = nullptr);
    ~PreviewStateView() override;

    // Shows the model, or hides the card for none.
    void update(const std::optional<PreviewStateModel>& model);
    // Runs onRetry when it is set (the retry button's action).
    void retry();

    std::function<void()> onRetry;

    // The width the message wraps within on a card `viewWidth` wide.
    static int messageWidth(int viewWidth);

    const std::optional<PreviewStateModel>& model() const { return model_; }
    QLabel* symbolView() const { return symbol_; }
    ElidingLabel* titleLabel() const { return title_; }
    QLabel* messageLabel() const { return message_; }
    QWidget* details() const { return details_; }
    QPushButton* retryButton() const { return retry_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyColours();

    QLabel* symbol_;
    ElidingLabel* title_;
    QLabel* message_;
    QWidget* details_;
    QVBoxLayout* detailsLayout_;
    QPushButton* retry_;
    std::optional<PreviewStateModel> model_;
    std::optional<std::pair<std::string, QRgb>> symbolTint_;
    filekitcore::Subscription systemColorsObserver_;
};

}  // namespace zorvik::paneui
