#pragma once
// The cover of a terminal page whose session ended, was ended by a signal or could not start: a
// symbol, a title, an explanation and a button that starts the session again; Return without
// modifiers does the same. TerminalStateModel turns a session's state into those texts, in the
// wording of a local shell or of a server session. Main thread only.

#include "FileKitCore/Concurrency/Observable.h"
#include "PaneUI/Keys/KeyChordForwardingView.h"
#include "Terminal/Follow/ShellState.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

class QLabel;
class QPushButton;

namespace zorvik::paneui {

struct TerminalStateModel {
    enum class Kind { exited, signalled, failed };

    Kind kind = Kind::exited;
    std::string title;    // also the symbol's accessible description
    std::string message;  // may span several lines
    std::string retryTitle;

    // None for a session that is running or starting.
    static std::optional<TerminalStateModel> make(const terminal::ShellState& state, bool server);
    // The symbol of a kind: "power", "bolt.slash" or "exclamationmark.triangle".
    static const char* symbolName(Kind kind);
    // The system's description of a signal in the user's language, or its number.
    static std::string signalName(int signal);

    bool operator==(const TerminalStateModel&) const = default;
};

class TerminalStateView final : public KeyChordForwardingView {
public:
    static constexpr int symbolSize = 28;
    static constexpr int maxMessageWidth = 340;

    explicit TerminalStateView(QWidget* parent = nullptr);
    ~TerminalStateView() override;

    // Shows the model, or hides the view for none.
    void update(const std::optional<TerminalStateModel>& model);
    using QWidget::update;

    std::function<void()> onRetry;

    // The width the message wraps at for a view this wide: less 32, between 0 and 340.
    static int messageWidth(int viewWidth);

    QLabel& symbol() const { return *symbol_; }
    QLabel& titleLabel() const { return *titleLabel_; }
    QLabel& messageLabel() const { return *messageLabel_; }
    QPushButton& retryButton() const { return *retryButton_; }
    const std::optional<TerminalStateModel>& model() const { return model_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyColours();

    QLabel* symbol_;
    QLabel* titleLabel_;
    QLabel* messageLabel_;
    QPushButton* retryButton_;
    std::optional<TerminalStateModel> model_;
    filekitcore::Subscription systemColorsObserver_;
};

}  // namespace zorvik::paneui

template <>
struct std::hash<zorvik::paneui::TerminalStateModel> {
    std::size_t operator()(const zorvik::paneui::TerminalStateModel& model) const noexcept;
};
