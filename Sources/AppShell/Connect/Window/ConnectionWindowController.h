#pragma once
// The connection window and its controller. The controller builds the window and its model once,
// prepares the model before every showing, and guards closing with the unsaved-changes question:
// Escape, Ctrl+W and the close button all go through the model. The window, controller and model
// stay alive after a close; the next request shows the same window. Main thread only.

#include "AppShell/Connect/Window/ConnectionWindowModel.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QFileDialog;

namespace zorvik::platform {
class UserDefaults;
}

namespace zorvik::appshell {

class ConnectionView;

// Turns Escape and Ctrl+W into a close request and asks `shouldClose` before the close button
// closes it.
class ConnectionWindow final : public QWidget {
public:
    ConnectionWindow();
    ~ConnectionWindow() override;

    std::function<void()> onCancel;
    std::function<bool()> shouldClose;  // none: closes
    std::function<void()> willClose;

    void setView(ConnectionView* view);
    ConnectionView* view() const { return view_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    ConnectionView* view_ = nullptr;
};

class ConnectionWindowController {
public:
    // Takes the folder to start in and answers, once, with the chosen path, none when cancelled.
    using IdentityFilePicker =
        std::function<void(const std::string& folder, std::function<void(std::optional<std::string>)> answer)>;
    // The available height of the main screen; none without a screen.
    using ScreenHeight = std::function<std::optional<int>()>;

    static constexpr int contentWidth = 800;

    // Empty functions take the defaults: a file test on the disk, the identity-file dialog and
    // the primary screen. `frames` keeps the window's frame under `frameAutosaveName`; nothing
    // is kept without it.
    ConnectionWindowController(remotefs::ConnectionControlling& connections, std::string identityHome,
                               std::function<bool(const std::string&)> fileExists, IdentityFilePicker pickIdentityFile,
                               std::shared_ptr<ServerCatalog> catalog, const std::string& frameAutosaveName,
                               filekitcore::MainQueue& mainQueue, platform::UserDefaults* frames = nullptr,
                               ScreenHeight screenHeight = nullptr);
    ~ConnectionWindowController();
    ConnectionWindowController(const ConnectionWindowController&) = delete;
    ConnectionWindowController& operator=(const ConnectionWindowController&) = delete;

    ConnectionWindowModel& model() { return *model_; }
    ConnectionWindow& window() { return *window_; }
    ConnectionView& view() { return *view_; }

    // Called before each showing; a request while the window is visible keeps the typed address,
    // the message and the network state.
    void prepare(commands::PaneSide side, paneui::ConnectionWindowFocus focus,
                 std::optional<ConnectionWindowModel::Row> select = std::nullopt);
    // Shows the window, brings it to the front and makes it active.
    void show();

    // The content height for a screen's available height: that less 40, not below 0, at most 670;
    // 670 without a screen.
    static int contentHeight(std::optional<int> availableHeight);
    // Opens a non-native file dialog starting in `folder` with hidden files shown, window-modal on
    // `parent`, and returns at once; `answer` gets the chosen path (none when cancelled) when the
    // dialog closes. No event loop of its own runs meanwhile. The dialog, for tests.
    static QFileDialog* openIdentityFilePanel(const std::string& folder, QWidget* parent,
                                              std::function<void(std::optional<std::string>)> answer);

private:
    std::unique_ptr<ConnectionWindowModel> model_;
    ConnectionWindow* window_ = nullptr;  // owned here, deleted last
    ConnectionView* view_ = nullptr;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace zorvik::appshell
