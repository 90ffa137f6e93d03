#pragma once
// The key map editor window: the editor view over its model in a window with the help topic
// "settings", Ctrl+S to save and Ctrl+W to close. The model is restarted from the file each time
// the window comes up from off screen, unless it keeps unsaved edits; closing the window or
// quitting the application with unsaved edits asks first. The application makes the controller
// on the first request and keeps it; closing only hides the window. Main thread only.

#include "AppShell/Windows/TopicWindow.h"

#include <functional>
#include <memory>
#include <string>

namespace zorvik::commands {
class CommandRegistry;
}
namespace zorvik::filekitcore {
class MainQueue;
}
namespace zorvik::platform {
class UserDefaults;
}

namespace zorvik::appshell {

class KeymapEditorAlerts;
class KeymapEditorModel;
class KeymapEditorView;
class KeymapStorage;

// The window itself; a close it may not do now is refused and handed to `shouldClose`'s owner.
class KeymapEditorWindow final : public TopicWindow {
    Q_OBJECT
public:
    std::function<bool()> shouldClose;

protected:
    void closeEvent(QCloseEvent* event) override;
};

class KeymapEditorWindowController final {
public:
    static constexpr const char* defaultFrameName = "KeymapEditor";

    // Over the storage: the model reads and writes its file, asks through this window's alerts
    // and calls `keymapDidChange` after the file changed. `mainQueue`, `storage` and `frames`
    // must outlive the controller; without `frames` the window's frame is not kept.
    KeymapEditorWindowController(KeymapStorage& storage, commands::CommandRegistry registry,
                                 std::function<void()> keymapDidChange, filekitcore::MainQueue& mainQueue,
                                 platform::UserDefaults* frames = nullptr,
                                 std::string frameAutosaveName = defaultFrameName);
    // Around a given model, whose hooks are the caller's.
    KeymapEditorWindowController(std::shared_ptr<KeymapEditorModel> model, platform::UserDefaults* frames = nullptr,
                                 std::string frameAutosaveName = defaultFrameName);
    ~KeymapEditorWindowController();
    KeymapEditorWindowController(const KeymapEditorWindowController&) = delete;
    KeymapEditorWindowController& operator=(const KeymapEditorWindowController&) = delete;

    // Reloads the file unless the window is up or keeps unsaved edits, then brings it forward.
    void show();
    // The draft keeps unsaved edits and the window is shown or minimised.
    bool hasUnsavedDraft() const;
    // Asked while quitting: `completion` gets true, exactly once, when the quit may go on.
    void confirmLeavingForQuit(std::function<void(bool)> completion);
    // The close check: true lets the window close now.
    bool windowShouldClose();

    KeymapEditorModel& model() const { return *model_; }
    KeymapEditorWindow* window() const { return window_; }
    KeymapEditorView* view() const { return view_; }
    // The alerts of the controller made over the storage; null for a given model.
    KeymapEditorAlerts* alerts() const { return alerts_.get(); }

    // True while the window is shown or minimised.
    std::function<bool()> isWindowVisible = [] { return false; };
    // Shows the window, restores it when minimised and gives it the keyboard.
    std::function<void()> bringToFront = [] {};

private:
    void build(platform::UserDefaults* frames, const std::string& frameAutosaveName);
    void prepareForShow();
    void orderFront();

    std::shared_ptr<KeymapEditorAlerts> alerts_;
    std::shared_ptr<KeymapEditorModel> model_;
    KeymapEditorWindow* window_ = nullptr;
    KeymapEditorView* view_ = nullptr;
};

}  // namespace zorvik::appshell
